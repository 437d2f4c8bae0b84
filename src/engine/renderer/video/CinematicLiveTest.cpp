#include "engine/renderer/video/Cinematic.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/video/detail/RoqVideo.h"
#include "engine/renderer/video/testing/WrittenVideo.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 3;

Renderer::Test::WrittenVideo& Written()
{
    static Renderer::Test::WrittenVideo written = Renderer::Test::WriteVideo(kWidth, kHeight, kFrames, 3);
    return written;
}

std::string ServeWritten(const std::string&, std::error_code&)
{
    return Written().bytes;
}

// A started renderer under the test command's display, reading every video as the writer's.
class LiveCinematics : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::detail::R_SetVideoFileReader(&ServeWritten);
        Renderer::Test::StartedRenderer::SetUp();
    }
    void TearDown() override
    {
        Renderer::Test::StartedRenderer::TearDown();
        Renderer::detail::R_SetVideoFileReader(nullptr);
    }

    // The RGB texels of the video's texture as GL holds them.
    static std::vector<uint8_t> TextureTexels(const image_t& image)
    {
        std::vector<uint8_t> texels(size_t(kWidth) * kHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(image.texture->glTexture, 0, GL_RGB, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()),
            texels.data());
        return texels;
    }

    // The model's frame (1-based) without its alpha bytes.
    static std::vector<uint8_t> ModelFrame(int frame)
    {
        const uint8_t* rgba = Written().frames.data() + size_t(frame - 1) * kWidth * kHeight * 4;
        std::vector<uint8_t> rgb;
        for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel)
            rgb.insert(rgb.end(), rgba + pixel * 4, rgba + pixel * 4 + 3);
        return rgb;
    }
};

TEST_F(LiveCinematics, TheVideosImageTakesItsSizeAndHoldsTheModelsFrames)
{
    const int handle = CIN_OpenVideo("live");
    ASSERT_GE(handle, 0);
    const image_t& image = *CIN_VideoImage(handle);
    CIN_BindVideo(0, handle, 0);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const GLuint texture = image.texture->glTexture;
    GLint width = 0, height = 0, format = 0, minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTextureParameteriv(texture, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTextureParameteriv(texture, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTextureParameteriv(texture, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTextureParameteriv(texture, GL_TEXTURE_WRAP_T, &wrapT);
    GLfloat border[4] = { -1, -1, -1, -1 };
    glGetTextureParameterfv(texture, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(format, GL_RGB8);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(std::vector<GLfloat>(border, border + 4), std::vector<GLfloat>({ 0, 0, 0, 1 }));
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.uploadHeight, kHeight);

    // Exact: RGB8 keeps the decoded bytes.
    EXPECT_EQ(TextureTexels(image), ModelFrame(1));
    for (int frame = 2; frame <= kFrames; ++frame) {
        CIN_BindVideo(0, handle, 34 * frame);
        EXPECT_EQ(TextureTexels(image), ModelFrame(frame)) << "frame " << frame;
    }

    // A bind with no new frame leaves the texture alone: a marker written over it stays.
    const std::vector<uint8_t> marker(size_t(kWidth) * kHeight * 3, 0x5a);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, marker.data());
    CIN_BindVideo(0, handle, 34 * kFrames + 1);
    EXPECT_EQ(TextureTexels(image), marker);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
