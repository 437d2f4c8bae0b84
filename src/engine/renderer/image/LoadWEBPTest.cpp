/*
 * Checks LoadWEBP against the command-line WebP tools. SetUp draws a source image and encodes it
 * three ways; the tests then compare the loader's texels with dwebp's output, or feed it shortened
 * files and expect a warning.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"

namespace {

using ImageTest::Loaded;
using testing::HasSubstr;

class LoadWEBPTest : public ImageTest::ImageReaderFixture {
protected:
    void SetUp() override
    {
        ImageReaderFixture::SetUp();
        // The seed is fixed so each run encodes the same image. The left half is opaque; on the
        // right alpha is y * 12, from 0 in the top row to 228 in the last.
        Python("from PIL import Image\n"
               "import random\n"
               "random.seed(9)\n"
               "image = Image.new('RGBA', (30, 20))\n"
               "image.putdata([(x * 8, y * 12, random.randrange(256), 255 if x < 15 else y * 12)\n"
               "               for y in range(20) for x in range(30)])\n"
               "image.save('source.png')\n"
               "image.convert('RGB').save('opaque.png')\n");
        // A fatal failure inside Python leaves only that helper, so without this check cwebp would
        // run on missing files.
        if (HasFatalFailure())
            return;
        Shell("cwebp -quiet -q 80 source.png -o lossy.webp");
        Shell("cwebp -quiet -lossless -exact source.png -o lossless.webp");
        Shell("cwebp -quiet -q 80 opaque.png -o opaque.webp");
    }
};

// Lossy and lossless files decode like dwebp, alpha from the file whatever the alpha byte.
TEST_F(LoadWEBPTest, DecodesLikeDwebp)
{
    const char* files[] = {"lossy.webp", "lossless.webp", "opaque.webp"};
    std::vector<std::pair<std::string, std::string>> members;
    for (const char* file : files) {
        Shell(std::string("dwebp -quiet ") + file + " -pam -o " + file + ".pam");
        members.emplace_back(file, file);
    }
    LoadPackage("webp", members);
    for (const char* file : files) {
        SCOPED_TRACE(file);
        std::string expected = ImageTest::NetpbmRgba(ReadWork(std::string(file) + ".pam"));
        ASSERT_EQ(expected.size(), 30u * 20 * 4);
        Loaded image;
        // The alpha byte 77 would show up in opaque.webp, whose expected alpha is 255, if the
        // loader used it.
        Read(LoadWEBP, file, image, 77);
        ASSERT_NE(image.pic[0], nullptr);
        EXPECT_EQ(image.width, 30);
        EXPECT_EQ(image.height, 20);
        EXPECT_TRUE(image.Rgba() == expected);
    }
    // The lossless file keeps the source exactly (-exact: colour under alpha 0 too).
    EXPECT_TRUE(ImageTest::NetpbmRgba(ReadWork("lossless.webp.pam")) == ConvertRgba("source.png"));
}

TEST_F(LoadWEBPTest, CutFilesWarn)
{
    std::string lossy = ReadWork("lossy.webp");
    // Half the file still holds the header, so the size is found and decoding fails.
    WriteWork("cut.webp", lossy.substr(0, lossy.size() / 2));
    // Twelve bytes are just the RIFF container header, with no image chunk to take a size from.
    WriteWork("header.webp", lossy.substr(0, 12));
    ExpectRefusals(LoadWEBP, Refusal::Warning,
        {
            {"cut.webp", "WebP image 'cut.webp' has bad header or data"},
            {"header.webp", "WebP image 'header.webp' has an invalid format"},
        });
}

} // namespace
