#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/gl/GLStateBits.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WindowPixel.h"

namespace {

using Renderer::Test::WindowPixel;

// Frames of pictures under the test command's display, read back from the window.
class Pictures : public Renderer::Test::StartedRenderer {
protected:
    void Frame(const std::vector<std::pair<qhandle_t, float>>& pictures)
    {
        re->BeginFrame();
        const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        re->SetColor(color);
        for (const auto& [shader, x] : pictures)
            re->DrawStretchPic(x, 0, 16, 16, 0, 0, 1, 1, shader);
        re->EndFrame(nullptr, nullptr);
    }
};

TEST_F(Pictures, AWhitePictureShowsTheColourWhereItIsAndNothingElsewhere)
{
    // Where the window was not drawn on it stays as this clear left it.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    const qhandle_t white = re->RegisterShader("_white", RSF_NOMIP);
    ASSERT_NE(white, 0);

    re->BeginFrame();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    re->SetColor(color);
    re->DrawStretchPic(0, 0, 100, 50, 0, 0, 1, 1, white);
    re->EndFrame(nullptr, nullptr);

    // The texels "_white" reached GL with, or none yet.
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, builtinImages.whiteImage->glTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    // y grows downwards in 2-D: the picture is at the top of the window.
    const int top = config.vidHeight - 1;
    if (width > 0) {
        EXPECT_EQ(WindowPixel(0, top), (std::array<int, 3> {63, 127, 191}));
        EXPECT_EQ(WindowPixel(99, top - 49), (std::array<int, 3> {63, 127, 191}));
    } else {
        // A texture without texels samples black: the picture is there, in black.
        EXPECT_EQ(WindowPixel(0, top), (std::array<int, 3> {0, 0, 0}));
        EXPECT_EQ(WindowPixel(99, top - 49), (std::array<int, 3> {0, 0, 0}));
    }
    EXPECT_EQ(WindowPixel(100, top), (std::array<int, 3> {255, 0, 255}));
    EXPECT_EQ(WindowPixel(0, top - 50), (std::array<int, 3> {255, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Pictures, PicturesOfOneShaderAreOneDrawInTheFrameReport)
{
    const qhandle_t white = re->RegisterShader("_white", RSF_NOMIP);
    const qhandle_t black = re->RegisterShader("_black", RSF_NOMIP);
    Cvar_Set("r_speeds", "1");
    Frame({{white, 0}, {white, 20}, {white, 40}, {black, 60}, {black, 80}});
    // The report of a frame comes at the next frame's end.
    const std::string log = CapturedLog([&] { Frame({}); });
    Cvar_Set("r_speeds", "0");
    EXPECT_EQ(Renderer::Test::Occurrences(log, "2 draws"), 1) << log;
    EXPECT_EQ(Renderer::Test::Occurrences(log, "20 verts 10 tris"), 1) << log;
}

// A video frame queued after pictures of the same frame holds them.
TEST_F(Pictures, AVideoFrameShowsThePicturesQueuedBeforeIt)
{
    ri.CL_VideoRecording = [] { return true; };
    ri.CL_WriteAVIVideoFrame = [](const uint8_t*, int) {};
    const int width = config.vidWidth;
    const int height = config.vidHeight;
    std::vector<uint8_t> capture(static_cast<size_t>(width) * height * 4 + 64);
    std::vector<uint8_t> encode(capture.size());
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    re->BeginFrame();
    // "_black" is transparent; white texels in black draw black.
    const float black[4] = {0, 0, 0, 1};
    re->SetColor(black);
    re->DrawStretchPic(0, 0, 100, 50, 0, 0, 1, 1, re->RegisterShader("_white", RSF_NOMIP));
    re->TakeVideoFrame(width, height, capture.data(), encode.data(), false);
    re->EndFrame(nullptr, nullptr);

    // Rows of blue, green, red padded to 4 bytes, bottom row first; the picture is at the top.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    const uint8_t* topLeft = &encode[(height - 1) * row];
    EXPECT_EQ(std::vector<int>(topLeft, topLeft + 3), (std::vector<int> {0, 0, 0}));
    const uint8_t* below = &encode[(height - 51) * row];
    EXPECT_EQ(std::vector<int>(below, below + 3), (std::vector<int> {255, 0, 255}));
}

// The window has no stencil bits; reading its stencil fails and leaves the buffer as the
// hunk's last temporary block left it, which must not be counted.
TEST_F(Pictures, OverdrawWithoutAStencilCountsNothing)
{
    GLint stencilBits = -1;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    ASSERT_EQ(stencilBits, 0) << "the test wants a window without stencil";
    const int bytes = config.vidWidth * config.vidHeight;
    void* dirty = Hunk_AllocateTempMemory(bytes);
    std::memset(dirty, 0xff, static_cast<size_t>(bytes));
    Hunk_FreeTempMemory(dirty);

    Cvar_Set("r_measureOverdraw", "1");
    Frame({{re->RegisterShader("_white", RSF_NOMIP), 0}});
    Cvar_Set("r_measureOverdraw", "0");
    EXPECT_EQ(backEnd.pc.overdraw, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The default state, as a restart of the renderer with the window kept sets it, empties the
// matrix stack under a 2-D transform: its reset must not pop a level that is gone.
TEST_F(Pictures, TheDefaultStateForgetsA2DTransform)
{
    const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    re->BeginFrame();
    re->SetMatrixTransform(shift);
    re->EndFrame(nullptr, nullptr);
    GL_SetDefaultState();
    re->BeginFrame();
    re->ResetMatrixTransform();
    EXPECT_NO_THROW(re->EndFrame(nullptr, nullptr));
    EXPECT_EQ(glState.stackIndex, 0);
}

// Gives "_white" texels of one row, sampled texel by texel.
void UploadIntoWhite(const std::vector<uint8_t>& rgba)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, builtinImages.whiteImage->glTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(rgba.size() / 4), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
        rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The texture-unit cache believes in the binding it left.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// A row whose alpha climbs 0 to 255 under white.
void UploadAlphaRamp()
{
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.insert(ramp.end(), {255, 255, 255, static_cast<uint8_t>(i)});
    UploadIntoWhite(ramp);
}

TEST_F(Pictures, ShowTrisDrawsThePictureTrianglesInRed)
{
    UploadIntoWhite({255, 255, 255, 255});
    const qhandle_t white = re->RegisterShader("_white", RSF_NOMIP);
    Cvar::SetCheatsAllowed(true);
    Cvar_Set("r_showTris", "1");
    re->BeginFrame();
    const float blue[4] = {0, 0, 1, 1};
    re->SetColor(blue);
    re->DrawStretchPic(0, 0, 100, 100, 0, 0, 1, 1, white);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_showTris", "0");
    Cvar::SetCheatsAllowed(false);

    // The diagonal from the top left to the bottom right is the edge both triangles share.
    const int top = config.vidHeight - 1;
    int redOnDiagonal = 0;
    for (int i = 10; i < 90; ++i) {
        const std::array<int, 3> near[3] = {WindowPixel(i - 1, top - i), WindowPixel(i, top - i), WindowPixel(i + 1, top - i)};
        for (const auto& pixel : near)
            redOnDiagonal += pixel == std::array<int, 3> {255, 0, 0};
    }
    EXPECT_GE(redOnDiagonal, 80);
    EXPECT_EQ(WindowPixel(70, top - 20), (std::array<int, 3> {0, 0, 255}));
    EXPECT_EQ(WindowPixel(20, top - 70), (std::array<int, 3> {0, 0, 255}));
}

TEST_F(Pictures, ShowImagesDrawsEveryImageInItsCellWithYUp)
{
    UploadIntoWhite({255, 255, 255, 255});
    const auto found = std::find(imageList.begin(), imageList.end(), builtinImages.whiteImage);
    ASSERT_NE(found, imageList.end());
    const int i = static_cast<int>(found - imageList.begin());
    const int width = config.vidWidth / 20;
    const int height = config.vidHeight / 15;
    const int x = i % 20 * width;
    const int y = i / 20 * height;

    Cvar_Set("r_showImages", "1");
    re->BeginFrame();
    refdef_t scene {};
    scene.width = config.vidWidth;
    scene.height = config.vidHeight;
    scene.fovX = scene.fovY = 90;
    scene.viewAxis[0][0] = scene.viewAxis[1][1] = scene.viewAxis[2][2] = 1;
    scene.viewFlags = 0x1;
    re->RenderScene(&scene);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_showImages", "0");

    // The cell's corners, in GL window coordinates.
    for (const auto& [cornerX, cornerY] : {std::pair {x, y}, {x + width - 1, y}, {x, y + height - 1},
             {x + width - 1, y + height - 1}})
        EXPECT_EQ(WindowPixel(cornerX, cornerY), (std::array<int, 3> {255, 255, 255})) << cornerX << ' ' << cornerY;
    // The next image is "_black". Where an overview drawn with y down would put the cell, the
    // window is still the cleared black: the built-ins fill only the lowest rows of cells.
    ASSERT_STREQ(imageList[static_cast<size_t>(i) + 1]->name, "_black");
    EXPECT_EQ(WindowPixel(x + width, y), (std::array<int, 3> {0, 0, 0}));
    EXPECT_EQ(WindowPixel(x, config.vidHeight - 1 - y), (std::array<int, 3> {0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// In a 1280 x 1024 window the cells are 64 x 68: image 301's cell starts at y = 1020, in the
// 16th row, and the window shows its lowest 4 rows.
TEST_F(Pictures, ShowImagesCutsTheSixteenthRowOfCellsAtTheWindowsTop)
{
    ASSERT_EQ(config.vidWidth, 1280);
    ASSERT_EQ(config.vidHeight, 1024);
    ASSERT_LE(imageList.size(), 301u);
    const uint8_t black[4] = {0, 0, 0, 255};
    const uint8_t green[4] = {0, 255, 0, 255};
    const imageParameters_t parameters {IMAGE_NO_PICMIP, FILTER_NEAREST, {WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP}};
    while (imageList.size() <= 301) {
        const uint8_t* levels[1] = {imageList.size() == 301 ? green : black};
        const std::string name = "showImages" + std::to_string(imageList.size());
        ASSERT_NE(R_CreateImage(name.c_str(), levels, 1, 1, 1, parameters), nullptr);
    }

    Cvar_Set("r_showImages", "1");
    re->BeginFrame();
    refdef_t scene {};
    scene.width = config.vidWidth;
    scene.height = config.vidHeight;
    scene.fovX = scene.fovY = 90;
    scene.viewAxis[0][0] = scene.viewAxis[1][1] = scene.viewAxis[2][2] = 1;
    scene.viewFlags = 0x1;
    re->RenderScene(&scene);
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_showImages", "0");

    for (int y = 1020; y < 1024; ++y)
        for (int x : {64, 127})
            EXPECT_EQ(WindowPixel(x, y), (std::array<int, 3> {0, 255, 0})) << x << ' ' << y;
    // Image 281's cell ends below it, image 302's would start right of it.
    EXPECT_EQ(WindowPixel(64, 1019), (std::array<int, 3> {0, 0, 0}));
    EXPECT_NE(WindowPixel(128, 1020), (std::array<int, 3> {0, 255, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Pictures, TheAlphaTestKeepsWhatEachAlphaFunctionKeeps)
{
    ASSERT_GE(config.vidWidth, 256);
    UploadAlphaRamp();
    const qhandle_t handle = re->RegisterShader("_white", RSF_NOMIP);
    shaderStage_t& stage = *R_GetShaderByHandle(handle)->stageList;
    const uint32_t savedBits = stage.glStateBits;
    struct Row {
        const char* alphaFunc;
        uint32_t bits;
        bool (*kept)(int alpha);
    };
    const Row rows[] = {
        {"none", 0, [](int) { return true; }},
        {"GT0", GLS_ATEST_GT_0, [](int alpha) { return alpha > 0; }},
        {"GE128", GLS_ATEST_GE_128, [](int alpha) { return alpha >= 128; }},
        {"LT128", GLS_ATEST_LT_128, [](int alpha) { return alpha < 128; }},
    };
    const int top = config.vidHeight - 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alphaFunc);
        // Opaque: a kept fragment is white whatever its alpha, a discarded one leaves magenta.
        stage.glStateBits = row.bits | GLS_DEPTHTEST_DISABLE;
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        re->BeginFrame();
        const float white[4] = {1, 1, 1, 1};
        re->SetColor(white);
        re->DrawStretchPic(0, 0, 256, 1, 0, 0, 1, 1, handle);
        re->EndFrame(nullptr, nullptr);
        std::vector<uint8_t> pixels(256 * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, top, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int wrong = 0;
        for (int alpha = 0; alpha < 256; ++alpha) {
            const bool kept = pixels[alpha * 4 + 1] == 255;
            const bool discarded = pixels[alpha * 4 + 1] == 0 && pixels[alpha * 4] == 255;
            if (kept != row.kept(alpha) || kept == discarded)
                ADD_FAILURE() << "alpha " << alpha << ": green " << int(pixels[alpha * 4 + 1]) << (++wrong, "");
            if (wrong > 4)
                break;
        }
    }
    stage.glStateBits = savedBits;
}

} // namespace
