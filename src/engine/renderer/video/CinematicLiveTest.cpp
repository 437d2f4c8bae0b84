#include "engine/renderer/video/Cinematic.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderScripts.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/video/detail/RoqVideo.h"
#include "engine/renderer/video/testing/WrittenVideo.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Ten frames are a third of a second of video.
constexpr int kFrames = 10;

Renderer::Test::WrittenVideo& Written()
{
    static Renderer::Test::WrittenVideo written = Renderer::Test::WriteVideo(kWidth, kHeight, kFrames, 3);
    return written;
}

// The bytes served for every video name; unset, the file is missing.
std::optional<std::string>& Served()
{
    static std::optional<std::string> served;
    return served;
}

std::string ServeWritten(const std::string&, std::error_code& err)
{
    if (!Served()) {
        err = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    return *Served();
}

// A started renderer under the test command's display, reading every video as the writer's.
class LiveCinematics : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Served() = Written().bytes;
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

// Pictures of a "videoMap" shader in the window, drawn at scene times the test gives.
class VideoPictures : public LiveCinematics {
protected:
    void SetUp() override
    {
        // The display's anisotropic filter blurs a mip-mapped picture drawn texel for texel.
        Cvar::SetValue("r_ext_texture_filter_anisotropic", "0");
        LiveCinematics::SetUp();
        ri.Milliseconds = [] { return clock; };
        R_AddShaderText(kScript);
    }

    // The window's top-left width x height pixels, RGB, top row first, after a frame at
    // sceneTime showing the shader's picture there at that size.
    std::vector<uint8_t> Draw(qhandle_t shader, int width, int height, int sceneTime)
    {
        clock = sceneTime;
        re->BeginFrame();
        const float white[4] = {1, 1, 1, 1};
        re->SetColor(white);
        re->DrawStretchPic(0, 0, static_cast<float>(width), static_cast<float>(height), 0, 0, 1, 1, shader);
        re->EndFrame(nullptr, nullptr);
        // The back buffer of this display keeps what was drawn across the swap.
        std::vector<uint8_t> rows(size_t(width) * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, config.vidHeight - height, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        std::vector<uint8_t> topDown;
        for (int row = height - 1; row >= 0; --row)
            topDown.insert(topDown.end(), rows.begin() + row * width * 3, rows.begin() + (row + 1) * width * 3);
        return topDown;
    }

    // Whether the pictures agree within one level in every channel.
    static bool Near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > 1)
                return false;
        }
        return true;
    }

    // The frame (1-based) of the model the picture shows, 0 for none.
    static int ModelFrameShown(const std::vector<uint8_t>& picture)
    {
        for (int frame = 1; frame <= kFrames; ++frame) {
            if (Near(picture, ModelFrame(frame)))
                return frame;
        }
        return 0;
    }

    // The default image as its formulas give it, independently of the engine.
    static std::vector<uint8_t> DefaultImage()
    {
        int status = -1;
        const std::string rgba = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                      "/src/engine/renderer/testdata/builtin_images_reference.py _default",
            &status);
        EXPECT_EQ(status, 0);
        std::vector<uint8_t> rgb;
        for (size_t pixel = 0; pixel + 4 <= rgba.size(); pixel += 4)
            rgb.insert(rgb.end(), rgba.begin() + pixel, rgba.begin() + pixel + 3);
        return rgb;
    }

    static constexpr const char* kScript = "videoPicture\n{\n{\nvideoMap test\n}\n}\n";
    static inline int clock = 0;
};

TEST_F(VideoPictures, APictureAtTheVideosSizeGoesThroughTheModelsFramesInOrder)
{
    // The shader opens the video the test opened first, with its start time.
    const int handle = CIN_OpenVideo("test");
    ASSERT_GE(handle, 0);
    const int start = Renderer::detail::CIN_Video(handle)->startTime;
    const qhandle_t shader = re->RegisterShader("videoPicture", RSF_NOMIP);
    ASSERT_NE(shader, 0);
    ASSERT_EQ(R_GetShaderByHandle(shader)->stageList->bundles[0].videoHandle, handle);

    // A frame every 10 ms over 300 ms: at 30 frames a second the first nine model frames show in
    // turn, each for about 33 ms.
    std::vector<int> shown;
    for (int at = 0; at <= 300; at += 10) {
        const int frame = ModelFrameShown(Draw(shader, kWidth, kHeight, start + at));
        ASSERT_NE(frame, 0) << "at " << at << " ms the picture is no model frame";
        if (shown.empty() || shown.back() != frame)
            shown.push_back(frame);
    }
    EXPECT_EQ(shown, (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The written video cut after its first frame, then a chunk of no known kind.
std::string FirstFrameThenABadChunk(const std::string& video)
{
    size_t at = 8;
    for (bool frameDone = false; !frameDone;) {
        uint16_t id = 0;
        uint32_t size = 0;
        std::memcpy(&id, video.data() + at, 2);
        std::memcpy(&size, video.data() + at + 2, 4);
        at += 8 + size;
        frameDone = id == 0x1011;
    }
    return video.substr(0, at) + std::string("\x99\x10\x04\0\0\0\0\0\0\0\0\0", 12);
}

TEST_F(VideoPictures, ARefusedMissingOrStoppedVideoDrawsTheDefaultImage)
{
    const std::vector<uint8_t> defaultImage = DefaultImage();
    ASSERT_EQ(defaultImage.size(), size_t(128) * 128 * 3);
    struct Case {
        const char* name;
        void (*prepare)();
    };
    const Case cases[] = {
        {"Disabled", [] { Cvar_Set("r_video_enabled", "0"); }},
        {"OverTheLimit",
            [] {
                for (int video = 0; video < 32; ++video)
                    (void)CIN_OpenVideo(("other" + std::to_string(video)).c_str());
            }},
        {"Missing", [] { Served().reset(); }},
        {"Stopped", [] { Served() = FirstFrameThenABadChunk(Written().bytes); }},
    };
    std::vector<std::unique_ptr<std::string>> scripts;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        CIN_CloseAllVideos();
        row.prepare();
        // Each case a shader of its own with the same stage, opening the video afresh.
        const std::string name = std::string("videoPicture") + row.name;
        scripts.push_back(std::make_unique<std::string>(name + "\n{\n{\nvideoMap test\n}\n}\n"));
        R_AddShaderText(scripts.back()->c_str());
        const qhandle_t shader = re->RegisterShader(name.c_str(), RSF_NOMIP);
        ASSERT_NE(shader, 0);
        const int opened = backEnd.refdef.timeMs;
        if (row.name == std::string("Stopped")) {
            EXPECT_EQ(ModelFrameShown(Draw(shader, kWidth, kHeight, opened)), 1);
        }
        EXPECT_TRUE(Near(Draw(shader, 128, 128, opened + 100), defaultImage));
        Cvar_Set("r_video_enabled", "1");
        Served() = Written().bytes;
    }
}

} // namespace
