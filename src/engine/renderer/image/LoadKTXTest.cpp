/*
 * Checks LoadKTX on files built by the make_ktx.py script from DDS and PNG images. SetUp paints
 * the PNG sources and compresses them with nvcompress; each test then has the script wrap them as
 * KTX, with options that swap the byte order, override header fields or cut bytes off the end.
 * Good files must give back the texel bytes of the DDS or PNG they were made from, with the right
 * level and face pointers. Bad ones must give the exact warning of the check that refuses them.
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

class LoadKTXTest : public ImageTest::ImageReaderFixture {
protected:
    // The base class must be set up first, as the commands below use its working directory and
    // helpers.
    void SetUp() override
    {
        ImageReaderFixture::SetUp();
        // The four channels of rgba.png follow different formulas, so an exchange shows. Each cube
        // face gets a colour of its own, so faces in the wrong order can't compare equal.
        Python("from PIL import Image\n"
               "image = Image.new('RGBA', (8, 4))\n"
               "image.putdata([(x * 30, y * 60, x + y, 40 * y + x) for y in range(4) for x in range(8)])\n"
               "image.save('rgba.png')\n"
               "colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]\n"
               "for face, colour in enumerate(colours):\n"
               "    Image.new('RGB', (4, 4), colour).save('face%d.png' % face)\n");
        // Stops here when the PNG files could not be made, since the compressor needs them.
        if (HasFatalFailure())
            return;
        for (int face = 0; face < 6; ++face)
            Shell("nvcompress -bc1 face" + std::to_string(face) + ".png face" + std::to_string(face)
                + ".dds > /dev/null");
        Shell("nvcompress -bc3 rgba.png dxt5.dds > /dev/null");
    }
    // Runs the KTX writer of the test data.
    void MakeKtx(const std::string& arguments) const
    {
        // The arguments start with the output file, then name the source images, then the options.
        Shell(std::string(ImageTest::kPython) + " " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/make_ktx.py "
            + arguments);
    }
};

// A file written in the other byte order, and one with a key/value block, read as the plain one.
TEST_F(LoadKTXTest, ByteOrderAndKeyValueBlock)
{
    MakeKtx("dxt5.ktx dxt5.dds");
    MakeKtx("dxt5_swapped.ktx dxt5.dds --swap");
    // Combines the swap with key/value data, so the length of that block must itself be swapped
    // before it is skipped.
    MakeKtx("dxt5_kv.ktx dxt5.dds --kv KTXorientation=S=r,T=d --kv note=x --swap");
    MakeKtx("rgba.ktx rgba.png");
    MakeKtx("rgba_swapped.ktx rgba.png --swap");
    // A level count of 0 means one stored level.
    MakeKtx("rgba_nolevels.ktx rgba.png --set numberOfMipmapLevels=0");
    LoadPackage("order",
        {{"dxt5.ktx", "dxt5.ktx"}, {"dxt5_swapped.ktx", "dxt5_swapped.ktx"}, {"dxt5_kv.ktx", "dxt5_kv.ktx"},
            {"rgba.ktx", "rgba.ktx"}, {"rgba_swapped.ktx", "rgba_swapped.ktx"},
            {"rgba_nolevels.ktx", "rgba_nolevels.ktx"}});
    // 8 × 4 DXT5: levels of 2, 1, 1 and 1 blocks.
    std::string dds = ReadWork("dxt5.dds");
    // Past the 128 bytes of DDS id and header, at 16 bytes a block: 32 bytes for 8 × 4, then 16
    // each for 4 × 2, 2 × 1 and 1 × 1.
    std::vector<std::string> dxt5Levels
        = {dds.substr(128, 32), dds.substr(160, 16), dds.substr(176, 16), dds.substr(192, 16)};
    std::string rgba = ConvertRgba("rgba.png");
    struct Case {
        const char* file;
        int32_t bit;
        std::vector<std::string> levels;
    };
    // The variants share their expected levels, so neither byte order nor key/value data may
    // change the result. Uncompressed files add no format flag.
    const Case cases[] = {
        {"dxt5.ktx", IMAGE_DXT5, dxt5Levels},
        {"dxt5_swapped.ktx", IMAGE_DXT5, dxt5Levels},
        {"dxt5_kv.ktx", IMAGE_DXT5, dxt5Levels},
        {"rgba.ktx", 0, {rgba}},
        {"rgba_swapped.ktx", 0, {rgba}},
        {"rgba_nolevels.ktx", 0, {rgba}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        Loaded image;
        Read(LoadKTX, row.file, image);
        ASSERT_NE(image.pic[0], nullptr);
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 4);
        // A single face is reported as 0 layers, not 1.
        EXPECT_EQ(image.layers, 0);
        EXPECT_EQ(image.parameters.bits, row.bit);
        // Fatal, because the loop below reads one pointer for each expected level.
        ASSERT_EQ(image.mips, int(row.levels.size()));
        for (size_t level = 0; level < row.levels.size(); ++level)
            EXPECT_TRUE(image.Texels(level, row.levels[level].size()) == row.levels[level]) << level;
    }
}

// Six faces of three levels: pointer level × 6 + face.
TEST_F(LoadKTXTest, CubeMapPointersGoLevelByLevelFaceByFace)
{
    // Each 4 × 4 face shrinks to 2 × 2 and 1 × 1, and each of these is one 8-byte DXT1 block, so
    // the cube holds 18 blocks.
    MakeKtx("cube.ktx face0.dds face1.dds face2.dds face3.dds face4.dds face5.dds");
    LoadPackage("cube", {{"env/cube.ktx", "cube.ktx"}});
    Loaded image;
    Read(LoadKTX, "env/cube.ktx", image);
    ASSERT_NE(image.pic[0], nullptr);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.layers, 6);
    ASSERT_EQ(image.mips, 3);
    EXPECT_EQ(image.parameters.bits, IMAGE_DXT1);
    for (int face = 0; face < 6; ++face) {
        // A DDS file holds all levels of its one face, whereas the KTX file holds all faces of a
        // level together. The loops translate between the two orders.
        std::string dds = ReadWork("face" + std::to_string(face) + ".dds");
        for (int level = 0; level < 3; ++level) {
            SCOPED_TRACE(testing::Message() << "face " << face << " level " << level);
            // Level 1 of face 2 is pointer 8. With equal blocks throughout, it lies 64 bytes into
            // the pixels.
            size_t pointer = size_t(level) * 6 + face;
            EXPECT_EQ(image.pic[pointer], image.pic[0] + pointer * 8);
            EXPECT_TRUE(image.Texels(pointer, 8) == dds.substr(128 + 8 * level, 8));
        }
    }
}

// Each refusal warns and leaves no pixels. The header rows are cumulative: row k also carries
// the faults of the rows after it, so each message shows that its check comes first.
TEST_F(LoadKTXTest, RefusalsWarn)
{
    struct Case {
        const char* file;
        const char* arguments;
        const char* message;
    };
    // Uncut, the file has 160 bytes: 64 of header, four size fields of 4, and 80 of texels.
    // Cutting 4 leaves the last level short of data. Cutting 20 ends the file at byte 140, right
    // where the last size field should begin, so the two cuts reach different checks with the same
    // message. The numbers in the messages are decimal: 0x11111111 prints as 286331153 and 0x9274
    // as 37492.
    const Case cases[] = {
        {"typesize.ktx",
            "--set glTypeSize=4 --set numberOfArrayElements=1 --set numberOfFaces=2 "
            "--set numberOfMipmapLevels=17 --set pixelWidth=0 --set pixelDepth=1",
            "KTX image 'typesize.ktx' isn't supported. Header glTypeSize '4' should be 1"},
        {"array.ktx",
            "--set numberOfArrayElements=1 --set numberOfFaces=2 --set numberOfMipmapLevels=17 "
            "--set pixelWidth=0 --set pixelDepth=1",
            "KTX image 'array.ktx' isn't supported. Header numberOfArrayElements '1' should be 0"},
        {"faces.ktx", "--set numberOfFaces=2 --set numberOfMipmapLevels=17 --set pixelWidth=0 --set pixelDepth=1",
            "KTX image 'faces.ktx' isn't supported. Header numberOfFaces '2' should be 1 or 6"},
        {"levels.ktx", "--set numberOfMipmapLevels=17 --set pixelWidth=0 --set pixelDepth=1",
            "KTX image 'levels.ktx' isn't supported. Header numberOfMipmapLevels is too large ('17' > '16')"},
        {"width.ktx", "--set pixelWidth=0 --set pixelDepth=1",
            "KTX image 'width.ktx' isn't supported. Header pixelWidth '0' and pixelHeight '4' should be nonzero"},
        {"depth.ktx", "--set pixelDepth=1", "KTX image 'depth.ktx' isn't supported. Header pixelDepth '1' should be 0"},
        {"endian.ktx", "--endianness 0x11111111", "KTX image 'endian.ktx' has unknown endianness value '286331153'"},
        {"etc2.ktx", "--set glInternalFormat=0x9274",
            "KTX image 'etc2.ktx' has unsupported glInternalFormat value '37492'"},
        {"keyvalue.ktx", "--set bytesOfKeyValueData=100000",
            "KTX image 'keyvalue.ktx' has bad bytesOfKeyValueData or texture data"},
        {"cut.ktx", "--cut 4", "KTX image 'cut.ktx' has bad header or texture data"},
        {"cutsize.ktx", "--cut 20", "KTX image 'cutsize.ktx' has bad header or texture data"},
        // 63 bytes: one short of the header.
        {"header.ktx", "--cut 97", "KTX image 'header.ktx' has an invalid format"},
    };
    std::vector<RefusedFile> refusals;
    for (const Case& row : cases) {
        // Each row builds its own file from the same good image, so only the options can cause the
        // refusal.
        MakeKtx(std::string(row.file) + " dxt5.dds " + row.arguments);
        refusals.push_back({row.file, row.message});
    }
    // The first level's imageSize one block short of what 8 × 4 DXT5 texels need.
    MakeKtx("small.ktx dxt5.dds");
    // With no key/value block the first size field is at byte 64. It now says 16 where two blocks
    // need 32. No data is missing, so only the minimum size check can refuse the file.
    Patch("small.ktx", "small.ktx", 64, std::string("\x10\0\0\0", 4));
    refusals.push_back({"small.ktx", "KTX image 'small.ktx' has bad header or texture data"});
    // Changes one byte of the identifier. The copy still carries the short size, but the
    // identifier is checked first and decides the message.
    Patch("small.ktx", "badid.ktx", 1, "J");
    refusals.push_back({"badid.ktx", "KTX image 'badid.ktx' has an invalid format"});
    ExpectRefusals(LoadKTX, Refusal::Warning, refusals);
}

} // namespace
