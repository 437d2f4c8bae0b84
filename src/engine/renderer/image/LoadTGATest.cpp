#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using ImageTest::Loaded;
using testing::HasSubstr;

class LoadTGATest : public ImageTest::ImageReaderFixture { };

// Every TGA of the game data decodes to its header's size; one uncompressed 24-bit file and
// one run-length file of each package equal ImageMagick's decoding of them.
TEST_F(LoadTGATest, DecodesTheGameDataCorpus)
{
    struct Corpus {
        const char* pak;
        int files;
        int runLength;
    };
    const Corpus corpora[] = {{ImageTest::kOpenArenaPaks[0], 267, 31}, {ImageTest::kOpenArenaPaks[1], 224, 49},
        {ImageTest::kOpenArenaPaks[2], 417, 37}};
    for (const Corpus& corpus : corpora) {
        SCOPED_TRACE(corpus.pak);
        std::vector<std::string> names = LoadGameData(corpus.pak, ".tga");
        int files = 0, runLength = 0;
        bool comparedPlain = false, comparedRunLength = false;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            std::string file = FS::PakPath::ReadFile(name);
            ASSERT_GE(file.size(), 18u);
            int headerWidth = uint8_t(file[12]) | uint8_t(file[13]) << 8;
            int headerHeight = uint8_t(file[14]) | uint8_t(file[15]) << 8;
            bool isRunLength = file[2] == 10;
            Loaded image;
            Read(LoadTGA, name, image);
            ASSERT_NE(image.pic[0], nullptr);
            EXPECT_EQ(image.width, headerWidth);
            EXPECT_EQ(image.height, headerHeight);
            ++files;
            runLength += isRunLength;
            bool compare = isRunLength ? !comparedRunLength : (file[16] == 24 && !comparedPlain);
            if (!compare)
                continue;
            (isRunLength ? comparedRunLength : comparedPlain) = true;
            WriteWork("sample.tga", file);
            EXPECT_TRUE(image.Rgba() == ConvertRgba("sample.tga"));
        }
        EXPECT_EQ(files, corpus.files);
        EXPECT_EQ(runLength, corpus.runLength);
        EXPECT_TRUE(comparedPlain && comparedRunLength);
    }
}

// Formats without alpha take the alpha byte; 32-bit texels keep theirs. A top-down file equals
// its bottom-up twin, compressed or not.
TEST_F(LoadTGATest, AlphaAndRowOrder)
{
    Python("from PIL import Image\n"
           "rgba = Image.new('RGBA', (7, 5))\n"
           "rgba.putdata([(x * 30, y * 50, x * y, 10 + x + 7 * y) for y in range(5) for x in range(7)])\n"
           "rgba.save('up.tga', compression='tga_rle', orientation=-1)\n"
           "rgba.save('down.tga', compression='tga_rle', orientation=1)\n"
           "rgba.save('down_plain.tga', orientation=1)\n"
           "rgba.save('rgba.png')\n"
           "rgba.convert('RGB').save('rgb.tga')\n"
           "rgba.convert('RGB').save('rgb.png')\n"
           "rgba.convert('L').save('grey.tga')\n"
           "rgba.convert('L').save('grey.png')\n");
    LoadPackage("alpha",
        {{"up.tga", "up.tga"}, {"down.tga", "down.tga"}, {"down_plain.tga", "down_plain.tga"}, {"rgb.tga", "rgb.tga"},
            {"grey.tga", "grey.tga"}});
    std::string rgba = ConvertRgba("rgba.png");
    // ImageMagick gives opaque texels for the formats without alpha: put the alpha byte in.
    using ImageTest::WithAlpha;
    struct Case {
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"up.tga", rgba},
        {"down.tga", rgba},
        {"down_plain.tga", rgba},
        {"rgb.tga", WithAlpha(ConvertRgba("rgb.png"), 77)},
        {"grey.tga", WithAlpha(ConvertRgba("grey.png"), 77)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        Loaded image;
        Read(LoadTGA, row.path, image, 77);
        ASSERT_EQ(image.width, 7);
        ASSERT_EQ(image.height, 5);
        EXPECT_TRUE(image.Rgba() == row.expected);
        EXPECT_EQ(image.layers, 0);
        EXPECT_EQ(image.mips, 0);
    }
}

std::string Header(int type, int width, int height, int pixelSize, int attributes = 0)
{
    std::string header(18, '\0');
    header[2] = char(type);
    header[12] = char(width);
    header[13] = char(width >> 8);
    header[14] = char(height);
    header[15] = char(height >> 8);
    header[16] = char(pixelSize);
    header[17] = char(attributes);
    return header;
}

// A run that reaches past the end of the bottom row goes on at the start of the row above.
TEST_F(LoadTGATest, RunCrossesTheEndOfARow)
{
    // 3 × 2, bottom row first: a run of four red texels, then green and blue given raw.
    std::string file
        = Header(10, 3, 2, 24) + std::string("\x83\x00\x00\xff", 4) + std::string("\x01\x00\xff\x00\xff\x00\x00", 7);
    WriteWork("run.tga", file);
    LoadPackage("run", {{"run.tga", "run.tga"}});
    Loaded image;
    Read(LoadTGA, "run.tga", image);
    std::string red("\xff\x00\x00\xff", 4), green("\x00\xff\x00\xff", 4), blue("\x00\x00\xff\xff", 4);
    EXPECT_TRUE(image.Rgba() == red + green + blue + red + red + red);
}

// Each refusal drops with its message and leaves no pixels.
TEST_F(LoadTGATest, RefusalsDrop)
{
    Python("from PIL import Image\n"
           "image = Image.new('RGB', (4, 4), (1, 2, 3))\n"
           "image.save('rgb.tga')\n"
           "image.convert('L').save('grey.tga')\n"
           "image.convert('P').save('palette.tga')\n");
    Patch("rgb.tga", "colormap.tga", 1, "\x01");
    Patch("rgb.tga", "sixteen.tga", 16, "\x10");
    Patch("grey.tga", "grey16.tga", 16, "\x10");
    Patch("rgb.tga", "nowidth.tga", 12, std::string(2, '\0'));
    Patch("rgb.tga", "idpast.tga", 0, "\xff");
    WriteWork("short.tga", ReadWork("rgb.tga").substr(0, 18 + 4 * 4 * 3 - 1));
    // One raw packet of all 16 texels, cut 8 bytes short.
    WriteWork("shortrle.tga", Header(10, 4, 4, 24) + "\x0f" + std::string(40, '\x05'));
    WriteWork("header.tga", ReadWork("rgb.tga").substr(0, 10));
    // 40000 × 40000 texels promised by a few bytes: refused before anything is allocated.
    WriteWork("huge.tga", Header(10, 40000, 40000, 32) + std::string(64, '\xff'));
    ExpectRefusals(LoadTGA, Refusal::Drop,
        {
            {"palette.tga",
                "TGA image 'palette.tga' has unsupported image type (1). Only type 2 (uncompressed RGB), 3 (gray), and "
                "10 "
                "(compressed RGB) TGA images supported"},
            {"colormap.tga", "TGA image 'colormap.tga' has color map and not supported"},
            {"sixteen.tga",
                "TGA image 'sixteen.tga' has unsupported pixel size (16). Only 32 or 24 bit images supported (except "
                "gray "
                "ones)"},
            {"grey16.tga", "TGA image 'grey16.tga' has illegal pixel_size (16)"},
            {"nowidth.tga", "TGA image 'nowidth.tga' has an invalid image size"},
            {"idpast.tga", "TGA image 'idpast.tga' has an invalid image size"},
            {"short.tga", "TGA image 'short.tga' has an invalid image size"},
            {"shortrle.tga", "TGA image 'shortrle.tga' has an invalid image size"},
            {"header.tga", "TGA image 'header.tga' has an invalid image size"},
            {"huge.tga", "TGA image 'huge.tga' has an invalid image size"},
        });
}

// A missing file gives no pixels and no message.
TEST_F(LoadTGATest, MissingFileIsQuiet)
{
    Loaded image;
    Read(LoadTGA, "nothing.tga", image);
    EXPECT_EQ(image.pic[0], nullptr);
    EXPECT_EQ(image.log, "");
}

} // namespace
