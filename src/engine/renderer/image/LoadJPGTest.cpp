/*
 * Checks LoadJPG against the djpeg program and the size rule IsValidJpegSize on its own. The
 * corpus test decodes the JPEG files of three game packages both ways and compares the texels. The
 * other tests make small files with Python, cjpeg, jpegtran and ImageMagick: one pair that must
 * decode alike, and several that must be refused. Refusals take two routes, a drop for a size over
 * the limit and a logged warning for errors that libjpeg raises, and both must leave pic[0] null.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/detail/JpegSize.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using ImageTest::Loaded;
using testing::HasSubstr;

class LoadJPGTest : public ImageTest::ImageReaderFixture {
protected:
    // The offset of the frame header's height field in a baseline file.
    static size_t FrameSizeOffset(const std::string& file)
    {
        // The height lies 5 bytes after the start of the ff c0 marker: 2 for the marker, 2 for the
        // segment length, 1 for the sample precision. The width follows it, both high byte first.
        // EXPECT is used because ASSERT needs a function that returns void.
        size_t marker = file.find("\xff\xc0");
        EXPECT_NE(marker, std::string::npos);
        return marker + 5;
    }
};

// Every JPEG of the game data decodes opaque to what djpeg gives for it.
TEST_F(LoadJPGTest, DecodesTheGameDataLikeDjpeg)
{
    struct Corpus {
        const char* pak;
        size_t files;
    };
    // Exact counts of .jpg and .jpeg files together, so that a listing that comes back short fails
    // instead of testing less.
    const Corpus corpora[] = {
        {ImageTest::kOpenArenaPaks[0], 66}, {ImageTest::kOpenArenaPaks[1], 111}, {ImageTest::kOpenArenaPaks[2], 1231}};
    // These show at the end that the corpus really covered greyscale and progressive files.
    bool sawGrey = false, sawProgressive = false;
    for (const Corpus& corpus : corpora) {
        SCOPED_TRACE(corpus.pak);
        std::vector<std::string> names = LoadGameData(corpus.pak, ".jpg");
        for (const std::string& name : LoadGameData(corpus.pak, ".jpeg"))
            names.push_back(name);
        ASSERT_EQ(names.size(), corpus.files);
        tree.MakeDir("work/corpus");
        // Files are numbered by their place in names, which keeps game paths and their directories
        // out of the shell command. The same index finds the djpeg output later.
        for (size_t i = 0; i < names.size(); ++i)
            WriteWork("corpus/" + std::to_string(i) + ".jpg", FS::PakPath::ReadFile(names[i]));
        // One shell run converts the whole package. Without the exit, the loop would report only
        // the status of its last file.
        Shell("cd corpus && for f in *.jpg; do djpeg -outfile \"$f.pnm\" \"$f\" || exit 1; done");
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            int width = 0, height = 0;
            std::string pnm = ReadWork("corpus/" + std::to_string(i) + ".jpg.pnm");
            std::string expected = ImageTest::NetpbmRgba(pnm, &width, &height);
            ASSERT_FALSE(expected.empty());
            // P5 marks the greyscale format that djpeg writes for a grey JPEG. LoadJPG must still
            // give RGB for it.
            sawGrey |= pnm.starts_with("P5");
            // ff c2 is the progressive frame marker. Only this one file is searched for it.
            if (names[i] == "textures/gothic_floor/largerblock3b3dim.jpg")
                sawProgressive = ReadWork("corpus/" + std::to_string(i) + ".jpg").find("\xff\xc2") != std::string::npos;
            Loaded image;
            // The alpha byte 77 must not appear in the result: DecodeJPG ignores it and writes
            // 255.
            Read(LoadJPG, names[i], image, 77);
            ASSERT_NE(image.pic[0], nullptr);
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            EXPECT_TRUE(image.Rgba() == expected);
        }
    }
    EXPECT_TRUE(sawGrey);
    EXPECT_TRUE(sawProgressive);
}

// jpegtran rearranges the stored coefficients without loss, so both files must decode to identical
// texels, not just similar ones.
TEST_F(LoadJPGTest, ProgressiveEqualsBaseline)
{
    // The fixed seed makes the noise repeatable. 40 × 24 isn't a multiple of 16 either way, so the
    // edges hold partly used blocks.
    Python("from PIL import Image\n"
           "import random\n"
           "random.seed(3)\n"
           "image = Image.new('RGB', (40, 24))\n"
           "image.putdata([(random.randrange(256), x * 6, y * 10) for y in range(24) for x in range(40)])\n"
           "image.save('source.ppm')\n");
    Shell("cjpeg -quality 85 -outfile baseline.jpg source.ppm");
    Shell("jpegtran -progressive -outfile progressive.jpg baseline.jpg");
    // Without this check, a baseline copy would make the comparison pass without testing
    // progressive decoding.
    ASSERT_NE(ReadWork("progressive.jpg").find("\xff\xc2"), std::string::npos);
    LoadPackage("twins", {{"baseline.jpg", "baseline.jpg"}, {"progressive.jpg", "progressive.jpg"}});
    Loaded baseline, progressive;
    Read(LoadJPG, "baseline.jpg", baseline);
    Read(LoadJPG, "progressive.jpg", progressive);
    ASSERT_NE(baseline.pic[0], nullptr);
    EXPECT_EQ(progressive.width, 40);
    EXPECT_EQ(progressive.height, 24);
    EXPECT_TRUE(progressive.Rgba() == baseline.Rgba());
}

TEST(JpegSizeTest, Limits)
{
    struct Case {
        uint32_t width, height;
        int components;
        bool valid;
    };
    // The texel count must stay below 0x20000000: 32767 × 16384 is 536854528, just under
    // 536870912. Only three components pass, so grey and four-channel output are refused.
    const Case cases[] = {
        {32767, 16384, 3, true},
        {32768, 16384, 3, false}, // 0x20000000 texels
        {0, 16, 3, false},
        {16, 0, 3, false},
        {65535, 65535, 3, false}, // × 4 beyond 32 bits
        {16, 16, 1, false},
        {16, 16, 4, false},
        {1, 1, 3, true},
    };
    for (const Case& row : cases)
        EXPECT_EQ(IsValidJpegSize(row.width, row.height, row.components), row.valid) << row.width << "x" << row.height;
}

// A size beyond the limit drops; data libjpeg refuses (CMYK, not JPEG, cut) warns with the
// library's message and gives no pixels, and the next image still decodes.
TEST_F(LoadJPGTest, RefusedFiles)
{
    Python("from PIL import Image\n"
           "import os\n"
           "Image.new('RGB', (16, 8), (200, 100, 50)).save('small.ppm')\n"
           "open('random.jpg', 'wb').write(os.urandom(500))\n");
    Shell("cjpeg -outfile small.jpg small.ppm");
    Shell(std::string(ImageTest::kConvert) + " small.ppm -colorspace CMYK cmyk.jpg");
    // Had the converter written RGB, the file would decode and the refusal below would test
    // nothing.
    Python("from PIL import Image\nassert Image.open('cmyk.jpg').mode == 'CMYK'\n");
    std::string small = ReadWork("small.jpg");
    // The header now claims a height of 0x4000 and a width of 0x8000, 16384 × 32768 texels,
    // exactly the first count refused. The explicit length keeps the zero bytes in the string.
    Patch("small.jpg", "huge.jpg", FrameSizeOffset(small), std::string("\x40\x00\x80\x00", 4));
    WriteWork("cut.jpg", small.substr(0, 200));
    LoadPackage("refused",
        {{"small.jpg", "small.jpg"}, {"huge.jpg", "huge.jpg"}, {"cmyk.jpg", "cmyk.jpg"}, {"random.jpg", "random.jpg"},
            {"cut.jpg", "cut.jpg"}});

    Loaded huge;
    std::string drop;
    Read(LoadJPG, "huge.jpg", huge, 255, &drop);
    EXPECT_EQ(drop, "JPG image 'huge.jpg' has an invalid format: 32768x16384*4=2147483648, components: 3");
    EXPECT_EQ(huge.pic[0], nullptr);

    struct Case {
        const char* file;
        const char* message;
    };
    // Only the start of each message is given: the bytes that libjpeg quotes from random.jpg
    // differ in each run.
    const Case cases[] = {
        {"cmyk.jpg", "JPG image 'cmyk.jpg' could not be decoded: Unsupported color conversion request"},
        {"random.jpg", "JPG image 'random.jpg' could not be decoded: Not a JPEG file: starts with"},
        {"cut.jpg", "JPG image 'cut.jpg' could not be decoded: "},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        Loaded image;
        Read(LoadJPG, row.file, image);
        EXPECT_THAT(image.log, HasSubstr(row.message));
        EXPECT_EQ(image.pic[0], nullptr);
        // A good image straight after each refusal shows that the jump out of libjpeg leaves
        // nothing behind that disturbs the next decode.
        Loaded next;
        Read(LoadJPG, "small.jpg", next);
        ASSERT_NE(next.pic[0], nullptr);
        // The flat colour 200, 100, 50 comes back exactly, with alpha 255.
        EXPECT_EQ(next.Texels(0, 4), std::string("\xc8\x64\x32\xff", 4));
    }
}

} // namespace
