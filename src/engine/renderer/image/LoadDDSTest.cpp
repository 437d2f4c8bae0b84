/*
 * Checks LoadDDS against files that other programs write while the test runs. SetUp paints PNG
 * images with Python, and ImageMagick and nvcompress turn them into DDS files in the working
 * directory, so these tools must be installed. The tests pack those files, read them through the
 * fixture and compare the result with the file's own bytes or with separately converted texels.
 * Faulty files are made by patching single header fields of good ones, which ties the tests to the
 * fixed byte offsets of the DDS header.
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

// A compressed image of 320 × 200, neither of them a power of two. RefusalsWarn copies it from
// this path, so the file must exist on the machine.
constexpr const char* kMyshaDxt1 = "/usr/share/doc/allegro5-doc/examples/data/mysha_dxt1.dds";

class LoadDDSTest : public ImageTest::ImageReaderFixture {
protected:
    void SetUp() override
    {
        ImageReaderFixture::SetUp();
        // Red, green and blue follow different formulas, so swapped channels show. Alpha is 100
        // where x + y is a multiple of 3, else 255: texel (1, 2) is 4, 16, 2, 100.
        Python("from PIL import Image\n"
               "image = Image.new('RGBA', (64, 32))\n"
               "image.putdata([(x * 4, y * 8, (x * y) & 255, 255 if (x + y) % 3 else 100)\n"
               "               for y in range(32) for x in range(64)])\n"
               "image.save('source.png')\n"
               "image.convert('RGB').save('opaque.png')\n"
               "Image.new('RGBA', (128, 64), (30, 60, 90, 128)).save('wide.png')\n");
        // A fatal failure inside a helper ends only that helper. Without this return the
        // converters would run on images that don't exist.
        if (HasFatalFailure())
            return;
        std::string convert = ImageTest::kConvert;
        // The mipmaps count leaves out the base level: 6 gives the seven levels that
        // CompressedLevels expects from 64 × 32 down to 1 × 1.
        Shell(convert + " source.png -define dds:compression=dxt1 -define dds:mipmaps=6 dxt1.dds");
        Shell(convert + " wide.png -define dds:compression=dxt5 -define dds:mipmaps=7 dxt5.dds");
        Shell(convert + " source.png -define dds:compression=none -define dds:mipmaps=0 argb.dds");
        Shell(convert + " opaque.png -define dds:compression=none -define dds:mipmaps=0 rgb24.dds");
        Shell("nvcompress -bc2 source.png dxt3.dds > /dev/null");
        Shell("nvcompress -bc4 source.png bc4.dds > /dev/null");
        Shell("nvcompress -bc5 source.png bc5.dds > /dev/null");
    }
};

// Every level lies in the one block, pointer i at level i, as large as its blocks need.
TEST_F(LoadDDSTest, CompressedLevels)
{
    struct Case {
        const char* file;
        int32_t bit;
        int width, height;
        std::vector<size_t> levelSizes;
    };
    // DXT1 and BC4 take 8 bytes for each 4 × 4 block. 64 × 32 is 16 × 8 blocks, so 1024 bytes;
    // from 4 × 2 downwards a level still fills one whole block.
    const std::vector<size_t> sizes64x32Dxt1 = {1024, 256, 64, 16, 8, 8, 8};
    // The same block counts at 16 bytes a block, so each size doubles.
    const std::vector<size_t> sizes64x32Blocks16 = {2048, 512, 128, 32, 16, 16, 16};
    const Case cases[] = {
        {"dxt1.dds", IMAGE_DXT1, 64, 32, sizes64x32Dxt1},
        {"dxt5.dds", IMAGE_DXT5, 128, 64, {8192, 2048, 512, 128, 32, 16, 16, 16}},
        {"dxt3.dds", IMAGE_DXT3, 64, 32, sizes64x32Blocks16},
        {"bc4.dds", IMAGE_RGTC1, 64, 32, sizes64x32Dxt1},
        {"bc5.dds", IMAGE_RGTC2, 64, 32, sizes64x32Blocks16},
    };
    LoadFilesOf("levels", cases);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        Loaded image;
        // A flag set beforehand shows that the loader adds its format bit and keeps the caller's
        // bits.
        image.parameters.bits = IMAGE_NO_PICMIP;
        Read(LoadDDS, row.file, image);
        ASSERT_NE(image.pic[0], nullptr);
        EXPECT_EQ(image.parameters.bits, IMAGE_NO_PICMIP | row.bit);
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        EXPECT_EQ(image.layers, 0);
        // Fatal, because the loop below indexes pic by the expected level count.
        ASSERT_EQ(image.mips, int(row.levelSizes.size()));
        std::string file = ReadWork(row.file);
        // Texel data starts after the 4-byte id and the 124-byte header. The levels follow each
        // other in the file without gaps, largest first.
        size_t offset = 128;
        for (size_t level = 0; level < row.levelSizes.size(); ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(image.pic[level], image.pic[0] + (offset - 128));
            // Compared inside EXPECT_TRUE so that a mismatch doesn't print kilobytes of binary
            // data.
            EXPECT_TRUE(image.Texels(level, row.levelSizes[level]) == file.substr(offset, row.levelSizes[level]));
            offset += row.levelSizes[level];
        }
        // The levels must use up the file: for dxt1.dds that is 128 + 1384 = 1512 bytes.
        EXPECT_EQ(offset, file.size());
    }
}

// 32-bit texels follow the channel masks: blue, green, red, alpha as ImageMagick stores them,
// or red, green, blue, alpha.
TEST_F(LoadDDSTest, UncompressedTexelsFollowTheMasks)
{
    std::string source = ConvertRgba("source.png");
    std::string swapped = source;
    // Reading the stored blue byte as red exchanges bytes 0 and 2 of each texel and leaves green
    // and alpha in place, so this is what the patched file must give.
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 2]);
    // The same bytes, declared as red in the low byte.
    Patch("argb.dds", "abgr.dds", 92, std::string("\xff\0\0\0\0\xff\0\0\0\0\xff\0", 12));
    LoadPackage("masks", {{"argb.dds", "argb.dds"}, {"abgr.dds", "abgr.dds"}});
    for (auto [file, expected] : {std::pair {"argb.dds", source}, {"abgr.dds", swapped}}) {
        SCOPED_TRACE(file);
        Loaded image;
        Read(LoadDDS, file, image);
        ASSERT_EQ(image.width, 64);
        ASSERT_EQ(image.height, 32);
        EXPECT_EQ(image.mips, 1);
        EXPECT_EQ(image.parameters.bits, 0);
        EXPECT_TRUE(image.Rgba() == expected);
    }
}

// Each refusal warns and leaves no pixels; the caller's parameters are untouched.
TEST_F(LoadDDSTest, RefusalsWarn)
{
    // DDS header fields are little-endian, low byte first: 0x200 becomes 00 02 00 00.
    auto le32 = [](uint32_t value) {
        return std::string {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    };
    WriteWork("mysha_dxt1.dds", FS::Test::RunCommand(std::string("cat ") + kMyshaDxt1));
    // Offsets used below: 0 id, 4 header size, 8 flags, 12 height, 16 width, 24 depth, 28 level
    // count, 80 pixel format flags, 84 FOURCC, 92 colour masks, 112 the cube map and volume bits.
    Patch("dxt1.dds", "badid.dds", 0, "DDS_");
    Patch("dxt1.dds", "header120.dds", 4, le32(120));
    Patch("dxt1.dds", "mips17.dds", 28, le32(17));
    Patch("dxt1.dds", "dxt2.dds", 84, "DXT2");
    Patch("dxt1.dds", "cubeheight.dds", 112, le32(0x200));
    // Height and width both become 48, so the image passes the square check and fails on the power
    // of two. The next patch works in place to add the cube map bit.
    Patch("dxt1.dds", "cube48.dds", 12, le32(48) + le32(48));
    Patch("cube48.dds", "cube48.dds", 112, le32(0x200));
    // A height of 64 makes the image square with a power of two, which leaves compression as the
    // only ground for refusal.
    Patch("dxt1.dds", "cubedxt.dds", 12, le32(64));
    Patch("cubedxt.dds", "cubedxt.dds", 112, le32(0x200));
    // A volume needs three changes: the depth flag among the header flags, the depth itself, and
    // the volume bit at 112.
    Patch("argb.dds", "volume300.dds", 8, le32(0x80100f));
    Patch("volume300.dds", "volume300.dds", 24, le32(300));
    Patch("volume300.dds", "volume300.dds", 112, le32(0x200000));
    // Red and green masks trade bytes with neither accepted order: red sits in the second byte,
    // green in the third, blue in the lowest.
    Patch("argb.dds", "masks.dds", 92, le32(0xff00) + le32(0xff0000) + le32(0xff));
    Patch("argb.dds", "notrgb.dds", 80, le32(0x2));
    Patch("dxt1.dds", "nowidth.dds", 16, le32(0));
    Patch("dxt1.dds", "wide.dds", 16, le32(65536));
    // One byte short is enough: the header stays valid and only the last level is incomplete.
    WriteWork("cutlevels.dds", ReadWork("dxt1.dds").substr(0, ReadWork("dxt1.dds").size() - 1));
    WriteWork("cuttexels.dds", ReadWork("argb.dds").substr(0, ReadWork("argb.dds").size() - 1));
    // 100 bytes end inside the 128 bytes of id and header.
    WriteWork("header.dds", ReadWork("dxt1.dds").substr(0, 100));
    ExpectRefusals(LoadDDS, Refusal::Warning,
        {
            {"mysha_dxt1.dds",
                "DDS image 'mysha_dxt1.dds' is 2D compressed texture and it's values are not power of two: width "
                "(320), "
                "height (200)"},
            {"rgb24.dds", "DDS image 'rgb24.dds' is not compressed, but RGB bit depth (24) is unsupported"},
            {"badid.dds", "DDS image 'badid.dds' has invalid DDS id"},
            {"header120.dds", "DDS image 'header120.dds' has invalid DDS header"},
            {"header.dds", "DDS image 'header.dds' has invalid DDS header"},
            {"mips17.dds", "DDS image 'mips17.dds' has too many mip levels (17 > 16)"},
            {"dxt2.dds", "DDS image 'dxt2.dds' is compressed, but FOURCC 0x32545844 is unsupported"},
            {"cubeheight.dds", "DDS image 'cubeheight.dds' is cube map and height (32) != width (64)"},
            {"cube48.dds", "DDS image 'cube48.dds' is cube map and width (48) is not power of two"},
            {"cubedxt.dds", "DDS image 'cubedxt.dds' is unsupported compressed volume texture"},
            {"volume300.dds", "DDS image 'volume300.dds' is volume and has too many layers (300 > 256)"},
            {"masks.dds", "DDS image 'masks.dds' is not compressed and has unsupported image type"},
            {"notrgb.dds", "DDS image 'notrgb.dds' is not compressed and has unsupported image type"},
            {"nowidth.dds", "DDS image 'nowidth.dds' has an invalid image size: width (0), height (32)"},
            {"wide.dds", "DDS image 'wide.dds' has an invalid image size: width (65536), height (32)"},
            {"cutlevels.dds", "DDS image 'cutlevels.dds' has too little texture data"},
            {"cuttexels.dds", "DDS image 'cuttexels.dds' has too little texture data"},
        });
}

} // namespace
