/*
 * Registers fonts and checks the handles, glyph records and page textures that come back, using a
 * second rendering by Pillow as the reference. Font files are served from memory and uploads are
 * kept by the null back end, so a test can follow a record to its shader, then to the image name
 * and the uploaded texels. The helpers run Python scripts from testdata and turn their text into
 * boxes, coverage and canvases to compare with. The fixture starts FreeType for each test and
 * takes things down in a fixed order: fonts, then the library, then the imports.
 */
#include "engine/renderer/font/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/font/testing/ServedFontFiles.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"

namespace {

using Renderer::Test::FontFiles;
using Renderer::Test::Occurrences;

// The system must have both fonts and this Python at these paths. A missing font fails the test in
// SetUp instead of skipping it.
constexpr const char* kUnifont = "/usr/share/fonts/opentype/unifont/unifont.otf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kPython = "/usr/bin/python3";

// VEXMOR_SOURCE_DIR must be a string literal set by the build, since the scripts run straight from
// the source tree.
std::string TestData(const std::string& name)
{
    return std::string(VEXMOR_SOURCE_DIR) + "/src/engine/renderer/font/testdata/" + name;
}

// The one place these tests read a page texture back: what the null back end was handed for
// upload. Reading it from GL instead changes only this function.
struct PageTexture {
    int width = 0;
    int height = 0;
    // Four bytes a texel, row by row from the first row; the alpha is the byte at offset 3.
    std::vector<uint8_t> rgba;
};
PageTexture ReadPageTexture(const Renderer::Test::NullBackEnd& nullBackEnd, const std::string& name)
{
    // A name that was never uploaded has to come back with height 0: the grey coverage test uses
    // that to see that a page is not built yet.
    const auto& upload = nullBackEnd.Uploaded(name);
    return { upload.width, upload.height, upload.texels };
}

// Exact match on the whole image name, ".png" included; null when no such image exists, which the
// tests use to prove that a page or a further texture was not made.
const image_t* FindImage(const std::string& name)
{
    for (const image_t* image : imageList) {
        if (name == image->name)
            return image;
    }
    return nullptr;
}

// A glyph as Pillow's FreeType draws it, by the box rule of the glyph records: the ink box
// widened by a pixel on each side, rows × pitch coverage levels.
struct PillowGlyph {
    // PillowGlyphs fills these by position, in the order the script prints them. Reordering the
    // fields would swap values without a compile error.
    int height = 0;
    int top = 0;
    int bottom = 0;
    int pitch = 0;
    int xSkip = 0;
    std::vector<uint8_t> coverage;
};

// The lines pillow_glyphs.py prints in a mode, each split into its words.
std::vector<std::vector<std::string>> RunPillowGlyphs(const char* mode, const char* font, int size, const std::vector<int>& codePoints)
{
    // The mode goes into the command unquoted, so it must be a plain word. The code points follow
    // as decimal arguments, which lets one Python process answer for a whole list.
    std::string command = std::string(kPython) + " " + FS::Test::Quote(TestData("pillow_glyphs.py")) + " " + mode + " "
        + FS::Test::Quote(font) + " " + std::to_string(size);
    for (int codePoint : codePoints)
        command += " " + std::to_string(codePoint);
    // Starts as a failure, so a command that never reports a status is not taken for a success.
    int status = -1;
    const std::string output = FS::Test::RunCommand(command, &status);
    // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(status, 0) << output;
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        lines.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    // One line for each code point. A script that dies half way is noticed here and not only at a
    // later lookup.
    EXPECT_EQ(lines.size(), codePoints.size()) << output;
    return lines;
}

// Two digits make one byte, so "00ff" gives 0 and 255. An odd last digit is dropped, and text that
// does not start as a hex number makes stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Boxes by code point. A code point whose line was unusable is absent from the map, so the tests
// look entries up with at(), which throws and fails the test instead of comparing with an empty
// glyph.
std::map<int, PillowGlyph> PillowGlyphs(const char* font, int size, const std::vector<int>& codePoints)
{
    std::map<int, PillowGlyph> glyphs;
    for (const std::vector<std::string>& words : RunPillowGlyphs("boxes", font, size, codePoints)) {
        // The words are the code point, height, top, bottom, pitch, xSkip and the coverage in hex.
        if (words.size() != 7)
            continue;
        glyphs[std::stoi(words[0])] = { std::stoi(words[1]), std::stoi(words[2]), std::stoi(words[3]),
            std::stoi(words[4]), std::stoi(words[5]), FromHex(words[6]) };
    }
    return glyphs;
}

// Each glyph drawn alone by Pillow on a square canvas of 4 × size + 16 pixels, the pen on the
// baseline at (2 × size + 8, 2 × size + 8).
std::map<int, std::vector<uint8_t>> PillowCanvases(const char* font, int size, const std::vector<int>& codePoints)
{
    // At size 16 a canvas is 80 × 80, or 6400 levels, with the pen at (40, 40). The test that
    // reads it repeats these two formulas and has to change with the script.
    std::map<int, std::vector<uint8_t>> canvases;
    for (const std::vector<std::string>& words : RunPillowGlyphs("canvas", font, size, codePoints)) {
        if (words.size() == 2)
            canvases[std::stoi(words[0])] = FromHex(words[1]);
    }
    return canvases;
}

glyphInfo_t Glyph(fontInfo_t* font, int codePoint)
{
    glyphInfo_t glyph;
    // Filled with junk first, so a field that RE_GlyphChar leaves unwritten shows up. This matters
    // most for a released handle, whose record must be cleared and not left as it was.
    std::memset(&glyph, 0xcc, sizeof glyph);
    RE_GlyphChar(font, codePoint, &glyph);
    return glyph;
}

// Compares raw bytes, including the shader handle and what follows the name's terminator. It is
// meant for two copies of one stored record, not for records that merely look alike.
bool SameRecord(const glyphInfo_t& a, const glyphInfo_t& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The alpha levels of a glyph's area in its page texture, rows × imageWidth.
std::vector<uint8_t> AlphaOf(const PageTexture& page, const glyphInfo_t& glyph)
{
    // Adding 0.5 rounds to the nearest texel: 37 / 512 read back as 36.9999 would otherwise become
    // column 36. The width is 512 for each page, but the height varies, so t is scaled by the
    // page's own height.
    const int x = static_cast<int>(glyph.s * 512.0f + 0.5f);
    const int y = static_cast<int>(glyph.t * static_cast<float>(page.height) + 0.5f);
    std::vector<uint8_t> alpha;
    for (int row = 0; row < glyph.imageHeight; ++row) {
        for (int column = 0; column < glyph.imageWidth; ++column)
            alpha.push_back(page.rgba[(size_t(y + row) * size_t(page.width) + size_t(x + column)) * 4 + 3]);
    }
    return alpha;
}

// The fixture behind these tests: image tables from its base class, fonts served from memory, and
// a FreeType library of its own for each test.
class Fonts : public Renderer::Test::ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        Renderer::Test::ServeFontFiles();
        Serve("fonts/unifont.ttf", kUnifont);
        Serve("fonts/DejaVuSansMono.ttf", kDejaVuMono);
        ASSERT_EQ(FT_Init_FreeType(&m_library), 0);
        R_SetFontLibrary(m_library);
    }
    void TearDown() override
    {
        // Fonts go first. Closing a face needs the library alive, and releasing file bytes calls
        // ri.FS_FreeFile, so FreeType stops and ri is cleared only after this.
        R_ShutdownFonts();
        R_SetFontLibrary(nullptr);
        FT_Done_FreeType(m_library);
        ri = {};
        ImageTableFixture::TearDown();
    }

    // Copies a file on disk into the served set under the given name. The ASSERT leaves just this
    // function, but a fatal failure during SetUp keeps gtest from running the test body.
    static void Serve(const std::string& name, const std::string& path)
    {
        FontFiles().files[name] = Renderer::Test::ReadWholeFile(path);
        ASSERT_FALSE(FontFiles().files[name].empty()) << path;
    }
    // How often a file was asked for under exactly this spelling. It tells a shared file or slot
    // from one that was read again.
    static int Reads(const std::string& name)
    {
        return static_cast<int>(std::count(FontFiles().requests.begin(), FontFiles().requests.end(), name));
    }
    // The bitmap font and the font of boxes of make_test_fonts.py, served under fonts/.
    void ServeTestFonts()
    {
        int status = -1;
        // The script writes its fonts into the scratch directory, and Serve then loads them into
        // memory, so nothing reads that directory during registration.
        const std::string output = FS::Test::RunCommand(std::string(kPython) + " "
            + FS::Test::Quote(TestData("make_test_fonts.py")) + " " + FS::Test::Quote(m_scratch.Path()), &status);
        ASSERT_EQ(status, 0) << output;
        Serve("fonts/bitmap.bdf", m_scratch.Path() + "/bitmap.bdf");
        Serve("fonts/boxes.ttf", m_scratch.Path() + "/boxes.ttf");
    }

private:
    FT_Library m_library = nullptr;
    ScratchDir m_scratch;
};

// Covers the counting of slots and of file reads together: a slot belongs to a name and size, the
// file bytes to the name alone.
TEST_F(Fonts, RegistrationsOfANameAndSizeShareOneSlotAndOneFileRead)
{
    fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(font, nullptr);
    // Names match without regard to case, so this takes a second reference on the same slot. That
    // is why two releases are needed below.
    EXPECT_EQ(RE_RegisterFont("FONTS/UNIFONT.TTF", 16), font);
    EXPECT_EQ(font->pointSize, 16);
    EXPECT_EQ(font->height, 64);
    // Pillow's FreeType gives unifont at 16 points a descent of 2 pixels.
    EXPECT_EQ(font->descender, -2 * 64);
    EXPECT_FLOAT_EQ(font->glyphScale, 4.0f);
    EXPECT_STREQ(font->name, "fonts/unifont");

    RE_UnregisterFont(font);
    EXPECT_NE(Glyph(font, 'W').glyph, 0) << "one registration is left";
    RE_UnregisterFont(font);
    // The handle points into the static font table, so it can still be passed after the release.
    // The slot's count is 0 by then and the lookup does not find it.
    EXPECT_EQ(Glyph(font, 'W').glyph, 0) << "a released handle names no font";

    // Sixteen sizes read the file once; the seventeenth font finds no slot.
    std::vector<fontInfo_t*> sizes;
    for (int size = 8; size < 8 + kMaxFonts; ++size) {
        sizes.push_back(RE_RegisterFont("fonts/unifont.ttf", size));
        ASSERT_NE(sizes.back(), nullptr) << size;
    }
    // One read for the first font, whose bytes went with its last reference, and one more shared
    // by the sixteen sizes 8 to 23.
    EXPECT_EQ(Reads("fonts/unifont.ttf"), 2);
    CaptureTarget capture;
    EXPECT_EQ(RE_RegisterFont("fonts/unifont.ttf", 40), nullptr);
    EXPECT_EQ(Occurrences(capture.Text(), "RE_RegisterFont: Too many fonts registered already."), 1);
    // The search for a match covers the whole table before a missing free slot matters, so a full
    // table still serves the fonts it holds.
    EXPECT_EQ(RE_RegisterFont("fonts/unifont.ttf", 8), sizes.front()) << "a registered size still gets its slot";

    // Null releases every font, however often it was registered.
    RE_UnregisterFont(nullptr);
    for (fontInfo_t* size : sizes)
        EXPECT_EQ(Glyph(size, 'W').glyph, 0);
    EXPECT_NE(RE_RegisterFont("fonts/unifont.ttf", 40), nullptr);
    // The release above dropped the shared bytes along with their last size, hence a third read.
    EXPECT_EQ(Reads("fonts/unifont.ttf"), 3);
}

// Each way a registration can fail once FreeType runs, in the order the steps are tried: reading
// the file, opening the face, setting its size.
TEST_F(Fonts, RefusalsWarnAndLeaveTheSlotFree)
{
    ServeTestFonts();
    FontFiles().files["fonts/notafont.ttf"] = std::string(4096, 'x');
    // An empty file still comes with a buffer, as the file system hands one out.
    FontFiles().files["fonts/empty.ttf"] = "";
    struct Case {
        const char* name;
        int size;
        const char* warning;
    };
    const Case cases[] = {
        { "fonts/missing.ttf", 16, "RE_RegisterFont: Unable to read font file fonts/missing.ttf" },
        { "fonts/empty.ttf", 16, "RE_RegisterFont: Unable to read font file fonts/empty.ttf" },
        { "fonts/notafont.ttf", 16, "RE_RegisterFont: FreeType2, unable to allocate new face." },
        { "fonts/bitmap.bdf", 16, "RE_RegisterFont: FreeType2, Unable to set face char size." },
    };
    // A slot's count is set as the last step of a registration, so a refusal at any earlier step
    // leaves the slot counted as free.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CaptureTarget capture;
        EXPECT_EQ(RE_RegisterFont(row.name, row.size), nullptr);
        EXPECT_EQ(Occurrences(capture.Text(), row.warning), 1) << capture.Text();
    }
    // None of them kept a slot: sixteen fonts still fit.
    for (int size = 1; size <= kMaxFonts; ++size)
        EXPECT_NE(RE_RegisterFont("fonts/unifont.ttf", size), nullptr) << size;
}

// At size 8 the bitmap font passes FT_Set_Char_Size, which refuses it at 16, and the refusal comes
// later, from the page builder. The font is registered all the same, and its replacement has no
// glyph either, so each lookup gives 0.
TEST_F(Fonts, ABitmapFontAtItsOwnSizeGetsAnEmptyPage)
{
    ServeTestFonts();
    CaptureTarget capture;
    fontInfo_t* font = RE_RegisterFont("fonts/bitmap.bdf", 8);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Occurrences(capture.Text(), "Non-outline fonts are not supported"), 1) << capture.Text();
    EXPECT_EQ(Glyph(font, 'A').glyph, 0);
    EXPECT_EQ(FindImage("fonts/bitmap_0_0_8.png"), nullptr);
}

TEST_F(Fonts, WithoutFreeTypeOnlyGlyphFilesRegister)
{
    R_SetFontLibrary(nullptr);
    CaptureTarget capture;
    EXPECT_EQ(RE_RegisterFont("fonts/unifont.ttf", 16), nullptr);
    EXPECT_EQ(Occurrences(capture.Text(), "RE_RegisterFont: FreeType not initialized."), 1) << capture.Text();
    // The library is tested before the font file is opened, so nothing was read in vain.
    EXPECT_EQ(Reads("fonts/unifont.ttf"), 0);
    // "fonts/" appears twice because the name, cut at its dot, already contains the directory and
    // is put into "fonts/<name>_<size>.dat". Zero bytes of an accepted length are enough to
    // register.
    FontFiles().files["fonts/fonts/unifont_16.dat"] = std::string(20485, '\0');
    EXPECT_NE(RE_RegisterFont("fonts/unifont.ttf", 16), nullptr);
}

// The size is replaced before the table is searched, so the second round finds the slot of the
// first, and the texture name carries 12 as well.
TEST_F(Fonts, SizesBelowOneBecomeTwelve)
{
    for (int size : { 0, -5 }) {
        SCOPED_TRACE(size);
        fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", size);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->pointSize, 12);
        EXPECT_NE(FindImage("fonts/unifont_0_0_12.png"), nullptr);
    }
}

// A glyph file of n bytes: 256 records whose heights are the entry numbers modulo 40 and whose
// shader names are "gfx/glyphs/<entry>", then the glyph scale 0.25.
std::string GlyphFileBytes(size_t length)
{
    // Needs at least 20484 bytes: 256 records of 80 make 20480, and the scale takes 4 more. The
    // zero fill also ends each name.
    std::string bytes(length, '\0');
    for (int entry = 0; entry < 256; ++entry) {
        const size_t at = size_t(entry) * 80;
        // Height, top, bottom, pitch, xSkip, image width and image height, in bytes 0 to 27 of a
        // record. Entry 65 gets 25, 65, -4160, 260, 66, 260 and 25.
        const int32_t fields[] = { entry % 40, entry, -64 * entry, 4 * entry, entry + 1, 4 * entry, entry % 40 };
        std::memcpy(&bytes[at], fields, sizeof fields);
        const float coordinates[] = { 0.125f, 0.25f, 0.5f, 0.75f };
        std::memcpy(&bytes[at + 28], coordinates, sizeof coordinates);
        // A handle left over from whoever wrote the file; loading must replace it with a newly
        // registered one.
        const int32_t staleHandle = 999;
        std::memcpy(&bytes[at + 44], &staleHandle, 4);
        const std::string name = "gfx/glyphs/" + std::to_string(entry);
        std::memcpy(&bytes[at + 48], name.data(), name.size());
    }
    const float scale = 0.25f;
    std::memcpy(&bytes[20480], &scale, 4);
    return bytes;
}

TEST_F(Fonts, GlyphFilesAreLookedForByTheFontsNameAndSize)
{
    struct Case {
        const char* name;
        const char* glyphFile;
    };
    const Case cases[] = {
        { "fonts/unifont.ttf", "fonts/fonts/unifont_16.dat" },
        { "fonts/unifont", "fonts/fontImage_16.dat" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both rows come down to the name "fonts/unifont" at 16. Without this release the second
        // row could be answered from the first one's slot and request no file.
        RE_UnregisterFont(nullptr);
        FontFiles().requests.clear();
        (void)RE_RegisterFont(row.name, 16);
        // The result is ignored because the second name has no font file behind it. What counts is
        // that the glyph file is the first thing asked for.
        ASSERT_FALSE(FontFiles().requests.empty());
        EXPECT_EQ(FontFiles().requests.front(), row.glyphFile);
    }
}

TEST_F(Fonts, GlyphFilesOfTheAcceptedLengthsStandInForTheFont)
{
    for (int entry = 0; entry < 256; ++entry)
        AddFile("gfx/glyphs/" + std::to_string(entry));
    struct Case {
        size_t length;
        bool accepted;
    };
    // The two accepted lengths are the ends of the range, each with a refused neighbour. 20484
    // holds the records and the scale completely and is still refused.
    const Case cases[] = { { 20484, false }, { 20485, true }, { 20548, true }, { 20549, false } };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.length);
        // No font file behind the name: a refused glyph file leaves nothing to read.
        FontFiles().files["fonts/fontImage_16.dat"] = GlyphFileBytes(row.length);
        CaptureTarget capture;
        fontInfo_t* font = RE_RegisterFont("fonts/mono", 16);
        if (!row.accepted) {
            EXPECT_EQ(font, nullptr);
            EXPECT_EQ(Occurrences(capture.Text(), "RE_RegisterFont: Unable to read font file fonts/mono"), 1);
            continue;
        }
        ASSERT_NE(font, nullptr);
        // The largest height among the records: the entry numbers modulo 40 reach 39.
        EXPECT_EQ(font->height, 39);
        EXPECT_EQ(font->pointSize, 16);
        EXPECT_FLOAT_EQ(font->glyphScale, 0.25f);
        EXPECT_STREQ(font->name, "fonts/mono#16");
        EXPECT_EQ(RE_RegisterFont("fonts/mono", 16), font) << "found again by its name and size";

        const glyphInfo_t glyph = Glyph(font, 'A');
        EXPECT_EQ(glyph.height, 65 % 40);
        EXPECT_EQ(glyph.top, 65);
        EXPECT_EQ(glyph.bottom, -64 * 65);
        EXPECT_EQ(glyph.pitch, 4 * 65);
        EXPECT_EQ(glyph.xSkip, 66);
        EXPECT_EQ(glyph.imageWidth, 4 * 65);
        EXPECT_EQ(glyph.imageHeight, 65 % 40);
        EXPECT_FLOAT_EQ(glyph.s, 0.125f);
        EXPECT_FLOAT_EQ(glyph.t, 0.25f);
        EXPECT_FLOAT_EQ(glyph.s2, 0.5f);
        EXPECT_FLOAT_EQ(glyph.t2, 0.75f);
        EXPECT_STREQ(glyph.shaderName, "gfx/glyphs/65");
        // The handle in the file means nothing here: the name is registered anew, no mip maps.
        ASSERT_NE(glyph.glyph, 0);
        const shader_t* shader = R_GetShaderByHandle(glyph.glyph);
        EXPECT_STREQ(shader->name, "gfx/glyphs/65");
        EXPECT_EQ(shader->registrationFlags(), RSF_NOMIP);
        // Beyond page 0 a glyph file has nothing: the replacement, entry 0.
        const glyphInfo_t beyond = Glyph(font, 0x4E2D);
        // U+4E2D is entry 45 of page 78. With no face to draw from, that page is the shared empty
        // one, so the lookup falls back to page 0.
        EXPECT_STREQ(beyond.shaderName, "gfx/glyphs/0");
        // Frees the slot, so the next length is really read and not answered by the font already
        // registered.
        RE_UnregisterFont(nullptr);
    }
}

TEST_F(Fonts, AGlyphFileNameThatFillsItsFieldIsCutInsideIt)
{
    std::string bytes = GlyphFileBytes(20485);
    // The name field of entry 65, which is 'A': 65 × 80 + 48 = 5248. All 32 bytes are filled, so
    // the file holds no terminator for it.
    const size_t name = 65 * 80 + 48;
    std::memset(&bytes[name], 'n', 32);
    bytes[name + 32] = 'X'; // the next record's height, read as a name if the cut were missing
    FontFiles().files["fonts/fontImage_16.dat"] = bytes;
    AddFile(std::string(31, 'n'));
    fontInfo_t* font = RE_RegisterFont("fonts/mono", 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(std::string(Glyph(font, 'A').shaderName), std::string(31, 'n'));
}

TEST_F(Fonts, GlyphRecordsMatchPillowsBoxesAndCoverage)
{
    fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(font, nullptr);
    // These span pages 0, 3, 4, 48 and 78, with a blank, a descender and an accent among them.
    // U+FFFD is answered from entry 0 of page 0.
    const std::vector<int> codePoints = { 'W', ' ', 'g', '~', 0xE9, 0x3B1, 0x416, 0x3042, 0x4E2D, 0xFFFD };
    const std::map<int, PillowGlyph> expected = PillowGlyphs(kUnifont, 16, codePoints);
    for (int codePoint : codePoints) {
        SCOPED_TRACE(codePoint);
        const glyphInfo_t glyph = Glyph(font, codePoint);
        const PillowGlyph& pillow = expected.at(codePoint);
        EXPECT_EQ(glyph.height, pillow.height);
        EXPECT_EQ(glyph.top, pillow.top);
        EXPECT_EQ(glyph.bottom, pillow.bottom);
        EXPECT_EQ(glyph.pitch, pillow.pitch);
        EXPECT_EQ(glyph.xSkip, pillow.xSkip);
        EXPECT_EQ(glyph.imageWidth, pillow.pitch);
        EXPECT_EQ(glyph.imageHeight, pillow.height);
        ASSERT_NE(glyph.glyph, 0);
        // The shader is named like the page's image without its extension, while the record keeps
        // the image name cut to 31 characters.
        const std::string image = R_GetShaderByHandle(glyph.glyph)->name + std::string(".png");
        EXPECT_STREQ(glyph.shaderName, image.substr(0, 31).c_str());
        // unifont's coverage is 0 or 255, so the page's brightest is 255 and the alpha is the
        // coverage itself.
        const PageTexture page = ReadPageTexture(nullBackEnd, image);
        ASSERT_GT(page.height, 0);
        EXPECT_EQ(AlphaOf(page, glyph), pillow.coverage);
        EXPECT_NEAR(glyph.s2 - glyph.s, glyph.pitch / 512.0f, 1e-6f);
        EXPECT_NEAR(glyph.t2 - glyph.t, float(glyph.height) / float(page.height), 1e-6f);
    }
    // Ten rows of ink and the one-pixel border above and below.
    EXPECT_EQ(Glyph(font, 'W').height, 12);
    // unifont's cells are 8 or 16 pixels wide and xSkip is one more, so 'W' gives 9 and U+4E2D
    // gives 17.
    EXPECT_EQ(Glyph(font, 'W').xSkip, 9);
    EXPECT_EQ(Glyph(font, 0x4E2D).xSkip, 17);
}

TEST_F(Fonts, CodePointsWithoutAGlyphGetTheReplacement)
{
    fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(font, nullptr);
    const glyphInfo_t replacement = Glyph(font, 0xFFFD);
    ASSERT_NE(replacement.glyph, 0);
    EXPECT_EQ(replacement.height, 13);
    // Negative, too large, and both ends of the surrogates are turned away before a page is looked
    // up. 0 lands on entry 0, which is the replacement itself. The last two are valid numbers the
    // font has no glyph for.
    for (int codePoint : { -1, 0, 0xD800, 0xDFFF, 0x110000, 0x7FFFFFFF, 0x1F600, 0x10FFFD }) {
        SCOPED_TRACE(codePoint);
        EXPECT_TRUE(SameRecord(Glyph(font, codePoint), replacement));
    }
    // The last non-character page is still a page.
    EXPECT_FALSE(SameRecord(Glyph(font, 0xD7A3), replacement));

    glyphInfo_t fromText;
    RE_Glyph(font, "中文", &fromText);
    EXPECT_TRUE(SameRecord(fromText, Glyph(font, 0x4E2D)));
    RE_Glyph(font, "", &fromText);
    EXPECT_TRUE(SameRecord(fromText, replacement));
}

TEST_F(Fonts, PagesAreBuiltWhenFirstAskedFor)
{
    fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(FindImage("fonts/unifont_0_0_16.png"), nullptr);
    EXPECT_EQ(FindImage("fonts/unifont_78_0_16.png"), nullptr);
    const size_t images = imageList.size();
    (void)Glyph(font, 0x4E2D);
    EXPECT_NE(FindImage("fonts/unifont_78_0_16.png"), nullptr);
    // U+4E2D and U+4E00 both divide by 256 to 78, so the first adds one image and the second adds
    // none.
    EXPECT_EQ(imageList.size(), images + 1);
    (void)Glyph(font, 0x4E00);
    EXPECT_EQ(imageList.size(), images + 1) << "a page is built once";
}

TEST_F(Fonts, APageTextureIsThePillowCoveragePackedAtTheRecordsPlaces)
{
    fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 16);
    ASSERT_NE(font, nullptr);
    const image_t* image = FindImage("fonts/unifont_0_0_16.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(FindImage("fonts/unifont_0_1_16.png"), nullptr);
    EXPECT_EQ(image->filterType, FILTER_LINEAR);
    EXPECT_EQ(image->wrapType, (wrapType_t { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP }));
    const PageTexture page = ReadPageTexture(nullBackEnd, "fonts/unifont_0_0_16.png");
    ASSERT_EQ(page.width, 512);
    ASSERT_EQ(page.height, 256);

    // The whole texture: every glyph of the page where its record says, nothing elsewhere.
    std::vector<int> codePoints;
    // Starts at 1 because entry 0 holds the replacement, which is added below as U+FFFD.
    for (int codePoint = 1; codePoint < 256; ++codePoint)
        codePoints.push_back(codePoint);
    codePoints.push_back(0xFFFD);
    const std::map<int, PillowGlyph> pillow = PillowGlyphs(kUnifont, 16, codePoints);
    // White throughout with alpha 0. The glyph's shape lives in the alpha alone, so the colour has
    // to be 255 even between glyphs.
    std::vector<uint8_t> expected(size_t(page.width) * size_t(page.height) * 4, 255);
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = 0;
    for (int codePoint : codePoints) {
        const glyphInfo_t glyph = Glyph(font, codePoint);
        if (codePoint != 0xFFFD && SameRecord(glyph, Glyph(font, 0xFFFD)))
            continue; // no glyph of its own: control codes
        const PillowGlyph& reference = pillow.at(codePoint);
        ASSERT_EQ(glyph.pitch, reference.pitch) << codePoint;
        const int x = static_cast<int>(glyph.s * 512.0f + 0.5f);
        const int y = static_cast<int>(glyph.t * 256.0f + 0.5f);
        for (int row = 0; row < reference.height; ++row) {
            for (int column = 0; column < reference.pitch; ++column)
                expected[(size_t(y + row) * 512 + size_t(x + column)) * 4 + 3]
                    = reference.coverage[size_t(row) * size_t(reference.pitch) + size_t(column)];
        }
    }
    EXPECT_TRUE(page.rgba == expected);
}

TEST_F(Fonts, GreyCoverageIsScaledToThePagesBrightest)
{
    fontInfo_t* font = RE_RegisterFont("fonts/DejaVuSansMono.ttf", 16);
    ASSERT_NE(font, nullptr);
    // The height is rounded up: at a scale of 4, 75 means a line over 18.5 and at most 18.75
    // pixels high.
    EXPECT_EQ(font->height, 75);
    EXPECT_EQ(font->descender, -4 * 64);  // Pillow: descent 4
    EXPECT_EQ(Glyph(font, 'W').xSkip, 11);

    std::vector<int> codePoints;
    for (int codePoint = 0x500; codePoint < 0x600; ++codePoint) {
        // Handles are enough to tell them apart: a glyph of page 5 names that page's texture, the
        // replacement names one of page 0.
        if (Glyph(font, codePoint).glyph != Glyph(font, 0xFFFD).glyph)
            codePoints.push_back(codePoint);
    }
    ASSERT_FALSE(codePoints.empty());
    const PageTexture page = ReadPageTexture(nullBackEnd, "fonts/DejaVuSansMono_5_0_16.png");
    ASSERT_EQ(page.width, 512);
    ASSERT_EQ(page.height, 64);
    // U+FFFD was asked for many times above, yet page 255 does not exist, because the replacement
    // comes from page 0. U+FF01 is the first to need it.
    EXPECT_EQ(ReadPageTexture(nullBackEnd, "fonts/DejaVuSansMono_255_0_16.png").height, 0);
    (void)Glyph(font, 0xFF01);
    EXPECT_EQ(ReadPageTexture(nullBackEnd, "fonts/DejaVuSansMono_255_0_16.png").height, 32);

    const std::map<int, std::vector<uint8_t>> pillow = PillowCanvases(kDejaVuMono, 16, codePoints);
    // The builder scales coverage by the brightest level of the page, so the same maximum is
    // worked out from Pillow's canvases. With a brightest of 200, a level of 100 becomes 100 × 255
    // / 200 = 127.
    int brightest = 0;
    for (const auto& [codePoint, canvas] : pillow)
        brightest = std::max<int>(brightest, *std::max_element(canvas.begin(), canvas.end()));
    ASSERT_GT(brightest, 0);
    constexpr int kCanvas = 4 * 16 + 16;
    constexpr int kPen = 2 * 16 + 8;
    for (int codePoint : codePoints) {
        SCOPED_TRACE(codePoint);
        const glyphInfo_t glyph = Glyph(font, codePoint);
        // t is scaled from the 512 rows of the packing to the 64 of the texture.
        EXPECT_NEAR(glyph.t2 - glyph.t, float(glyph.height) / 64.0f, 1e-6f);
        const std::vector<uint8_t> alpha = AlphaOf(page, glyph);
        const std::vector<uint8_t>& canvas = pillow.at(codePoint);
        // The record places the bitmap's top row (top − 1 rows above the baseline's row) but
        // keeps no left bearing: the bitmap is matched at the nearest columns it fits.
        const int firstRow = kPen - glyph.top;
        // Above the largest possible difference of 255, so the first column tried replaces it.
        int best = 256;
        for (int firstColumn = kPen - 4; firstColumn <= kPen + 4; ++firstColumn) {
            int worst = 0;
            for (int row = 0; row < glyph.imageHeight; ++row) {
                for (int column = 0; column < glyph.imageWidth; ++column) {
                    const int reference = canvas[size_t(firstRow + row) * kCanvas + size_t(firstColumn + column)];
                    const int level = alpha[size_t(row) * size_t(glyph.imageWidth) + size_t(column)];
                    // The worst texel decides how good a column is, and the best of the nine
                    // columns is kept. The match must hold for the whole glyph at one position.
                    worst = std::max(worst, std::abs(level - reference * 255 / brightest));
                }
            }
            best = std::min(best, worst);
        }
        // One level of slack for rounding in the scaling.
        EXPECT_LE(best, 1);
    }
}

// At 128 points page 0 needs fourteen textures, numbered 0 to 13, and each is uploaded at the full
// 512 rows.
TEST_F(Fonts, APageThatOverflowsATextureContinuesInTheNext)
{
    fontInfo_t* font = RE_RegisterFont("fonts/unifont.ttf", 128);
    ASSERT_NE(font, nullptr);
    for (int image = 0; image < 14; ++image) {
        SCOPED_TRACE(image);
        const PageTexture page = ReadPageTexture(nullBackEnd, "fonts/unifont_0_" + std::to_string(image) + "_128.png");
        EXPECT_EQ(page.width, 512);
        EXPECT_EQ(page.height, 512);
    }
    EXPECT_EQ(FindImage("fonts/unifont_0_14_128.png"), nullptr);
    // Glyphs in order: 'A' lies in an earlier texture than 'z', each inside its texture.
    const glyphInfo_t a = Glyph(font, 'A');
    const glyphInfo_t z = Glyph(font, 'z');
    // "fonts/unifont_0_" is 16 characters, so the number starts there, and stoi stops at the
    // underscore before the size. A different font name or page would need another offset.
    const auto imageNumber = [](const glyphInfo_t& glyph) { return std::stoi(std::string(glyph.shaderName).substr(16)); };
    EXPECT_LT(imageNumber(a), imageNumber(z));
    for (const glyphInfo_t& glyph : { a, z }) {
        EXPECT_LE(glyph.s2, 510.0f / 512.0f);
        EXPECT_LE(glyph.t2, 510.0f / 512.0f);
    }
}

// The name and "_0_0_16.png" make 63 characters, but "_0_10_16.png" would make 64 and leave no
// room for a terminator in 64 bytes. The font still registers and gives no glyphs.
TEST_F(Fonts, ANameTooLongForItsTexturesGivesNoGlyphs)
{
    // 52 characters: "<name>_0_0_16.png" would fit, the page's later images might not.
    const std::string name = "fonts/" + std::string(46, 'a');
    FontFiles().files[name + ".ttf"] = FontFiles().files["fonts/unifont.ttf"];
    CaptureTarget capture;
    fontInfo_t* font = RE_RegisterFont((name + ".ttf").c_str(), 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Occurrences(capture.Text(), "RE_RegisterFont: the name of " + name + " is too long for its glyph textures"), 1)
        << capture.Text();
    EXPECT_EQ(Glyph(font, 'W').glyph, 0);
}

TEST_F(Fonts, GlyphsThatFitNoPageAreSkippedWithAWarning)
{
    ServeTestFonts();
    CaptureTarget capture;
    fontInfo_t* font = RE_RegisterFont("fonts/boxes.ttf", 16);
    ASSERT_NE(font, nullptr);
    // Page 0 is built during registration, so its warnings are complete here, before any glyph is
    // asked for.
    const std::string log = capture.Text();
    const glyphInfo_t replacement = Glyph(font, 0xFFFD);
    ASSERT_NE(replacement.glyph, 0);
    struct Case {
        int codePoint;
        int pitch;
        int height;
        const char* warning; // null when it fits
    };
    // The pairs sit on either side of the limits, 508 pixels wide and 509 high. The pitch is the
    // width rounded up to a multiple of 4, so 508 stays and 509 becomes 512, while the warning
    // gives the width before rounding.
    const Case cases[] = {
        { 'A', 508, 12, nullptr },
        { 'B', 512, 12, "glyph U+0042 of fonts/boxes is 509 × 12 pixels" },
        { 'C', 12, 509, nullptr },
        { 'D', 12, 510, "glyph U+0044 of fonts/boxes is 12 × 510 pixels" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.codePoint);
        const glyphInfo_t glyph = Glyph(font, row.codePoint);
        if (row.warning) {
            EXPECT_EQ(Occurrences(log, row.warning), 1) << log;
            EXPECT_TRUE(SameRecord(glyph, replacement));
            continue;
        }
        EXPECT_EQ(glyph.pitch, row.pitch);
        EXPECT_EQ(glyph.height, row.height);
        EXPECT_LE(glyph.s2, 510.0f / 512.0f);
        EXPECT_LE(glyph.t2, 510.0f / 512.0f);
    }
    // 12 and 509 rows make 521, more than the 512 of one texture.
    EXPECT_NE(std::string(Glyph(font, 'A').shaderName), std::string(Glyph(font, 'C').shaderName))
        << "the tall glyph needs a texture of its own";
}

} // namespace
