// Lightmaps and deluxe maps of the world load: from lump 14 of real maps and of copies made by
// the map tool, and from image and ".hdr" files next to copies without that lump.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/DropClockFixture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/Lightmaps.h"
#include "engine/renderer/world/RgbeLightmap.h"

namespace {

using namespace Renderer::Test;
using testing::HasSubstr;
using testing::Not;
using Texels = std::vector<std::uint8_t>;

// 49152 bytes, or 98304 hex digits in the map tool's dump.
constexpr std::size_t kLumpImage = 128 * 128 * 3;
constexpr std::int32_t kLightmapBits = IMAGE_LIGHTMAP | IMAGE_NO_PICMIP;
constexpr std::int32_t kDeluxeBits = IMAGE_NO_PICMIP | IMAGE_NORMAL_MAP;

// A worldspawn text for the map tool's text operation (no blanks; "\x20" is one).
std::string Worldspawn(const std::string& keys)
{
    // The doubled backslashes leave "\n" and "\x20" as typed characters in the text, for the map
    // tool to turn into a line break and a blank.
    return "entities.text={\\n\"classname\"\\x20\"worldspawn\"\\n" + keys + "}";
}
// Both keys end with their own line break, so they can be joined in one worldspawn, as in kHdrKey
// + kDeluxeKey.
const std::string kDeluxeKey = "\"deluxeMapping\"\\x20\"1\"\\n";
const std::string kHdrKey = "\"hdrRGBE\"\\x20\"1\"\\n";

// RGBA texels of lump images as they are handed over unshifted: the bytes with alpha 255.
Texels Expanded(const std::string& hex, std::size_t image)
{
    // Two hex digits make one byte, so component c of texel t in the given image starts at digit 2
    // × (49152 × image + 3t + c). Image 1 starts at digit 98304.
    Texels texels;
    for (std::size_t t = 0; t < 128 * 128; ++t) {
        for (std::size_t c = 0; c < 3; ++c)
            texels.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(2 * (kLumpImage * image + 3 * t + c), 2), nullptr, 16)));
        texels.push_back(255);
    }
    return texels;
}

// The expected upload of a single-coloured image: a 4 × 2 image needs 8 texels, which makes 32
// bytes.
Texels Filled(std::size_t texels, Texels rgba)
{
    Texels all;
    for (std::size_t t = 0; t < texels; ++t)
        all.insert(all.end(), rgba.begin(), rgba.end());
    return all;
}

void ExpectImage(const image_t* image, const std::string& name, int width, int height, std::int32_t bits, std::int32_t filter)
{
    // Leaves this helper alone when the image is null; the calling test goes on.
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(std::string(image->name), name);
    EXPECT_EQ(image->width, width) << name;
    EXPECT_EQ(image->height, height) << name;
    // The compression bits are masked out, so the check covers just the flags that the loader
    // asked for.
    EXPECT_EQ(image->bits & ~IMAGE_COMPRESSED_MASK, static_cast<std::uint32_t>(bits)) << name;
    EXPECT_EQ(image->filterType, filter) << name;
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(image->wrapType, (wrapType_t {WRAP_CLAMP, WRAP_CLAMP})) << name;
}

std::vector<std::string> Names(const std::vector<image_t*>& images)
{
    std::vector<std::string> names;
    // A null entry becomes a readable name, so a failed load shows up in the comparison instead of
    // crashing the test.
    for (const image_t* image : images)
        names.emplace_back(image ? image->name : "(null)");
    return names;
}

TEST(LightmapFileOrder, NamesCompareWithoutCaseAndWithOneKindOfSlash)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The rows cover letter case, the three ways to write a slash, and a name that is the start of
    // another one. The last two kinds matter for numbered files in map folders.
    const Case cases[] = {
        {"lm_a", "LM_b", -1},
        {"LM_b", "lm_a", 1},
        {"Lm_A", "lM_a", 0},
        {"maps\\x", "maps/x", 0},
        {"maps:x", "maps/x", 0},
        {"lm", "lm_0000", -1},
        {"lm_0001", "lm_0000", 1},
        // '/' (0x2f) before '_' (0x5f) whichever way the slash is written.
        {"a\\b", "a_b", -1},
        {"", "", 0},
    };
    for (const Case& row : cases) {
        const int result = R_ComparePathNames(row.a, row.b);
        // Reduced to its sign, because the function may return any byte difference, not just -1, 0
        // or 1.
        EXPECT_EQ((result > 0) - (result < 0), row.sign) << row.a << " " << row.b;
    }
}

using RgbeHeader = Sys::detail::DropClockFixture;

TEST_F(RgbeHeader, UnexpectedTokensWarnAndTheScanGoesOn)
{
    struct Case {
        std::string header;
        std::vector<std::string> warnings;
        std::string drop;
    };
    // A complete header up to the size line. Rows that start with it test the size line alone.
    const std::string format = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    const std::string path = "maps/x/lm_0000.hdr";
    // Builds the full warning text, so that a row names just the wanted and the found token.
    const auto expected = [&](const char* want, const char* found) {
        return "RGBE image '" + path + "' has expected '" + want + "' but found '" + found + "' instead";
    };
    const std::string noFormat = "RGBE image '" + path + "' has no format";
    const std::string badSize = "RGBE image '" + path + "' has an invalid image size";
    // A wrong token is used up and the scan goes on behind it. In "FORMAT 32-bit_rle_rgbe" the 32
    // is taken where '=' was wanted, then the '-' starts a size line in which "bit_rle_rgbe"
    // stands in place of 'Y': two warnings, and no format at the end. A damaged size line is
    // passed over as well if a good one follows. The row with -2 and -1 has a positive product of
    // 2, so checking the product alone would let it through.
    const Case cases[] = {
        {format + "-Y 2 +X 1\n", {}, ""},
        {"FORMAT=32-bit_rle_rgbe\n-Y 2 +X 1\n", {}, ""},
        {"FORMAT 32-bit_rle_rgbe\n-Y 2 +X 1\n", {expected("=", "32"), expected("Y", "bit_rle_rgbe")}, noFormat},
        {"FORMAT=31-bit_rle_rgbe\n-Y 2 +X 1\n", {expected("32", "31"), expected("Y", "bit_rle_rgbe")}, noFormat},
        {"FORMAT=32+bit_rle_rgbe\n-Y 2 +X 1\n", {expected("-", "+")}, noFormat},
        {"FORMAT=32-bit_rle_xyze\n-Y 2 +X 1\n", {expected("bit_rle_rgbe", "bit_rle_xyze")}, noFormat},
        // A mismatching "-" starts the size line.
        {"FORMAT=-Y 2 +X 1\n", {expected("32", "-")}, noFormat},
        {"FORMAT=32\n-bit_rle_rgbe\n-Y 2 +X 1\n", {expected("-", ""), expected("Y", "bit_rle_rgbe")}, noFormat},
        {format + "-Z 2 +X 1\n-Y 2 +X 1\n", {expected("Y", "Z")}, ""},
        {format + "-Y 2 =X 1\n-Y 2 +X 1\n", {expected("+", "=")}, ""},
        {format + "-Y 2 +W 1\n-Y 2 +X 1\n", {expected("X", "W")}, ""},
        {format + "-Y 0 +X 1\n", {}, badSize},
        {format + "-Y 2 +X 0\n", {}, badSize},
        {format + "-Y -2 +X -1\n", {}, badSize},
        {format + "-Y 70000 +X 1\n", {}, badSize},
        // strtol saturates: the product must not overflow.
        {format + "-Y 99999999999999999999999 +X 2\n", {}, badSize},
        {format, {}, badSize},
        {format + "-Y 2 +X 1", {}, badSize},
    };
    // Two pixels: (510, 255, 0) and (-5, NaN, 100) in file units.
    std::string pixels(24, '\0');
    const float values[6] = {510, 255, 0, -5, std::numeric_limits<float>::quiet_NaN(), 100};
    std::memcpy(pixels.data(), values, sizeof values);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.header);
        Sys::detail::fakeDropNow += std::chrono::seconds(1);
        CvarCapture capture;
        // Declared outside the lambda, so the decoded image is still there after DropMessage
        // returns.
        RgbeLightmap image;
        const std::string drop = Sys::detail::DropMessage([&] { image = R_DecodeRgbeLightmap(path.c_str(), row.header + pixels); });
        EXPECT_EQ(drop, row.drop);
        const std::string log = capture.Text();
        // Counting the shared prefix catches additional warnings that the row does not list. The
        // drop text starts with the same words but is expected to stay out of the log.
        EXPECT_EQ(Occurrences(log, "RGBE image"), static_cast<int>(row.warnings.size()));
        for (const std::string& warning : row.warnings)
            EXPECT_THAT(log, HasSubstr(warning));
        // A dropped decode assigns no image, so there is nothing further to compare.
        if (!row.drop.empty())
            continue;
        // "-Y 2 +X 1" is expected to be 2 wide and 1 high: the first number is the width.
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        // Pixel one has a maximum of 510 and is scaled by 255 / 510, so 255 becomes 127.5 and is
        // cut to 127. In pixel two the negative value and the NaN become 0, while 100 is below 255
        // and stays.
        EXPECT_EQ(image.rgba, (Texels {255, 127, 0, 255, 0, 0, 100, 255}));
    }
    // One byte short of the pixels.
    Sys::detail::fakeDropNow += std::chrono::seconds(1);
    // Removing one byte leaves 23 of the 24 that the valid size line asks for, which is reported
    // as an invalid size.
    EXPECT_EQ(Sys::detail::DropMessage([&] { (void)R_DecodeRgbeLightmap(path.c_str(), cases[0].header + pixels.substr(1)); }), badSize);
}

// Loads maps through the whole world load and looks at the resulting image lists, flags, log and
// uploads. The helpers write files next to the map copies; these have to exist before LoadCopy
// makes the package known.
class Lightmaps : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // Registers the setting, so that tests can change it and TearDown can put it back.
        Cvar_Get("r_precomputedLighting", "1", 0);
    }
    void TearDown() override
    {
        // Tests switch this setting off, and it would otherwise carry over into the next one.
        Cvar_Set("r_precomputedLighting", "1");
        WorldFixture::TearDown();
    }

    // Restarts and loads the copy; the deluxe setting stands for the GL configuration.
    static std::pair<std::string, std::string> LoadCopy(const MapCopies& copies, const std::string& name, bool deluxeMapping = false)
    {
        // The order matters: the restart comes first, then the deluxe setting, then the packages,
        // and the map last. The result holds the drop message, empty on success, and the log of
        // the load.
        Restart();
        R_WorldState().deluxeMappingEnabled = deluxeMapping;
        FS::PakPath::ClearPaks();
        copies.Load();
        return Load("maps/" + name + ".bsp");
    }
    static void Image(const MapCopies& copies, const std::string& path, const std::string& colour)
    {
        // The folder of the image need not exist yet; the command does not create it.
        std::filesystem::create_directories(std::filesystem::path(copies.Root() + "/" + path).parent_path());
        // Starts as a failure, so a command that could not report its status does not pass the
        // check below.
        int status = -1;
        (void)FS::Test::RunCommand("/usr/bin/convert -size 4x2 xc:'" + colour + "' " + FS::Test::Quote(copies.Root() + "/" + path), &status);
        ASSERT_EQ(status, 0) << path;
    }
    static void Hdr(const MapCopies& copies, const std::string& path, std::vector<std::string> arguments)
    {
        std::filesystem::create_directories(std::filesystem::path(copies.Root() + "/" + path).parent_path());
        // The tool takes the output path first. The arguments are passed by value because of this
        // insertion; the callers give width, height and the three colour values, then options.
        arguments.insert(arguments.begin(), copies.Root() + "/" + path);
        (void)RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/make_hdr.py", arguments);
    }
};

TEST_F(Lightmaps, LumpImagesOfARealMapAreHandedOverUnshifted)
{
    LoadLegacyPak(kPak088);
    // Two overbright bits but no legacy clamping: the texels must arrive unshifted all the same.
    R_Overbright() = {2, false};
    R_WorldState().deluxeMappingEnabled = true;
    const auto [drop, log] = Load("maps/aggressor.bsp");
    ASSERT_EQ(drop, "");
    EXPECT_THAT(log, Not(HasSubstr("MAX_LIGHTMAPS")));
    const std::vector<image_t*>& images = R_WorldState().lightmapImages;
    ASSERT_EQ(images.size(), 3u);
    // The expected bytes come from the map tool's own dump of the lump, not from the loader under
    // test.
    const std::string hex = MapTool({"lumphex", MapSource(kPak088, "maps/aggressor.bsp"), "lightmaps"});
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string name = "_internalLightMap" + std::to_string(i);
        ExpectImage(images[i], name, 128, 128, kLightmapBits, FILTER_DEFAULT);
        // Compared inside EXPECT_TRUE, so a failure prints the name and not two lists of 65536
        // bytes.
        EXPECT_TRUE(nullBackEnd.Uploaded(name).texels == Expanded(hex, i)) << name;
    }
    // Deluxe mapping is enabled above, but that alone does not give this map any deluxe maps.
    EXPECT_TRUE(R_WorldState().deluxemapImages.empty());
    EXPECT_TRUE(R_WorldState().worldHasLightmaps);
    // With the grid's volumes present, models are lit from the grid, with its direction.
    EXPECT_EQ(R_WorldState().worldLightingMode, 3);
    EXPECT_EQ(R_WorldState().modelLightingMode, 2);
    EXPECT_EQ(R_WorldState().modelDeluxeMode, 1);
}

TEST_F(Lightmaps, LumpLengthsGiveTheirCountsAndLegacyClampingShiftsTexels)
{
    // Lengths around the limits, in units of 49152 bytes: exactly 1, 255, 256 and 257 images, then
    // one byte less than 1 image and one byte less than 2.
    const MapCopies copies(kPak088, "maps/aggressor.bsp",
        "one lightmaps.fill=49152,c86432\n"
        "n255 lightmaps.fill=12533760,102030\n"
        "n256 lightmaps.fill=12582912,102030\n"
        "n257 lightmaps.fill=12632064,102030\n"
        "short lightmaps.fill=49151,102030\n"
        "partial lightmaps.fill=98303,c86432\n");
    struct Case {
        const char* name;
        std::size_t images;
        bool warning;
    };
    // "one" and "partial" both hold a single whole image, which is doubled to 2. "n256" warns
    // although it keeps its 256 images, "n257" loses one, and "short" gives none without a
    // warning.
    const Case cases[] = {
        {"one", 2, false}, {"n255", 255, false}, {"n256", 256, true}, {"n257", 256, true}, {"short", 0, false}, {"partial", 2, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto [drop, log] = LoadCopy(copies, row.name);
        ASSERT_EQ(drop, "");
        EXPECT_EQ(R_WorldState().lightmapImages.size(), row.images);
        EXPECT_EQ(Occurrences(log, "number of lightmaps > MAX_LIGHTMAPS"), row.warning ? 1 : 0);
        if (row.images) {
            // Names are numbered from 0, so the last of 256 images ends in 255.
            EXPECT_STREQ(R_WorldState().lightmapImages.back()->name, ("_internalLightMap" + std::to_string(row.images - 1)).c_str());
        }
    }

    // The second image of a one-image lump repeats the first; legacy clamping shifts and
    // keeps the hue: (200, 100, 50) << 1 becomes (255, 127, 63).
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        Restart();
        // Set between the restart and the load, which is why LoadCopy is not used here.
        R_Overbright() = {1, legacy};
        FS::PakPath::ClearPaks();
        copies.Load();
        ASSERT_EQ(Load("maps/one.bsp").first, "");
        // Shifted by one bit the colour is (400, 200, 100). Scaled by 255 / 400 to fit a byte it
        // is (255, 127.5, 63.75), cut to whole numbers.
        const Texels expected = Filled(128 * 128, legacy ? Texels {255, 127, 63, 255} : Texels {200, 100, 50, 255});
        EXPECT_TRUE(nullBackEnd.Uploaded("_internalLightMap0").texels == expected);
        EXPECT_TRUE(nullBackEnd.Uploaded("_internalLightMap1").texels == expected);
    }
}

TEST_F(Lightmaps, LoadOnlyForLightMappingOrWhenDeluxeMapsAreAsked)
{
    // Both copies carry the same one-image lump, which loads as 2 images; they differ in the
    // deluxe key alone.
    const MapCopies copies(kPak088, "maps/aggressor.bsp", "plain lightmaps.fill=49152,c86432\ndeluxe lightmaps.fill=49152,c86432 " + Worldspawn(kDeluxeKey) + "\n");
    struct Case {
        const char* what;
        const char* map;
        const char* precomputed;
        int lightMode;
        std::size_t images;
        bool hasLightmaps;
    };
    // The last two rows show that the list and the flag are separate: with deluxe maps asked for,
    // the lump is still loaded, yet worldHasLightmaps stays false.
    const Case cases[] = {
        {"light mapping", "plain", "1", 3, 2, true},
        {"precomputed lighting off", "plain", "0", 3, 0, false},
        {"vertex lighting", "plain", "1", 1, 0, false},
        {"vertex lighting, deluxe maps asked", "deluxe", "1", 1, 2, false},
        {"precomputed lighting off, deluxe maps asked", "deluxe", "0", 3, 2, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Restart();
        R_WorldState().configuredLightMode = row.lightMode;
        R_WorldState().deluxeMappingEnabled = true;
        Cvar_Set("r_precomputedLighting", row.precomputed);
        FS::PakPath::ClearPaks();
        copies.Load();
        ASSERT_EQ(Load("maps/" + std::string(row.map) + ".bsp").first, "");
        EXPECT_EQ(R_WorldState().lightmapImages.size(), row.images);
        EXPECT_EQ(R_WorldState().worldHasLightmaps, row.hasLightmaps);
    }
}

TEST_F(Lightmaps, ImageFilesOfTheFirstExtensionFoundLoadInNameOrder)
{
    // Dropping the lump makes the loader turn to the folder named like the map.
    const MapCopies copies(kPak088, "maps/aggressor.bsp",
        "ext lightmaps.drop\n"
        "dlx lightmaps.drop " + Worldspawn(kDeluxeKey) + "\n"
        "none lightmaps.drop " + Worldspawn(kDeluxeKey) + "\n");
    // Two ".tga" files compete with one ".png". The ".png" wins by extension, not by number of
    // files, and the one in the subfolder must not be found.
    Image(copies, "maps/ext/lm_0001.tga", "#ff0000");
    Image(copies, "maps/ext/lm_0000.tga", "#00ff00");
    Image(copies, "maps/ext/lm_0000.png", "#102030");
    Image(copies, "maps/ext/sub/lm_0000.png", "#102030");
    // Written out of order and in mixed case, so neither creation order nor plain byte order gives
    // the expected result.
    for (const char* name : {"d.png", "B.png", "c.PNG", "a.png"})
        Image(copies, std::string("maps/dlx/") + name, "#405060");

    {
        const auto [drop, log] = LoadCopy(copies, "ext");
        ASSERT_EQ(drop, "");
        EXPECT_EQ(Names(R_WorldState().lightmapImages), std::vector<std::string> {"maps/ext/lm_0000.png"});
        ExpectImage(R_WorldState().lightmapImages[0], "maps/ext/lm_0000.png", 4, 2, kLightmapBits, FILTER_LINEAR);
        // The colour tells the chosen ".png" from the red and green ".tga" files.
        EXPECT_TRUE(nullBackEnd.Uploaded("maps/ext/lm_0000.png").texels == Filled(8, {0x10, 0x20, 0x30, 255}));
        EXPECT_THAT(log, HasSubstr("...loading 1 lightmaps"));
        EXPECT_THAT(log, HasSubstr("...loading external lightmap 'maps/ext/lm_0000.png'"));
        EXPECT_TRUE(R_WorldState().worldHasLightmaps);
    }
    {
        const auto [drop, log] = LoadCopy(copies, "dlx", true);
        ASSERT_EQ(drop, "");
        // Sorted without case the names are a, B, c, d. Positions 0 and 2 are lightmaps, 1 and 3
        // deluxe maps. Plain byte order would put B first and swap the roles.
        EXPECT_EQ(Names(R_WorldState().lightmapImages), (std::vector<std::string> {"maps/dlx/a.png", "maps/dlx/c.PNG"}));
        EXPECT_EQ(Names(R_WorldState().deluxemapImages), (std::vector<std::string> {"maps/dlx/B.png", "maps/dlx/d.png"}));
        ExpectImage(R_WorldState().lightmapImages[1], "maps/dlx/c.PNG", 4, 2, kLightmapBits, FILTER_LINEAR);
        ExpectImage(R_WorldState().deluxemapImages[0], "maps/dlx/B.png", 4, 2, kDeluxeBits, FILTER_LINEAR);
        // The message counts the files found, so the two deluxe maps are included.
        EXPECT_THAT(log, HasSubstr("...loading 4 lightmaps"));
        EXPECT_TRUE(R_WorldState().worldHasDeluxeMaps);
        EXPECT_EQ(R_WorldState().worldDeluxeMode, 2);
    }
    // The map asks for deluxe maps in both rounds; with or without deluxe mapping enabled, a
    // missing folder has to clear both flags.
    for (const bool deluxe : {false, true}) {
        SCOPED_TRACE(deluxe);
        const auto [drop, log] = LoadCopy(copies, "none", deluxe);
        ASSERT_EQ(drop, "");
        EXPECT_THAT(log, HasSubstr("no lightmap files found"));
        EXPECT_FALSE(R_WorldState().worldHasLightmaps);
        EXPECT_FALSE(R_WorldState().worldHasDeluxeMaps);
        EXPECT_TRUE(R_WorldState().lightmapImages.empty());
        // Without lightmaps the world falls back from lighting mode 3, as seen with the real map,
        // to mode 1.
        EXPECT_EQ(R_WorldState().worldLightingMode, 1);
    }
}

TEST_F(Lightmaps, FloatLightmapsKeepTheirHueAndTheirSizeLine)
{
    std::string batch;
    for (const char* name : {"hdr", "noformat", "zero", "negative", "short", "unreadable", "empty"})
        batch += std::string(name) + " lightmaps.drop " + Worldspawn(kHdrKey) + "\n";
    // These two ask for HDR lightmaps and deluxe maps together; one gets image files for the
    // deluxe maps, the other does not.
    batch += "hdrdlx lightmaps.drop " + Worldspawn(kHdrKey + kDeluxeKey) + "\n";
    batch += "hdrnodlx lightmaps.drop " + Worldspawn(kHdrKey + kDeluxeKey) + "\n";
    const MapCopies copies(kPak088, "maps/aggressor.bsp", batch);
    // 0001 is written before 0000, so the sorted result cannot come from creation order.
    Hdr(copies, "maps/hdr/lm_0001.hdr", {"64", "128", "510", "255", "0"});
    Hdr(copies, "maps/hdr/lm_0000.hdr", {"2", "2", "1", "2", "3"});
    // With HDR lightmaps and no deluxe key, this ordinary image has to be ignored.
    Image(copies, "maps/hdr/lm_0000.png", "#102030");
    Hdr(copies, "maps/noformat/lm_0000.hdr", {"2", "2", "1", "2", "3", "--format", "FORMAT=32-bit_rle_xyze"});
    Hdr(copies, "maps/zero/lm_0000.hdr", {"2", "2", "1", "2", "3", "--size", "-Y 0 +X 2"});
    // The product of -2 and -2 is 4, the same as for the valid 2 × 2 image, so the signs have to
    // be checked separately.
    Hdr(copies, "maps/negative/lm_0000.hdr", {"2", "2", "1", "2", "3", "--size", "-Y -2 +X -2"});
    Hdr(copies, "maps/short/lm_0000.hdr", {"2", "2", "1", "2", "3", "--cut", "1"});
    Hdr(copies, "maps/unreadable/lm_0000.hdr", {"2", "2", "1", "2", "3"});
    // The folder exists but holds no files, which must end like a folder without ".hdr" files.
    std::filesystem::create_directories(copies.Root() + "/maps/empty");
    Hdr(copies, "maps/hdrdlx/lm_0000.hdr", {"1", "1", "1", "2", "3"});
    Hdr(copies, "maps/hdrdlx/lm_0001.hdr", {"1", "1", "1", "2", "3"});
    Image(copies, "maps/hdrdlx/lm_0000.png", "#808080");
    Image(copies, "maps/hdrdlx/lm_0001.png", "#8080ff");
    Hdr(copies, "maps/hdrnodlx/lm_0000.hdr", {"1", "1", "1", "2", "3"});

    {
        const auto [drop, log] = LoadCopy(copies, "hdr");
        ASSERT_EQ(drop, "");
        EXPECT_EQ(Names(R_WorldState().lightmapImages), (std::vector<std::string> {"maps/hdr/lm_0000.hdr", "maps/hdr/lm_0001.hdr"}));
        ExpectImage(R_WorldState().lightmapImages[1], "maps/hdr/lm_0001.hdr", 64, 128, kLightmapBits, FILTER_DEFAULT);
        // (510, 255, 0) is brought down to a maximum of 255 with its proportions kept; (1, 2, 3)
        // in the other file already fits and is unchanged.
        EXPECT_TRUE(nullBackEnd.Uploaded("maps/hdr/lm_0001.hdr").texels == Filled(64 * 128, {255, 127, 0, 255}));
        EXPECT_TRUE(nullBackEnd.Uploaded("maps/hdr/lm_0000.hdr").texels == Filled(4, {1, 2, 3, 255}));
        EXPECT_THAT(log, HasSubstr("...loading external lightmap as RGB8 LDR 'maps/hdr/lm_0001.hdr'"));
        EXPECT_THAT(log, Not(HasSubstr("RGBE image")));
    }
    struct Case {
        const char* map;
        const char* drop;
    };
    const Case drops[] = {
        {"noformat", "RGBE image 'maps/noformat/lm_0000.hdr' has no format"},
        {"zero", "RGBE image 'maps/zero/lm_0000.hdr' has an invalid image size"},
        {"negative", "RGBE image 'maps/negative/lm_0000.hdr' has an invalid image size"},
        {"short", "RGBE image 'maps/short/lm_0000.hdr' has an invalid image size"},
    };
    for (const Case& row : drops) {
        SCOPED_TRACE(row.map);
        EXPECT_EQ(LoadCopy(copies, row.map).first, row.drop);
        // A failed load must not leave a half-built world behind in the world state.
        EXPECT_EQ(R_WorldState().world, nullptr);
    }
    // Listed with the package, gone when read.
    Restart();
    // Done step by step instead of through LoadCopy, because the file has to vanish after the
    // package is read and before the map is loaded.
    FS::PakPath::ClearPaks();
    copies.Load();
    std::filesystem::remove(copies.Root() + "/maps/unreadable/lm_0000.hdr");
    EXPECT_EQ(Load("maps/unreadable.bsp").first, "RGBE image 'maps/unreadable/lm_0000.hdr' is not found");
    {
        const auto [drop, log] = LoadCopy(copies, "empty");
        ASSERT_EQ(drop, "");
        EXPECT_THAT(log, HasSubstr("no lightmap files found"));
        EXPECT_FALSE(R_WorldState().worldHasLightmaps);
    }
    {
        const auto [drop, log] = LoadCopy(copies, "hdrdlx", true);
        ASSERT_EQ(drop, "");
        EXPECT_EQ(R_WorldState().lightmapImages.size(), 2u);
        // In HDR mode both image files are deluxe maps, including the even one, which would be a
        // lightmap in a folder of ordinary images.
        EXPECT_EQ(Names(R_WorldState().deluxemapImages), (std::vector<std::string> {"maps/hdrdlx/lm_0000.png", "maps/hdrdlx/lm_0001.png"}));
        // Deluxe maps beside HDR lightmaps use the default filter, unlike the linear one of the
        // image-only folder.
        ExpectImage(R_WorldState().deluxemapImages[1], "maps/hdrdlx/lm_0001.png", 4, 2, kDeluxeBits, FILTER_DEFAULT);
        EXPECT_THAT(log, HasSubstr("...loading 2 deluxemaps"));
        EXPECT_THAT(log, HasSubstr("...loading external lightmap 'maps/hdrdlx/lm_0001.png'"));
        EXPECT_TRUE(R_WorldState().worldHasDeluxeMaps);
    }
    {
        // Float lightmaps but no deluxe files: both flags go, the float images stay unused.
        const auto [drop, log] = LoadCopy(copies, "hdrnodlx", true);
        ASSERT_EQ(drop, "");
        EXPECT_THAT(log, HasSubstr("no lightmap files found"));
        EXPECT_EQ(R_WorldState().lightmapImages.size(), 1u);
        EXPECT_FALSE(R_WorldState().worldHasLightmaps);
        EXPECT_FALSE(R_WorldState().worldHasDeluxeMaps);
    }
}

} // namespace
