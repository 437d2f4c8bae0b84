/*
 * Runs the listImages command on two kinds of image table and compares the text it logs. One suite
 * fills the global imageList with six made-up images whose columns and totals can be worked out by
 * hand; the other starts a renderer and checks the images created by that start. Both pass the
 * arguments through the global Cmd::legacyArgs, which must be set before R_ImageList_f runs, and
 * read the output from a CaptureTarget. These globals outlive a test, so each suite empties what
 * it has set.
 */
#include "engine/renderer/image/ListImages.h"

#include <deque>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/StartedRenderer.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// wrapT stands before wrapS, as in the printed columns, while image.wrapType takes S first. Rows
// such as _a, with repeat for T and clamp for S, would show a swap.
struct Record {
    const char* name;
    uint32_t type;
    int width;
    int height;
    int layers;
    int filter;
    uint32_t format;
    int wrapT;
    int wrapS;
};

class ListImages : public Renderer::Test::ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        // Anything the base fixture left in the list would shift the numbering, which the tests
        // expect to start at 0 with _a, and would add to the totals.
        imageList.clear();
        // The odd row has a type, a format and a T wrap mode that the listing cannot name, and
        // _dxt has such an S wrap mode, so both fallbacks are reached. Big is the one name with a
        // capital letter, for the check of letter case.
        const Record kRecords[] = {
            { "_a", GL_TEXTURE_2D, 1024, 512, 1, FILTER_DEFAULT, GL_RGBA16F, WRAP_REPEAT, WRAP_CLAMP },
            { "models/b", GL_TEXTURE_3D, 16, 16, 4, FILTER_LINEAR, GL_RGB8, WRAP_EDGE_CLAMP, WRAP_ONE_CLAMP },
            { "_cube", GL_TEXTURE_CUBE_MAP, 32, 32, 6, FILTER_DEFAULT, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, WRAP_ZERO_CLAMP,
                WRAP_ALPHA_ZERO_CLAMP },
            { "odd", GL_TEXTURE_1D, 5, 3, 1, FILTER_NEAREST, GL_R8, 9, WRAP_REPEAT },
            { "_dxt", GL_TEXTURE_2D, 5, 3, 1, FILTER_DEFAULT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, WRAP_REPEAT, 9 },
            { "Big", GL_TEXTURE_2D, 700, 700, 1, FILTER_DEFAULT, GL_RGB8, WRAP_CLAMP, WRAP_CLAMP },
        };
        for (const Record& record : kRecords) {
            image_t& image = m_records.emplace_back();
            Zk_strncpyz(image.name, record.name, sizeof(image.name));
            image.type = record.type;
            image.uploadWidth = static_cast<uint16_t>(record.width);
            image.uploadHeight = static_cast<uint16_t>(record.height);
            image.numLayers = static_cast<int16_t>(record.layers);
            image.filterType = record.filter;
            image.internalFormat = record.format;
            image.wrapType = { record.wrapS, record.wrapT };
        }
        // The list receives bare pointers in the order of kRecords, and that order gives the
        // numbers in the first column.
        for (image_t& image : m_records)
            imageList.push_back(&image);
    }
    void TearDown() override
    {
        // The pointers must leave the global list before m_records is destroyed with the fixture.
        imageList.clear();
        Cmd::legacyArgs.clear();
        ImageTableFixture::TearDown();
    }

    // Runs the command with the given arguments, the command name first as args[0], and returns
    // everything logged meanwhile, debug lines included. The arguments stay set until the next
    // call or TearDown.
    static std::string List(std::vector<std::string> args)
    {
        Cmd::legacyArgs = std::move(args);
        CaptureTarget capture;
        R_ImageList_f();
        return capture.Text();
    }

    // Stable addresses: the list points into it.
    std::deque<image_t> m_records;
};

const std::string kHeading = "num   width height layers mm  type format   wrap.t   wrap.s   name";

TEST_F(ListImages, ListsEveryImageWithItsColumnsAndTotals)
{
    const std::string dashes(kHeading.size(), '-');
    // Values without a name are printed as numbers: type 3552 becomes 0x DE0, format 33321 becomes
    // 0x8229 and wrap mode 9 keeps the t. or s. prefix. The mm column says yes for FILTER_DEFAULT
    // and no for the linear and nearest filters.
    const std::string expected = kHeading + "\n" + dashes + "\n"
        + "0      1024    512      1 yes 2D   RGBA16F  t.rept   s.clmp   _a\n"
        + "1        16     16      4 no  3D   RGB8     t.eclmp  s.1clmp  models/b\n"
        + "2        32     32      6 yes CUBE DXT1     t.0clmp  s.a0clmp _cube\n"
        + "3         5      3      1 no  0x DE0 0x8229   t.   9   s.rept   odd\n"
        + "4         5      3      1 yes 2D   DXT5     t.rept   s.   9   _dxt\n"
        + "5       700    700      1 yes 2D   RGB8     t.clmp   s.clmp   Big\n"
        + dashes + "\n"
        // 524288 + 1024 + 6144 + 15 + 15 + 490000 texels. Bytes: 4194304 + 3072 + 8 × 6 × 8 × 8
        // + 15 × 4 + 8 × 2 × 1 + 1470000 = 5670524, that is 5 MB and 40.78 hundredths.
        + "1021486 total texels (not including mipmaps)\n"
        + "5.40 MB total image memory (estimated)\n"
        + "6 total images\n"
        + dashes + "\n";
    std::string log = List({ "listImages" });
    // The table is compared exactly, so the lines about undocumented values have to be taken out
    // first; they are then looked for in the unfiltered log.
    const std::string listing = Renderer::Test::WithoutDebugLines(log);
    EXPECT_EQ(listing, expected);
    EXPECT_THAT(log, HasSubstr("Undocumented image type 3552 (DE0) for image odd\n"));
    EXPECT_THAT(log, HasSubstr("Undocumented image format 33321 (8229) for image odd\n"));
    EXPECT_THAT(log, HasSubstr("Undocumented wrapType.t 9 for image odd\n"));
    EXPECT_THAT(log, HasSubstr("Undocumented wrapType.s 9 for image _dxt\n"));
}

TEST_F(ListImages, APatternHidesImagesButNotFromTheNumberingOrTheCount)
{
    std::string log = List({ "listImages", "_*" });
    // The leading newline ties the number to the start of a row. The pattern leaves _a, _cube and
    // _dxt, which keep their places 0, 2 and 4 instead of becoming 0, 1 and 2.
    EXPECT_THAT(log, HasSubstr("\n0      1024 "));
    EXPECT_THAT(log, HasSubstr("\n2        32 "));
    EXPECT_THAT(log, HasSubstr("\n4         5 "));
    EXPECT_THAT(log, Not(HasSubstr("models/b")));
    EXPECT_THAT(log, Not(HasSubstr("Big")));
    // The texels of the listed images alone; the count of every image.
    EXPECT_THAT(log, HasSubstr("\n530447 total texels (not including mipmaps)\n"));
    EXPECT_THAT(log, HasSubstr("\n6 total images\n"));

    // Letter case counts.
    log = List({ "listImages", "big" });
    // A pattern that matches nothing still prints the totals, with 0 texels.
    EXPECT_THAT(log, Not(HasSubstr("Big\n")));
    EXPECT_THAT(log, HasSubstr("\n0 total texels (not including mipmaps)\n"));
    log = List({ "listImages", "Big" });
    EXPECT_THAT(log, HasSubstr(" Big\n"));
}

// One row of the listing after a start: its name and format columns.
struct Row {
    std::string name;
    std::string format;
    bool operator==(const Row&) const = default;
};
// GoogleTest finds this overload through the type's namespace and uses it to print rows when the
// comparison of the two vectors fails.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name << " " << row.format;
}

// A renderer started with the default settings under the test command's 1280 × 1024 display.
class ListImagesAfterStart : public Renderer::Test::StartedRenderer {};

TEST_F(ListImagesAfterStart, ListsTheBuiltInImagesInTheirOrderWithTheirTotals)
{
    // Images with texels are RGB8 unless some alpha is below 255; the targets have the formats
    // of their uses, and a target without a format of its own is RGBA8.
    std::vector<Row> rows = { { "_default", "RGBA8" }, { "_white", "RGB8" }, { "_black", "RGBA8" }, { "_red", "RGB8" },
        { "_green", "RGB8" }, { "_blue", "RGB8" }, { "_flat", "RGB8" } };
    // All 32 images share one name, so the comparison relies on their number and place, not on
    // distinct names.
    rows.insert(rows.end(), 32, { "_cinematic", "RGB8" });
    const Row kRest[] = { { "_quadratic", "RGBA8" }, { "_randomNormals", "RGB8" }, { "_fog", "RGBA8" },
        { "_noFalloff", "RGB8" }, { "_currentRender[0]", "RGBA16" }, { "_currentRender[1]", "RGBA16" },
        { "_currentDepth", "D24S8" }, { "_depthtile1Render", "RGBA32F" }, { "_depthtile2Render", "RGBA32F" },
        { "_lighttileRender", "RGBA32UI" }, { "_portalRender", "RGBA8" }, { "_blackCube", "RGB8" },
        { "_whiteCube", "RGB8" }, { "_colorGrade", "RGB8" } };
    rows.insert(rows.end(), std::begin(kRest), std::end(kRest));
    // Guards the table itself: 7 + 32 + 14 rows, the same 53 that the last total must report.
    ASSERT_EQ(rows.size(), 53u);

    Cmd::legacyArgs = { "listImages" };
    CaptureTarget capture;
    R_ImageList_f();
    Cmd::legacyArgs.clear();
    const std::string listing = Renderer::Test::WithoutDebugLines(capture.Text());
    std::vector<Row> listed;
    // The two nested searches skip the heading and the dashes below it, so reading starts at the
    // first image.
    for (size_t at = listing.find('\n', listing.find('\n') + 1) + 1; at < listing.size();) {
        const size_t end = listing.find('\n', at);
        std::istringstream line(listing.substr(at, end - at));
        at = end + 1;
        // Splitting at white space works because each value here is a single word. A type printed
        // as 0x DE0 or a wrap mode printed as t.   9 would add a cell and fail the check for ten.
        std::vector<std::string> cells { std::istream_iterator<std::string>(line), std::istream_iterator<std::string>() };
        // The dashes after the last image end the rows; the totals below them are checked as text.
        if (cells.empty() || cells[0].starts_with("---"))
            break;
        ASSERT_EQ(cells.size(), 10u) << line.str();
        listed.push_back({ cells[9], cells[6] });
    }
    // Compares order as well as content. In the memory total further down, 31.927 MB is expected
    // as 31.92, so the hundredths are cut off and not rounded.
    EXPECT_EQ(listed, rows);
    // 4 × 1310720 window-sized texels, 107520 of the light tiles and 86496 of the images with
    // texels.
    EXPECT_THAT(listing, HasSubstr("\n5436896 total texels (not including mipmaps)\n"));
    // Window-sized: two RGBA16, one D24S8 and one RGBA8, 31457280 bytes; the tiles 1720320 at
    // 16 bytes a texel; the images with texels 300512 (RGB8 at 3 bytes, RGBA8 at 4). 33478112
    // bytes are 31 MB and 92.7 hundredths.
    EXPECT_THAT(listing, HasSubstr("\n31.92 MB total image memory (estimated)\n"));
    EXPECT_THAT(listing, HasSubstr("\n53 total images\n"));
}

} // namespace
