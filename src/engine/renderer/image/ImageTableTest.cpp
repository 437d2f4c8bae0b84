/*
 * Checks the image table without real image files: the name hash, new records, lookup and reuse,
 * loading, the built-in images and the light-map shift. The fixture starts each table test with
 * the built-in images present, serves made-up files through AddFile and ServedFile, and counts
 * reads. A read count that stays put shows that an image was reused, one that grows shows a load.
 * The last tests follow pixels from the served file through the shift to what the null back end
 * was given.
 */
#include "engine/renderer/image/ImageTable.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::ImageTableFixture;
using Renderer::Test::ReadCount;
using Renderer::Test::ServedFile;
using testing::HasSubstr;
using testing::Not;

// Sums of signed byte x (position + 119), kept AND 0xfff, worked out by hand.
struct HashCase {
    const char* name;
    int bucket;
};
// For a: 97 x 119 = 11543, less 2 x 4096 is 3351, and A folds to the same. The byte e9 is -23 when
// signed: -23 x 119 = -2737, which AND 0xfff turns into 1359.
constexpr HashCase kImageHashCases[] = {
    { "", 0 },
    { "a", 3351 },
    { "A", 3351 },
    { "textures/base_wall/concrete", 2403 },
    // Unlike the shader hash the dot does not end the walk, and the sum is not folded.
    { "TEXTURES\\BASE_WALL\\CONCRETE.tga", 2620 },
    { ".tga", 2731 },
    { "lights/defaultPointLight", 2844 },
    { "\xe9", 1359 },  // 3151 if the byte were read unsigned
};

TEST(ImageNameHash, GivesTheBucketsWorkedOutByHand)
{
    for (const HashCase& row : kImageHashCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(R_ImageNameHash(row.name), row.bucket);
    }
}

using ImageTable = ImageTableFixture;

TEST_F(ImageTable, AllocatesRecordsWithTextureNamesAndRefusesLongNames)
{
    // 63 characters are the most a record can hold, as its 64th byte is the terminator.
    const std::string longest(63, 'x');
    CaptureTarget capture;
    image_t* image = R_AllocImage(longest.c_str(), true);
    EXPECT_THAT(capture.Text(), HasSubstr("Allocating image " + longest + "\n"));
    EXPECT_EQ(image->name, longest);
    EXPECT_EQ(image->numLayers, 1);
    // The record comes zero-filled and its type is left to the caller, although the Texture record
    // already says GL_TEXTURE_2D.
    EXPECT_EQ(image->type, 0u);
    ASSERT_NE(image->texture, nullptr);
    EXPECT_EQ(image->texture->target, static_cast<uint32_t>(GL_TEXTURE_2D));
    EXPECT_NE(image->glTexture, 0u);
    EXPECT_EQ(image->texture->glTexture, image->glTexture);
    EXPECT_NE(image->glTexture, builtinImages.whiteImage->glTexture);
    EXPECT_EQ(imageList.back(), image);
    // A hashed image becomes the head of its bucket, so the newest one is met first.
    EXPECT_EQ(imageHashTable[R_ImageNameHash(longest.c_str())], image);

    const std::string tooLong(64, 'x');
    // The length is checked before anything is allocated, so a refused name leaves neither a
    // record nor a texture name behind.
    EXPECT_EQ(Sys::detail::DropMessage([&] { (void)R_AllocImage(tooLong.c_str(), true); }),
        "R_AllocImage: \"" + tooLong + "\" image name is too long");
}

TEST_F(ImageTable, UnhashedImagesAreListedButNeverFound)
{
    // With false the record goes into imageList but into neither the buckets nor the lookup
    // chains.
    image_t* probe = R_AllocImage("env/probe", false);
    EXPECT_EQ(imageList.back(), probe);
    imageParameters_t parameters;
    // The lookup misses, so the request goes on to the readers; no file of that name was added,
    // and the result is null rather than probe.
    EXPECT_EQ(R_FindImageFile("env/probe", parameters), nullptr);
}

TEST_F(ImageTable, ReusesAnImageWhateverTheLetterCaseButNotAcrossBackslashes)
{
    // Both spellings are served, so that the second one can load an image of its own instead of
    // failing for want of a file.
    AddFile("textures/a/b");
    AddFile("textures\\a\\b");
    imageParameters_t parameters;
    image_t* image = R_FindImageFile("textures/a/b", parameters);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(R_FindImageFile("TEXTURES/A/B", parameters), image);
    // Still one read: the second request was answered from the lookup, whose key and comparison
    // both ignore letter case.
    EXPECT_EQ(ReadCount(), 1);

    // The same bucket, yet a name of its own: only letter case is folded when comparing.
    EXPECT_EQ(R_ImageNameHash("textures\\a\\b"), R_ImageNameHash("textures/a/b"));
    image_t* twin = R_FindImageFile("textures\\a\\b", parameters);
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(twin, image);
    EXPECT_EQ(ReadCount(), 2);
}

TEST_F(ImageTable, NothingToReadGivesNull)
{
    imageParameters_t parameters;
    // A null name returns at once, before the lookup and the readers.
    EXPECT_EQ(R_FindImageFile(nullptr, parameters), nullptr);
    EXPECT_EQ(R_FindImageFile("textures/missing", parameters), nullptr);
    std::string log = CapturedLog([&] { EXPECT_EQ(R_FindImageFile("", parameters), nullptr); });
    EXPECT_THAT(log, HasSubstr("Warn: NULL parameter for R_LoadImage\n"));
}

TEST_F(ImageTable, WarnsOnlyWhenPicmipOrWrapDiffersFromTheReusedImage)
{
    const char* kPicmip = "reused image 'gfx/a' with mixed allowPicmip parm for shader";
    const char* kWrap = "reused image 'gfx/a' with mixed glWrapType parm for shader";
    struct Case {
        const char* label;
        imageParameters_t request;
        bool picmipWarning;
        bool wrapWarning;
    };
    // Reuse compares just the IMAGE_NO_PICMIP bit and the wrap pair, where one differing direction
    // is enough. The last row differs in filter, in other bits and in sizes, and stays silent.
    const Case kCases[] = {
        { "same", { 0, FILTER_DEFAULT, { WRAP_REPEAT, WRAP_REPEAT } }, false, false },
        { "no picmip", { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_REPEAT, WRAP_REPEAT } }, true, false },
        { "wrap t alone", { 0, FILTER_DEFAULT, { WRAP_REPEAT, WRAP_CLAMP } }, false, true },
        { "wrap s alone", { 0, FILTER_DEFAULT, { WRAP_EDGE_CLAMP, WRAP_REPEAT } }, false, true },
        { "both", { IMAGE_NO_PICMIP, FILTER_DEFAULT, { WRAP_CLAMP, WRAP_CLAMP } }, true, true },
        { "filter, other bits and sizes", { IMAGE_NORMAL_MAP | IMAGE_LIGHTMAP, FILTER_NEAREST, { WRAP_REPEAT, WRAP_REPEAT }, 16, 64 },
            false, false },
    };
    AddFile("gfx/a");
    // The defaults are no bits and repeat in both directions, as the checks in the loop confirm,
    // so the rows are measured against those.
    imageParameters_t first;
    image_t* image = R_FindImageFile("gfx/a", first);
    ASSERT_NE(image, nullptr);
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.label);
        // A copy, because R_FindImageFile takes a reference it may write to and the rows are
        // const.
        imageParameters_t request = row.request;
        std::string log = CapturedLog([&] { EXPECT_EQ(R_FindImageFile("gfx/a", request), image); });
        // Both warnings are compared in both directions: a missing one fails the row just as a
        // surplus one does.
        EXPECT_EQ(log.find(kPicmip) != std::string::npos, row.picmipWarning) << log;
        EXPECT_EQ(log.find(kWrap) != std::string::npos, row.wrapWarning) << log;
        // The image keeps what it was made with.
        EXPECT_EQ(image->bits, 0u);
        EXPECT_EQ(image->wrapType, (wrapType_t { WRAP_REPEAT, WRAP_REPEAT }));
    }
    // The first request read the file; the requests of the loop were all served by that image.
    EXPECT_EQ(ReadCount(), 1);
}

TEST_F(ImageTable, WhiteIsReusedSilently)
{
    // _white was made with IMAGE_NO_PICMIP and repeat, so this request differs in both things that
    // reuse compares. Without the exception for its name it would warn twice.
    imageParameters_t clamped { 0, FILTER_NEAREST, { WRAP_CLAMP, WRAP_ZERO_CLAMP } };
    std::string log = CapturedLog([&] {
        EXPECT_EQ(R_FindImageFile("_white", clamped), builtinImages.whiteImage);
        EXPECT_EQ(R_FindImageFile("_WHITE", clamped), builtinImages.whiteImage);
    });
    EXPECT_THAT(log, Not(HasSubstr("reused image")));
    // Other built-in images warn like any other.
    log = CapturedLog([&] { EXPECT_EQ(R_FindImageFile("_black", clamped), builtinImages.blackImage); });
    // _black carries IMAGE_NO_PICMIP and the request does not, which is enough for this warning.
    EXPECT_THAT(log, HasSubstr("reused image '_black' with mixed allowPicmip parm for shader"));
}

TEST_F(ImageTable, FilesWithLayersAreLeftToTheCubeMapLookup)
{
    // A flat file reports 0 layers, so even a count of 1 marks a layered file and is turned away.
    for (int layers : { 1, 6 }) {
        SCOPED_TRACE(layers);
        AddFile("env/sky");
        ServedFile().numLayers = layers;
        imageParameters_t parameters;
        // The sanitizer build sees a leak if the pixels were not freed.
        EXPECT_EQ(R_FindImageFile("env/sky", parameters), nullptr);
    }
    // A refused file leaves nothing in the table, so the second request for the same name had to
    // read again.
    EXPECT_EQ(ReadCount(), 2);
}

TEST_F(ImageTable, CreatesTheLoadedImageFromTheRequest)
{
    AddFile("textures/dxt");
    // The 16 bytes are one DXT5 block, which covers 4×4 texels. The fields after the sizes are 0
    // layers, 3 mips and the bit the reader reports.
    ServedFile() = { std::vector<uint8_t>(16), 4, 4, 0, 3, IMAGE_DXT5 };
    imageParameters_t parameters { IMAGE_NO_PICMIP, FILTER_LINEAR, { WRAP_CLAMP, WRAP_REPEAT } };
    CaptureTarget capture;
    image_t* image = R_FindImageFile("textures/dxt", parameters);
    ASSERT_NE(image, nullptr);
    EXPECT_THAT(capture.Text(), HasSubstr("Creating image textures/dxt (4×4, 3 mips)\n"));
    EXPECT_EQ(image->type, static_cast<uint32_t>(GL_TEXTURE_2D));
    // The request did not ask for DXT5: the read adds that bit to parameters, and the image is
    // then created from them. The caller therefore sees its own parameters changed, as the next
    // check shows.
    EXPECT_EQ(image->bits, static_cast<uint32_t>(IMAGE_NO_PICMIP | IMAGE_DXT5));
    EXPECT_EQ(parameters.bits, IMAGE_NO_PICMIP | IMAGE_DXT5);
    EXPECT_EQ(image->filterType, FILTER_LINEAR);
    EXPECT_EQ(image->wrapType, (wrapType_t { WRAP_CLAMP, WRAP_REPEAT }));
    // The internal format follows from the bit the read added, so losing that bit would upload
    // block data as plain texels.
    EXPECT_EQ(image->internalFormat, static_cast<uint32_t>(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    EXPECT_EQ(image->uploadWidth, 4);
    EXPECT_EQ(image->uploadHeight, 4);
}

TEST_F(ImageTable, BuiltInImagesComeInTheirOrderWithTheirParameters)
{
    // The render targets follow the window.
    R_ShutdownImages();
    // The fixture has already created the built-in images, and render targets take the window size
    // when they are made. Hence the shutdown first, then the new size, then a second start.
    GLimp_Config().vidWidth = 640;
    GLimp_Config().vidHeight = 480;
    R_InitImages();
    // Put back before the checks, so that a failing ASSERT below cannot leave the changed size to
    // later tests. The rows carry the expected 640 and 480 themselves.
    GLimp_Config() = {};

    struct Row {
        const char* name;
        uint32_t type;
        int width;
        int height;
        int layers;
        int bits;
        int filter;
        int wrap;
        // Plain RGBA8 unless a row says otherwise, which here only _currentDepth does.
        uint32_t format = GL_RGBA8;
    };
    const Row cinematic { "_cinematic", GL_TEXTURE_2D, 1, 1, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_CLAMP };
    std::vector<Row> rows = {
        { "_default", GL_TEXTURE_2D, 128, 128, 1, IMAGE_NO_PICMIP, FILTER_DEFAULT, WRAP_REPEAT },
        { "_white", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_REPEAT },
        { "_black", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_REPEAT },
        { "_red", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_REPEAT },
        { "_green", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_REPEAT },
        { "_blue", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_REPEAT },
        { "_flat", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP | IMAGE_NORMAL_MAP, FILTER_LINEAR, WRAP_REPEAT },
    };
    // The 32 cinematic images share one name and differ only by their place in the list, so the
    // order of imageList matters. In all 7 + 32 + 11 = 50 images are expected.
    rows.insert(rows.end(), 32, cinematic);
    const Row rest[] = {
        { "_quadratic", GL_TEXTURE_2D, 128, 128, 1, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_CLAMP },
        { "_randomNormals", GL_TEXTURE_2D, 128, 128, 1, IMAGE_NO_PICMIP, FILTER_DEFAULT, WRAP_REPEAT },
        { "_fog", GL_TEXTURE_2D, 256, 32, 1, IMAGE_NO_PICMIP, FILTER_DEFAULT, WRAP_CLAMP },
        { "_noFalloff", GL_TEXTURE_2D, 8, 8, 1, IMAGE_NO_PICMIP, FILTER_DEFAULT, WRAP_EDGE_CLAMP },
        // No RGBA16 blending was found: the current render stays 8-bit.
        { "_currentRender[0]", GL_TEXTURE_2D, 640, 480, 1, IMAGE_NO_PICMIP, FILTER_NEAREST, WRAP_CLAMP },
        { "_currentRender[1]", GL_TEXTURE_2D, 640, 480, 1, IMAGE_NO_PICMIP, FILTER_NEAREST, WRAP_CLAMP },
        { "_currentDepth", GL_TEXTURE_2D, 640, 480, 1, IMAGE_NO_PICMIP | IMAGE_DEPTH24_STENCIL8, FILTER_NEAREST,
            WRAP_CLAMP, GL_DEPTH24_STENCIL8 },
        { "_portalRender", GL_TEXTURE_2D, 640, 480, 1, IMAGE_NO_PICMIP, FILTER_NEAREST, WRAP_CLAMP },
        { "_blackCube", GL_TEXTURE_CUBE_MAP, 32, 32, 6, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_EDGE_CLAMP },
        { "_whiteCube", GL_TEXTURE_CUBE_MAP, 32, 32, 6, IMAGE_NO_PICMIP, FILTER_LINEAR, WRAP_EDGE_CLAMP },
        { "_colorGrade", GL_TEXTURE_3D, 16, 16, 64, IMAGE_NO_PICMIP | IMAGE_COLOR_GRADE, FILTER_LINEAR,
            WRAP_EDGE_CLAMP },
    };
    rows.insert(rows.end(), std::begin(rest), std::end(rest));
    // An ASSERT, because the loop indexes imageList by the position of the row and would run past
    // the end of a shorter list.
    ASSERT_EQ(imageList.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const Row& row = rows[i];
        const image_t& image = *imageList[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(image.name, row.name);
        EXPECT_EQ(image.type, row.type);
        EXPECT_EQ(image.texture->target, row.type);
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        EXPECT_EQ(image.numLayers, row.layers);
        EXPECT_EQ(image.bits, static_cast<uint32_t>(row.bits));
        EXPECT_EQ(image.filterType, row.filter);
        EXPECT_EQ(image.wrapType, (wrapType_t { row.wrap, row.wrap }));
        EXPECT_EQ(image.internalFormat, row.format);
    }
}

class LightmapShift : public ImageTableFixture {
protected:
    void TearDown() override
    {
        // The shift settings are global and the test overwrites them for each case; left set, they
        // would shift light maps in later tests.
        R_Overbright() = {};
        ImageTableFixture::TearDown();
    }
};

// Two DXT1 colour blocks: endpoints (8, 16, 4) and (20, 10, 0) in 5:6:5 become (16, 32, 8)
// and (31, 15, 0) shifted by one; the index bytes stay.
const std::vector<uint8_t> kDxt1In = { 0x04, 0x42, 0x40, 0xa1, 0x12, 0x34, 0x56, 0x78 };
// In the second endpoint red 20 doubles to 40, over the 5-bit limit of 31. Green doubles to 20 and
// is scaled by the same 31/40, giving 15, so the hue stays.
const std::vector<uint8_t> kDxt1Out = { 0x08, 0x84, 0xe0, 0xf9, 0x12, 0x34, 0x56, 0x78 };
// The first 8 bytes of a DXT3 or DXT5 block hold alpha. Shifted as colours these bytes would
// change, so the test notices a shift that starts at offset 0 instead of 8.
const std::vector<uint8_t> kAlphaHalf = { 0xaa, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xfe };

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

TEST_F(LightmapShift, ShiftsLevelZeroOfLightmapsByItsFormat)
{
    // Two RGBA pixels. The second doubles to 400, 200, 100 and is scaled by 255/400 to 255, 127,
    // 63, rounded down; the alpha bytes 7 and 9 stay as they are.
    const std::vector<uint8_t> rgbaIn = { 100, 50, 20, 7, 200, 100, 50, 9 };
    const std::vector<uint8_t> rgbaOut = { 200, 100, 40, 7, 255, 127, 63, 9 };
    const std::vector<uint8_t> dxt5In = Join({ kAlphaHalf, kDxt1In, kAlphaHalf, kDxt1In });
    const std::vector<uint8_t> dxt5Out = Join({ kAlphaHalf, kDxt1Out, kAlphaHalf, kDxt1Out });
    // The same kind of bytes as a DXT5 block, but under an RGTC2 bit, so they have to come through
    // unchanged.
    const std::vector<uint8_t> rgtc = Join({ kAlphaHalf, kDxt1In });
    struct Case {
        const char* label;
        int requestBits;
        // The light-map bit comes from the request and the compression bit from the file. The
        // shift sees both, since the read merges them into parameters first.
        int fileBits;
        int width;
        int height;
        int shift;
        bool legacyClamping;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    // Sizes of 5 x 4 need two blocks: the count rounds each side up to whole blocks.
    const Case kCases[] = {
        { "rgba", IMAGE_LIGHTMAP, 0, 2, 1, 1, true, rgbaIn, rgbaOut },
        { "dxt1", IMAGE_LIGHTMAP, IMAGE_DXT1, 5, 4, 1, true, Join({ kDxt1In, kDxt1In }), Join({ kDxt1Out, kDxt1Out }) },
        { "dxt3", IMAGE_LIGHTMAP, IMAGE_DXT3, 5, 4, 1, true, dxt5In, dxt5Out },
        { "dxt5", IMAGE_LIGHTMAP, IMAGE_DXT5, 5, 4, 1, true, dxt5In, dxt5Out },
        { "rgtc1", IMAGE_LIGHTMAP, IMAGE_RGTC1, 4, 4, 1, true, kDxt1In, kDxt1In },
        { "rgtc2", IMAGE_LIGHTMAP, IMAGE_RGTC2, 4, 4, 1, true, rgtc, rgtc },
        { "shift 0", IMAGE_LIGHTMAP, 0, 2, 1, 0, true, rgbaIn, rgbaIn },
        { "no legacy clamping", IMAGE_LIGHTMAP, 0, 2, 1, 1, false, rgbaIn, rgbaIn },
        { "not a lightmap", IMAGE_NO_PICMIP, 0, 2, 1, 1, true, rgbaIn, rgbaIn },
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.label);
        // A new name for each case forces a load; a reused image would return without any shift.
        std::string name = std::string("maps/lm_") + row.label;
        std::replace(name.begin(), name.end(), ' ', '_');
        AddFile(name);
        ServedFile() = { row.in, row.width, row.height, 0, 1, row.fileBits };
        // Read while the file is being loaded, so it has to be set before the request below.
        R_Overbright() = { row.shift, row.legacyClamping };
        imageParameters_t parameters { row.requestBits, FILTER_LINEAR, { WRAP_CLAMP, WRAP_CLAMP } };
        ASSERT_NE(R_FindImageFile(name.c_str(), parameters), nullptr);
        // These are the texels handed to the back end, after the shift, so the comparison covers
        // the choice of blocks as well as the colours.
        EXPECT_EQ(nullBackEnd.Uploaded(name).texels, row.out);
    }
}

TEST(OverbrightShift, KeepsTheHueWhenAChannelPasses255)
{
    struct Case {
        uint8_t in[3];
        int shift;
        uint8_t out[3];
    };
    // 127 doubled is 254 and just fits, so nothing is scaled. 255, 0, 1 shifted by 2 is 1020, 0,
    // 4, and scaling by 255/1020 brings back the input. 40, 20, 10 shifted by 3 is 320, 160, 80,
    // which 255/320 turns into 255, 127, 63.
    const Case kCases[] = {
        { { 100, 50, 20 }, 1, { 200, 100, 40 } },
        { { 200, 100, 50 }, 1, { 255, 127, 63 } },
        { { 127, 127, 127 }, 1, { 254, 254, 254 } },
        { { 255, 0, 1 }, 2, { 255, 0, 1 } },
        { { 10, 20, 30 }, 0, { 10, 20, 30 } },
        { { 40, 20, 10 }, 3, { 255, 127, 63 } },
    };
    for (const Case& row : kCases) {
        // The shift works in place and the rows are const, so it gets a copy.
        uint8_t rgb[3] = { row.in[0], row.in[1], row.in[2] };
        R_ShiftLightingColor(rgb, row.shift);
        // The unary plus promotes the bytes to int; without it they would print as characters.
        SCOPED_TRACE(testing::Message() << +row.in[0] << "," << +row.in[1] << "," << +row.in[2] << " << " << row.shift);
        EXPECT_EQ(rgb[0], row.out[0]);
        EXPECT_EQ(rgb[1], row.out[1]);
        EXPECT_EQ(rgb[2], row.out[2]);
    }
}

} // namespace
