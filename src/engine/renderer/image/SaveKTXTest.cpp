/*
 * Exports real GL textures with R_SaveKTX and checks the bytes of the resulting files. The fixture
 * opens a window for the GL context, makes textures from repeatable noise and offers helpers that
 * read header words and walk the levels. The tests cover a full mipmap chain, a three-channel
 * texture, compressed blocks and a format that can't be exported.
 */
#include "engine/renderer/image/SaveKTX.h"

#include <deque>
#include <random>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageReaders.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/testing/LiveStartSettings.h"
#include "engine/sys/GLimpInit.h"

namespace {

using ImageTest::Loaded;
using testing::HasSubstr;

// Textures made with plain GL calls in the window of the test command's display.
class SaveKTXTest : public ImageTest::ImageReaderFixture {
protected:
    void SetUp() override
    {
        ImageReaderFixture::SetUp();
        Renderer::Test::RegisterLiveStartSettings();
        // The GL calls of the tests need the context this creates; a failure here keeps the test
        // body from running.
        ASSERT_EQ(GLimp_Init(-2, false, true), GLimpResult::Ok);
    }
    void TearDown() override
    {
        GLimp_DestroyWindow();
        ImageReaderFixture::TearDown();
    }

    // The image's Texture record lives as long as the test.
    image_t Texture(const char* name, GLint minFilter)
    {
        image_t image {};
        Zk_strncpyz(image.name, name, sizeof(image.name));
        image.type = GL_TEXTURE_2D;
        glGenTextures(1, &image.glTexture);
        // A deque keeps references to its elements valid when more are appended, so this pointer
        // survives later calls.
        image.texture = &textures.emplace_back(::Texture { image.glTexture, 0, false, GL_TEXTURE_2D, false });
        glBindTexture(GL_TEXTURE_2D, image.glTexture);
        // The filter decides how many levels the export writes.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        return image;
    }
    static std::vector<uint8_t> Noise(size_t bytes)
    {
        // A fixed seed gives the same bytes on each run, and a shorter request gets the start of a
        // longer one.
        std::mt19937 random(3);
        std::vector<uint8_t> data(bytes);
        for (uint8_t& value : data)
            value = static_cast<uint8_t>(random());
        return data;
    }
    static uint32_t Word(const std::string& file, size_t offset)
    {
        uint32_t value = 0;
        // Low byte first, as PutWord writes it. Going through uint8_t keeps bytes above 127 from
        // being sign-extended.
        for (size_t i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(file[offset + i])) << (8 * i);
        return value;
    }
    // The image sizes of every level, walking the level data.
    static std::vector<uint32_t> LevelSizes(const std::string& file)
    {
        std::vector<uint32_t> sizes;
        const uint32_t faces = Word(file, 52);
        // Word 60 is the length of the key/value data that lies between header and levels.
        size_t at = 64 + Word(file, 60);
        // The second condition stops the walk before it reads a size word past the end of a short
        // file.
        for (uint32_t level = 0; level < Word(file, 56) && at + 4 <= file.size(); ++level) {
            sizes.push_back(Word(file, at));
            at += 4 + size_t(sizes.back()) * faces;
        }
        // Fails when bytes are missing or left over after the last level.
        EXPECT_EQ(at, file.size());
        return sizes;
    }
    std::string Exported(const std::string& path) const { return tree.Read("home/texexp/" + path); }

    std::deque<::Texture> textures;
};

TEST_F(SaveKTXTest, WritesEveryLevelThatTheReaderReadsBack)
{
    const std::vector<uint8_t> texels = Noise(256 * 256 * 4);
    image_t image = Texture("models/a b/c", GL_LINEAR_MIPMAP_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    R_SaveKTX(&image);

    // The slashes and the space of the name have become 'z'.
    const std::string file = Exported("modelszazbzc.ktx");
    ASSERT_GE(file.size(), 64u);
    EXPECT_EQ(Word(file, 12), 0x04030201u);
    EXPECT_EQ(Word(file, 16), uint32_t(GL_UNSIGNED_BYTE));
    EXPECT_EQ(Word(file, 28), uint32_t(GL_RGBA8));
    EXPECT_EQ(Word(file, 36), 256u);
    EXPECT_EQ(Word(file, 40), 256u);
    // 256 * 256 * 4 = 262144, then a quarter for each level down to one texel of 4 bytes.
    EXPECT_EQ(LevelSizes(file),
        (std::vector<uint32_t> { 262144, 65536, 16384, 4096, 1024, 256, 64, 16, 4 }));

    WriteWork("exported.ktx", file);
    LoadPackage("exported", { { "exported.ktx", "exported.ktx" } });
    Loaded loaded;
    Read(LoadKTX, "exported.ktx", loaded);
    ASSERT_NE(loaded.pic[0], nullptr) << loaded.log;
    EXPECT_EQ(loaded.width, 256);
    EXPECT_EQ(loaded.mips, 9);
    EXPECT_TRUE(loaded.Rgba() == std::string(texels.begin(), texels.end()));
}

TEST_F(SaveKTXTest, ThreeChannelTexturesComeBackAsFourWithOneLevelWithoutMipmapFilter)
{
    const std::vector<uint8_t> texels = Noise(3 * 3 * 3);
    image_t image = Texture("rgb", GL_LINEAR);
    // Rows are 9 bytes here. With the default alignment of 4, GL would step 12 bytes per row and
    // read past the 27 supplied.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 3, 3, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    // The smaller levels exist, but GL_LINEAR doesn't use them, so the export should hold one.
    glGenerateMipmap(GL_TEXTURE_2D);
    R_SaveKTX(&image);
    const std::string file = Exported("rgb.ktx");
    ASSERT_GE(file.size(), 64u);
    EXPECT_EQ(Word(file, 24), uint32_t(GL_RGBA));
    EXPECT_EQ(Word(file, 28), uint32_t(GL_RGB8));
    EXPECT_EQ(Word(file, 32), uint32_t(GL_RGBA));
    // Rows of 3 texels × 4 components need no padding.
    EXPECT_EQ(LevelSizes(file), (std::vector<uint32_t> { 36 }));
    // Texels start at 68, after the 64-byte header and the size word. Texel 4 lies 4 * 4 bytes in,
    // but 4 * 3 bytes into the three-channel source.
    EXPECT_EQ(uint8_t(file[68 + 4 * 4]), texels[4 * 3]);
    // GL fills in full alpha for a texture that has none.
    EXPECT_EQ(uint8_t(file[68 + 4 * 4 + 3]), 255);
}

TEST_F(SaveKTXTest, CompressedLevelsKeepGLsSizes)
{
    image_t image = Texture("dxt1", GL_NEAREST_MIPMAP_NEAREST);
    const std::vector<uint8_t> blocks = Noise(32);
    // DXT1 uses 8 bytes per 4 × 4 block: the 8 × 8 level has four blocks, while 4 × 4, 2 × 2 and 1
    // × 1 take one each.
    const GLsizei kSizes[] = { 32, 8, 8, 8 };
    for (GLint level = 0; level < 4; ++level) {
        const GLsizei side = 8 >> level;
        glCompressedTexImage2D(
            GL_TEXTURE_2D, level, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, side, side, 0, kSizes[level], blocks.data());
    }
    R_SaveKTX(&image);
    const std::string file = Exported("dxt1.ktx");
    ASSERT_GE(file.size(), 64u);
    // Compressed files carry type 0, type size 1 and format 0.
    EXPECT_EQ(Word(file, 16), 0u);
    EXPECT_EQ(Word(file, 20), 1u);
    EXPECT_EQ(Word(file, 24), 0u);
    EXPECT_EQ(Word(file, 28), uint32_t(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    EXPECT_EQ(Word(file, 32), uint32_t(GL_RGB));
    EXPECT_EQ(LevelSizes(file), (std::vector<uint32_t> { 32, 8, 8, 8 }));
    EXPECT_TRUE(file.substr(68, 32) == std::string(blocks.begin(), blocks.end()));
}

TEST_F(SaveKTXTest, FormatsWithoutAnExportRowWarnAndWriteNothing)
{
    image_t image = Texture("etc2", GL_LINEAR);
    const std::vector<uint8_t> block = Noise(8);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 0, 8, block.data());
    // Makes sure GL accepted the texture, so that the refusal below comes from the export table.
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Has to exist before the export so that it receives the warning.
    CaptureTarget capture;
    R_SaveKTX(&image);
    // The format is printed in hexadecimal without a prefix.
    EXPECT_THAT(capture.Text(), HasSubstr("KTX image 'texexp/etc2.ktx' format '9274' is not supported"));
    EXPECT_FALSE(tree.Exists("home/texexp/etc2.ktx"));
}

} // namespace
