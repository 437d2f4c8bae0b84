/*
 * Checks which file the image search picks, using small real files packed into packages. The
 * fixture makes the files once per test, and each case loads its own packages, requests a name and
 * compares the width read. Since each good format file has its own width, the width alone
 * identifies the winner. Log text is captured during the load, so refusals can be checked too.
 */
#include "engine/renderer/image/ImageLoad.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using ImageTest::Loaded;
using testing::HasSubstr;

// One small file per format, each of its own width, so that the width tells which was read.
class FormatSearch : public ImageTest::ImageReaderFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the helpers below depend on what it prepares.
        ImageReaderFixture::SetUp();
        Python("from PIL import Image\n"
               "def image(size):\n"
               "    return Image.new('RGBA', (size, size), (10, 20, 30, 255))\n"
               "image(2).save('w.webp', lossless=True)\n"
               "image(3).save('p.png')\n"
               "image(4).convert('RGB').save('t.tga')\n"
               "image(5).convert('RGB').save('j.jpg')\n"
               "image(6).convert('RGB').save('e.jpg')\n"
               "image(16).save('k.png')\n"
               "open('c.crn', 'wb').write(b'not a crunch file')\n"
               "open('bad.jpg', 'wb').write(bytes(range(64)))\n");
        // A fatal assertion inside a helper only leaves that helper, so the failure has to be
        // tested here before going on.
        if (HasFatalFailure())
            return;
        Shell(std::string(ImageTest::kConvert) + " -size 8x8 xc:red -alpha on -define dds:compression=none d.dds");
        Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR
            "/src/engine/renderer/testdata/make_ktx.py k.ktx k.png");
    }

    // Loads a name as the first token of text; the pixels are freed with the result.
    static void LoadImage(const char* text, Loaded& result)
    {
        CaptureTarget capture;
        // The parser moves the local copy of the pointer, so the caller's text pointer is
        // unchanged.
        R_LoadImage(&text, result.pic.data(), &result.width, &result.height, &result.layers, &result.mips,
            &result.parameters);
        result.log = capture.Text();
    }
};

// Package path and the work file it holds.
using Members = std::vector<std::pair<std::string, std::string>>;

// Each row pins one rule of the search. Where a better-placed file and a worse-placed one are both
// packaged, the expected width shows which was read: in the third case the jpg gives 5, where the
// png of the later package would give 3.
TEST_F(FormatSearch, ChoosesTheFileByPackageOrderThenFormatOrder)
{
    struct Case {
        const char* label;
        std::vector<Members> packages;  // in load order
        const char* request;
        int width;  // of the file read; 0 for none
        const char* logged = "";
    };
    // With its extension the request is 67 characters long. The cut to 63 leaves exactly the base
    // name without an extension, so the png is found by the plain search. Both strings must
    // outlive the table, which keeps a pointer from c_str().
    const std::string longBase(63, 'x');
    const std::string longRequest = longBase + ".tga";
    const Case kCases[] = {
        { "another format than asked", { { { "a.webp", "w.webp" } } }, "a.tga", 2 },
        { "png before jpg in one package", { { { "a.jpg", "j.jpg" }, { "a.png", "p.png" } } }, "a", 3 },
        { "jpg of an earlier package", { { { "a.jpg", "j.jpg" } }, { { "a.png", "p.png" } } }, "a", 5 },
        { "jpeg row", { { { "a.jpeg", "e.jpg" }, { "a.dds", "d.dds" } } }, "a", 6 },
        { "dds folder alone", { { { "dds/a.dds", "d.dds" } } }, "a", 8 },
        { "tga of a later package beats the dds folder", { { { "dds/a.dds", "d.dds" } }, { { "a.tga", "t.tga" } } },
            "a", 4 },
        { "ktx beats the dds folder", { { { "dds/a.dds", "d.dds" }, { "a.ktx", "k.ktx" } } }, "a", 16 },
        // Read from its own path and refused: the search does not go back to the dds folder.
        { "crn beats the dds folder", { { { "dds/a.dds", "d.dds" }, { "a.crn", "c.crn" } } }, "a", 0,
            "CRN image 'a.crn' has an invalid header" },
        { "explicit extension honoured", { { { "a.png", "p.png" }, { "a.jpg", "j.jpg" } } }, "a.jpg", 5 },
        { "explicit extension in upper case", { { { "a.png", "p.png" }, { "a.jpg", "j.jpg" } } }, "a.JPG", 5 },
        { "explicit extension missing", { { { "a.tga", "t.tga" } } }, "a.png", 4 },
        { "explicit file gives no pixels", { { { "a.jpg", "bad.jpg" }, { "a.tga", "t.tga" } } }, "a.jpg", 4,
            "JPG image 'a.jpg'" },
        { "extension of no format", { { { "a.png", "p.png" } } }, "a.bmp", 3 },
        { "extension searched first", { { { "a.bmp.png", "p.png" }, { "a.tga", "t.tga" } } }, "a.bmp", 3 },
        // Without an extension nothing is cut off for a second search.
        { "dot before the last slash", { { { "tex.tga", "t.tga" } } }, "tex.d/a", 0 },
        { "dot in a folder", { { { "tex.d/a.png", "p.png" } } }, "tex.d/a", 3 },
        { "name ending in a dot", { { { "a.png", "p.png" } } }, "a.", 0 },
        { "first token only", { { { "a.png", "p.png" } } }, "a b.tga", 3 },
        // Characters that end a script word are part of a file name.
        { "plus in a name", { { { "t/+0a.png", "p.png" } } }, "t/+0a.png", 3 },
        { "leading digit", { { { "2a.png", "p.png" } } }, "2a", 3 },
        { "cut to 63 characters", { { { longBase + ".png", "p.png" } } }, longRequest.c_str(), 3 },
        { "nothing packaged", { { { "b.png", "p.png" } } }, "a", 0 },
    };
    // Counts on across the cases, so no two packages share a name.
    int serial = 0;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.label);
        // Packages of the previous case would otherwise still take part in the search.
        FS::PakPath::ClearPaks();
        for (const Members& members : row.packages)
            LoadPackage("search" + std::to_string(serial++), members);
        Loaded image;
        LoadImage(row.request, image);
        EXPECT_EQ(image.width, row.width);
        // Width 0 stands for nothing loaded, so pixels must be present exactly when a width is
        // expected.
        EXPECT_EQ(image.pic[0] != nullptr, row.width != 0);
        // An empty expectation matches any log, so rows without a message do not check for
        // silence.
        EXPECT_THAT(image.log, HasSubstr(row.logged));
    }
}

// Asks the search directly, without decoding. For "a" the tga of the first package beats the webp
// of the second, although webp has the lower row, and the dds folder does not count. For "b" only
// the folder file exists, which gives row 5 with its prefix.
TEST_F(FormatSearch, FindsTheFormatAndFolderOfABaseName)
{
    LoadPackage("first", { { "a.tga", "t.tga" }, { "dds/b.dds", "d.dds" } });
    LoadPackage("second", { { "a.webp", "w.webp" }, { "dds/a.dds", "d.dds" } });
    struct Case {
        const char* base;
        int row;
        const char* prefix;
    };
    const Case kCases[] = { { "a", 2, "" }, { "b", 5, "dds/" }, { "c", -1, "" } };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.base);
        // A value the search never produces, so the "c" case proves that the prefix is written
        // even when nothing is found.
        const char* prefix = "unset";
        EXPECT_EQ(R_FindImageFormat(row.base, &prefix), row.row);
        EXPECT_STREQ(prefix, row.prefix);
    }
    EXPECT_STREQ(R_ImageFormat(2).extension, "tga");
}

TEST_F(FormatSearch, AnEmptyTokenWarns)
{
    // The last text has its word on the second line: the name must stand on the first line, so
    // this counts as empty too.
    for (const char* text : { "", "   ", "\n a" }) {
        SCOPED_TRACE(testing::PrintToString(text));
        Loaded image;
        LoadImage(text, image);
        EXPECT_EQ(image.pic[0], nullptr);
        EXPECT_THAT(image.log, HasSubstr("NULL parameter for R_LoadImage"));
    }
}

} // namespace
