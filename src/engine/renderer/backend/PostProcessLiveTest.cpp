/*
 * Checks the closing passes of a scene on a live renderer: which of them run, what they leave in
 * GL state, and the pixels they give. The fixture fixes the anti-aliasing and grading settings
 * before the renderer starts, so each combination needs its own fixture class. Tests then go
 * through the same steps of uploading a scene, running the command and reading the window or the
 * capture target. For whole images they exchange raw RGBA files with an external script, which
 * also makes the scenes and prints the numbers to check. Settings, light scale and capture pointer
 * are shared globals, so a test that changes them puts them back.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ReferenceFolder.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/world/WorldState.h"

namespace {

// The screen passes of a scene under the test command's display: the scene is put straight
// into the current main framebuffer, the command runs, and the window is read back and
// compared with the numpy reference (backend/testdata/postprocess_reference.py), which is
// written from the description of the passes alone.
class PostProcess : public Renderer::Test::StartedRenderer {
protected:
    // By default anti-aliasing is off, so a run leaves the current main framebuffer as it is, and
    // grading is on. The pointers are kept without a copy until SetUp, so they must outlive the
    // constructor, as string literals do.
    explicit PostProcess(const char* fxaa = "0", const char* grading = "1")
        : m_fxaa(fxaa)
        , m_grading(grading)
    {
    }
    void SetUp() override
    {
        // Both are read by the start: the programs and their macros follow them.
        Cvar_Get("r_FXAA", m_fxaa, 0);
        Cvar::SetValue("r_colorGrading", m_grading);
        Renderer::Test::StartedRenderer::SetUp();
        // The size is known only once the base class has started the renderer.
        width = config.vidWidth;
        height = config.vidHeight;
    }

    std::string Path(const std::string& name) const { return m_folder.Path(name); }

    // The reference's output for its arguments; file names are in the scratch folder.
    std::string Reference(const std::string& arguments) const
    {
        return m_folder.Run("src/engine/renderer/backend/testdata/postprocess_reference.py", arguments);
    }
    // A file that cannot be opened gives an empty vector, not an error.
    std::vector<uint8_t> ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the script
        // can read the file right after.
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The scene's pixels, bottom row first, into the current main framebuffer's colour.
    void PutScene(const std::vector<uint8_t>& rgba)
    {
        // The index is looked up at each call, because an anti-aliased run makes the other
        // framebuffer current. The upload reads width * height * 4 bytes, so the vector must hold
        // that many.
        GL_Bind(builtinImages.currentRenderImage[backEnd.currentMainFBO]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    std::vector<uint8_t> Window()
    {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
        // The window's framebuffer has to be bound before GL_BACK can be chosen as the read
        // buffer. Rows come back bottom first, the same order PutScene takes.
        R_BindNullFBO();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    // The window cleared to a colour no pass gives.
    void ClearWindow()
    {
        R_BindNullFBO();
        GL_SetViewport(0, 0, width, height);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The defaults describe a world view outside portals with the full weight on the first grading
    // table. Everything else in the scene and view records is zero, so a run depends only on the
    // arguments, the capture fields and the global settings.
    void Run(int viewFlags = 0, int portalLevel = 0, std::array<float, 4> weights = {1, 0, 0, 0})
    {
        trRefdef_t refdef {};
        refdef.viewFlags = viewFlags;
        // The pixel target a test set in the scene, which the command carries as the front
        // end's copy of it would.
        refdef.captureBuffer = tr.refdef.captureBuffer;
        refdef.captureWidth = tr.refdef.captureWidth;
        refdef.captureHeight = tr.refdef.captureHeight;
        viewParms_t parms {};
        parms.viewportWidth = width;
        parms.viewportHeight = height;
        parms.portalLevel = portalLevel;
        for (int i = 0; i < 4; ++i)
            parms.colorGradingWeights[i] = weights[i];
        GL_SetViewport(0, 0, width, height);
        RenderPostProcessCommand command(refdef, parms);
        (void)command.ExecuteSelf();
        glFinish();
    }

    // "WORST PIXELS" of a reference comparison.
    static std::pair<int, int> Worst(const std::string& output)
    {
        // Output that does not begin with two numbers leaves the pixel count at 0, so a test
        // comparing the count with the window's area fails instead of passing on a low difference.
        std::istringstream in(output);
        int worst = -1, pixels = 0;
        in >> worst >> pixels;
        return {worst, pixels};
    }

    int width = 0;
    int height = 0;

private:
    const char* m_fxaa;
    const char* m_grading;
    Renderer::Test::ReferenceFolder m_folder {"postprocess"};
};

// With anti-aliasing on and its program present, each run of a world view switches the current
// main framebuffer.
class PostProcessFXAA : public PostProcess {
protected:
    PostProcessFXAA()
        : PostProcess("1")
    {
    }
};

// Neither anti-aliasing nor grading, which leaves the camera pass without its grading table.
class PostProcessWithoutGrading : public PostProcess {
protected:
    PostProcessWithoutGrading()
        : PostProcess("0", "0")
    {
    }
};

std::vector<uint8_t> Flat(int width, int height, std::array<uint8_t, 4> rgba)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return pixels;
}

TEST_F(PostProcessFXAA, WhichPassesRunFollowsTheSceneAndTheProgram)
{
    // The last case takes the program away by hand, so the other three would prove nothing if it
    // had never been there.
    ASSERT_NE(gl_fxaaShader, nullptr);
    struct Case {
        const char* name;
        int viewFlags;
        int portalLevel;
        bool fxaaProgram;
        bool flips;
        bool drawsWindow;
    };
    // The first and last cases give the same window colour, since a flat image has no edge to
    // soften. Only the framebuffer switch tells them apart.
    const Case cases[] = {
        {"a world view: both passes", 0, 0, true, true, true},
        {"no world: neither", 0x1, 0, true, false, false},
        {"a portal view: neither", 0, 1, true, false, false},
        {"no anti-aliasing program: the camera pass alone", 0, 0, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutScene(Flat(width, height, {64, 128, 192, 255}));
        ClearWindow();
        // The filler 7 is neither a scene value nor a part of the clear colour, so a byte that was
        // never written shows up in the comparisons.
        std::vector<uint8_t> target(size_t(width) * size_t(height) * 4, 7);
        tr.refdef.captureBuffer = target.data();
        tr.refdef.captureWidth = width;
        tr.refdef.captureHeight = height;
        GLShader_fxaa* program = gl_fxaaShader;
        if (!c.fxaaProgram)
            gl_fxaaShader = nullptr;
        const int before = backEnd.currentMainFBO;
        Run(c.viewFlags, c.portalLevel);
        // The real program returns before the checks, for the next case and for the teardown. The
        // capture pointer is cleared as well, because the vector it points to dies with this
        // iteration.
        gl_fxaaShader = program;
        tr.refdef.captureBuffer = nullptr;

        EXPECT_EQ(backEnd.currentMainFBO != before, c.flips);
        const std::vector<uint8_t> window = Window();
        // Where no pass may draw, the window must still have the magenta of ClearWindow.
        const std::array<uint8_t, 3> expected
            = c.drawsWindow ? std::array<uint8_t, 3> {64, 128, 192} : std::array<uint8_t, 3> {255, 0, 255};
        EXPECT_EQ((std::array<uint8_t, 3> {window[0], window[1], window[2]}), expected);
        // The target holds what the window holds after the passes, opaque, whatever ran.
        EXPECT_EQ((std::array<uint8_t, 4> {target[0], target[1], target[2], target[3]}),
            (std::array<uint8_t, 4> {expected[0], expected[1], expected[2], 255}));
        bool opaque = true;
        // Starts at the first alpha byte and steps from pixel to pixel. Folding the results into
        // one flag gives a single failure instead of one for each pixel.
        for (size_t i = 3; i < target.size(); i += 4)
            opaque = opaque && target[i] == 255;
        EXPECT_TRUE(opaque);
    }
}

TEST_F(PostProcess, ATargetWithoutPixelsKeepsEveryByte)
{
    PutScene(Flat(width, height, {10, 20, 30, 255}));
    // Each side is zero in turn, so a check of only the width or only the height would be caught.
    for (auto [w, h] : {std::pair {0, 4}, std::pair {4, 0}}) {
        // Room for 4 × 4 pixels, so a stray write of such a size would land inside the buffer and
        // show as a changed byte.
        std::vector<uint8_t> target(64, 7);
        tr.refdef.captureBuffer = target.data();
        tr.refdef.captureWidth = w;
        tr.refdef.captureHeight = h;
        Run();
        EXPECT_EQ(target, std::vector<uint8_t>(64, 7)) << w << " x " << h;
    }
    // The last target is already gone here, so the pointer must not stay for a later run.
    tr.refdef.captureBuffer = nullptr;
}

TEST_F(PostProcess, TheCameraPassUniformsAndUnitsFollowTheSettings)
{
    // 1 / 2 is exact in a float, so the uniform can be compared for equality.
    Cvar_Set("r_gamma", "2");
    PutScene(Flat(width, height, {10, 20, 30, 255}));
    Run();
    Cvar_Set("r_gamma", "1");
    // The camera pass is the last to bind a program, so the current one is the program to ask. Its
    // uniforms keep their values after r_gamma goes back to 1.
    const GLuint program = glState.currentProgram;
    float inverseGamma = 0.0f;
    glGetUniformfv(program, glGetUniformLocation(program, "u_InverseGamma"), &inverseGamma);
    EXPECT_EQ(inverseGamma, 0.5f);
    GLint unit = -1;
    glGetUniformiv(program, glGetUniformLocation(program, "u_ColorMap3D"), &unit);
    EXPECT_EQ(unit, 3);
    GLint volume = 0;
    // GL reports the binding of the active unit only. Unit 3 is selected behind the renderer's
    // cache, so the unit the cache names is selected again afterwards.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &volume);
    glActiveTexture(GL_TEXTURE0 + glState.currenttmu);
    EXPECT_EQ(GLuint(volume), builtinImages.colorGradeImage->glTexture);

}

TEST_F(PostProcessWithoutGrading, UnitThreeIsLeftAsItWas)
{
    PutScene(Flat(width, height, {10, 20, 30, 255}));
    // A known image goes on unit 3 first, so that a bind by the pass could be seen.
    GL_SelectTexture(3);
    GL_Bind(builtinImages.whiteImage);
    Run();
    // Checks the renderer's record, and the query below checks GL itself, so a bind that bypassed
    // the record is found too.
    EXPECT_EQ(glState.currenttextures[3], builtinImages.whiteImage->glTexture);
    glActiveTexture(GL_TEXTURE3);
    GLint plane = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &plane);
    glActiveTexture(GL_TEXTURE0 + glState.currenttmu);
    EXPECT_EQ(GLuint(plane), builtinImages.whiteImage->glTexture);
    // The window still shows the scene.
    EXPECT_EQ(Window()[0], 10);
}

TEST_F(PostProcess, TheCameraPassScalesClampsAndRaisesToTheInverseGamma)
{
    (void)Reference("ramp " + std::to_string(width) + " " + std::to_string(height) + " scene.rgba");
    const std::vector<uint8_t> scene = ReadFile("scene.rgba");
    // Guards the upload, which would read past the end of a short or empty vector.
    ASSERT_EQ(scene.size(), size_t(width) * size_t(height) * 4);
    // The grading tables at rest are the identity: weight 1 on the first gives the input.
    for (float light : {1.0f, 4.0f}) {
        for (const char* gamma : {"1", "2"}) {
            SCOPED_TRACE(std::string("light factor ") + std::to_string(light) + ", r_gamma " + gamma);
            // Factor 4 drives bright values into the clamp. For a value of 51 with gamma 2, 0.2
            // becomes 0.8 and its square root 0.894, about 228.
            R_WorldState().mapLightScale = light;
            Cvar_Set("r_gamma", gamma);
            PutScene(scene);
            Run();
            WriteFile("window.rgba", Window());
            auto [worst, pixels] = Worst(Reference("camera scene.rgba window.rgba " + std::to_string(width) + " "
                + std::to_string(height) + " " + std::to_string(light) + " " + gamma));
            EXPECT_EQ(pixels, width * height);
            // One level of difference leaves room for rounding to bytes.
            EXPECT_LE(worst, 1);
        }
    }
    // Other tests expect colours to come through unchanged, which holds only with both values at
    // 1.
    Cvar_Set("r_gamma", "1");
    R_WorldState().mapLightScale = 1.0f;
}

// A 256 × 16 strip of 16 tiles, tile b holding blue level b, red along x, green along y.
image_t* Table(const char* name, std::array<uint8_t, 3> (*entry)(int r, int g, int b))
{
    // Rows are the outer loop, so entry (r, g, b) lands at x = 16 * b + r, y = g: (3, 5, 2) is at
    // x = 35, y = 5.
    std::vector<uint8_t> strip;
    for (int g = 0; g < 16; ++g)
        for (int b = 0; b < 16; ++b)
            for (int r = 0; r < 16; ++r) {
                const std::array<uint8_t, 3> rgb = entry(r, g, b);
                strip.insert(strip.end(), {rgb[0], rgb[1], rgb[2], 255});
            }
    const uint8_t* levels[] = {strip.data()};
    // Nearest filtering, no size reduction and clamped edges keep the 16 tiles exact, with no
    // mixing between neighbours.
    return R_CreateImage(name, levels, 256, 16, 1, {IMAGE_NO_PICMIP, FILTER_NEAREST, {WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP}});
}

TEST_F(PostProcess, GradingIsTheWeightedLookupOfTheTablesSet)
{
    // 17 * 15 = 255, so the 16 levels span the whole byte range. This table exchanges red and
    // blue, and the next one gives the negative.
    image_t* swap = Table("swap", [](int r, int g, int b) {
        return std::array<uint8_t, 3> {uint8_t(17 * b), uint8_t(17 * g), uint8_t(17 * r)};
    });
    image_t* invert = Table("invert", [](int r, int g, int b) {
        return std::array<uint8_t, 3> {uint8_t(255 - 17 * r), uint8_t(255 - 17 * g), uint8_t(255 - 17 * b)};
    });
    ASSERT_NE(swap, nullptr);
    ASSERT_NE(invert, nullptr);
    // The tables are set inside a frame, and the checks on glState come after EndFrame, when they
    // must have reached the back end.
    re->BeginFrame();
    re->SetColorGrading(0, R_RegisterShaderFromImage("swap", swap));
    re->SetColorGrading(1, R_RegisterShaderFromImage("invert", invert));
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(glState.colorGradeImages[0], swap);
    EXPECT_EQ(glState.colorGradeImages[1], invert);

    (void)Reference("ramp " + std::to_string(width) + " " + std::to_string(height) + " scene.rgba");
    PutScene(ReadFile("scene.rgba"));
    // The weights sum to 1. Pure red gives blue in the first table and cyan in the second, so the
    // result is about (0, 191, 255).
    Run(0, 0, {0.25f, 0.75f, 0.0f, 0.0f});
    WriteFile("window.rgba", Window());
    auto [worst, pixels] = Worst(Reference(
        "grading scene.rgba window.rgba " + std::to_string(width) + " " + std::to_string(height) + " 0.25 0.75"));
    EXPECT_EQ(pixels, width * height);
    EXPECT_LE(worst, 2);
}

TEST_F(PostProcessFXAA, AntiAliasingSoftensOnlyTheEdge)
{
    // A flat image comes through exactly.
    PutScene(Flat(width, height, {90, 160, 30, 255}));
    Run();
    const std::vector<uint8_t> flat = Window();
    // Every byte is compared, alpha included, with no tolerance.
    EXPECT_EQ(flat, Flat(width, height, {90, 160, 30, 255}));

    (void)Reference("diagonal " + std::to_string(width) + " " + std::to_string(height) + " scene.rgba");
    PutScene(ReadFile("scene.rgba"));
    Run();
    WriteFile("window.rgba", Window());
    std::istringstream out(
        Reference("fxaa scene.rgba window.rgba " + std::to_string(width) + " " + std::to_string(height)));
    // The starting values fail the checks below if the script prints nothing.
    int far = 0, worstFar = -1, edge = 0, between = 0;
    out >> far >> worstFar >> edge >> between;
    // This and the check on edge make sure that both groups of pixels exist, as the other two
    // checks would hold for empty groups.
    EXPECT_GT(far, 0);
    EXPECT_EQ(worstFar, 0);
    EXPECT_GT(edge, 0);
    EXPECT_EQ(between, edge);
}

} // namespace
