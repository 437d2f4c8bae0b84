// The command that closes a scene, at the window's 1280 × 1024 with anti-aliasing and colour
// grading, and the camera pass alone, against a bare program copying the same texture to the
// window in one full-screen quad; then 100,000 line vertices through the debug primitives
// against one bare glDrawArrays of the same lines from one buffer. Needs a display (run under
// tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/DebugPrimitives.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/BareGLProgram.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

// GL_LINES takes vertices in pairs, so this count makes 50,000 lines and has to stay even for the
// last vertex to have a partner.
constexpr int kLineVertices = 100000;

// Started once for all the benchmarks with both passes' programs: null without a display.
Renderer::Test::LiveBenchRenderer* Live()
{
    // The static is filled on the first call, so every benchmark shares one renderer and one GL
    // context. The two settings go in before Start, because the start reads them to choose the
    // programs and their macros.
    static std::unique_ptr<Renderer::Test::LiveBenchRenderer> live = [] {
        Cvar_Get("r_FXAA", "1", 0);
        Cvar::SetValue("r_colorGrading", "1");
        auto state = std::make_unique<Renderer::Test::LiveBenchRenderer>();
        state->Start(TestImports());
        return state;
    }();
    // A failed start is not tried again: the object stays, and each later call gives null too.
    return live->started ? live.get() : nullptr;
}

// On false the caller must return at once, before it touches GL.
bool Started(benchmark::State& state)
{
    return Renderer::Test::LiveBenchReady(state, Live());
}

// Zeroed scene and view records already describe a world view outside portals without a capture
// target, so whether anti-aliasing runs depends on gl_fxaaShader alone.
void PostProcessFrame()
{
    trRefdef_t refdef {};
    viewParms_t parms {};
    parms.viewportWidth = GLimp_Config().vidWidth;
    parms.viewportHeight = GLimp_Config().vidHeight;
    // The whole weight goes to the first grading table, and the other three stay at 0.
    parms.colorGradingWeights[0] = 1.0f;
    GL_SetViewport(0, 0, parms.viewportWidth, parms.viewportHeight);
    RenderPostProcessCommand command(refdef, parms);
    (void)command.ExecuteSelf();
    // GL calls may only queue work. Waiting here puts the drawing itself inside the measured
    // iteration.
    glFinish();
}

void BM_PostProcessWithAntiAliasingAndGrading(benchmark::State& state)
{
    if (!Started(state))
        return;
    // Without this check the frame would run the camera pass alone, and its time would be reported
    // as that of both passes.
    if (!gl_fxaaShader) {
        state.SkipWithError("no anti-aliasing program");
        return;
    }
    for (auto _ : state)
        PostProcessFrame();
}
// Wall time is what counts, since the thread spends much of an iteration waiting in glFinish.
BENCHMARK(BM_PostProcessWithAntiAliasingAndGrading)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CameraPassAlone(benchmark::State& state)
{
    if (!Started(state))
        return;
    // A missing anti-aliasing program is skipped.
    GLShader_fxaa* fxaa = gl_fxaaShader;
    // The pointer is a global that the other benchmarks read as well, so it has to be put back
    // after the loop.
    gl_fxaaShader = nullptr;
    for (auto _ : state)
        PostProcessFrame();
    gl_fxaaShader = fxaa;
}
BENCHMARK(BM_CameraPassAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The renderer's caches do not see the bare binds: they are told afterwards.
void ForgetBareBinds(GLint program)
{
    // The program that was current before the bare one is bound again, so GL agrees once more with
    // the renderer's record of it, which the bare calls never changed.
    glUseProgram(static_cast<GLuint>(program));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Slot 3 is the colour of the bare lines. The copy never enables it, and disabling it then
    // changes nothing.
    glDisableVertexAttribArray(3);
    glState.currentVBO = nullptr;
    glState.currentIBO = nullptr;
    glState.vertexAttribsState = 0;
    glState.vertexAttribPointersSet = 0;
    // Only unit 0 was bound behind the cache's back, so only its entry is dropped.
    glState.currenttextures[0] = 0;
    // The bare loop selects unit 0 directly, while currenttmu still names the renderer's own unit.
    // GL is moved back to match the record.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(glState.currenttmu));
}

void BM_BareCopyToWindow(benchmark::State& state)
{
    if (!Started(state))
        return;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    // Dividing gl_FragCoord by the window size gives texel centres: at 1280 wide the first pixel
    // reads 0.5 / 1280, so an image of the window's size is copied one to one.
    const GLuint program = Renderer::Test::LinkBareProgram("#version 150\nin vec2 position;\n"
                                                           "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
        "#version 150\nuniform sampler2D map; uniform vec2 size; out vec4 color;\n"
        "void main() { color = texture(map, gl_FragCoord.xy / size); }\n",
        {{0, "position"}, {3, "color"}});
    // Clip space corners in strip order: the two triangles share the diagonal and cover the
    // window, so no matrix is needed.
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    R_BindNullFBO();
    // The whole window, as the post-process draws it: the scissor the benchmark before left
    // (the default state keeps the test on) made this copy cheaper by a varying amount.
    const int width = GLimp_Config().vidWidth, height = GLimp_Config().vidHeight;
    // These go through the renderer's own setters, because ForgetBareBinds does not reset blend,
    // viewport, scissor or mask records.
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetViewport(0, 0, width, height);
    GL_SetScissor(0, 0, width, height);
    GL_SetColorMask(true, true, true, true);
    for (auto _ : state) {
        // Program, uniform, texture and attributes are set again in each iteration, so the bare
        // pass pays for its state as a real pass would.
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "size"), float(width), float(height));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, builtinImages.currentRenderImage[0]->glTexture);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
    }
    glDeleteBuffers(1, &buffer);
    // GL only marks a program for deletion while it is current; it goes when ForgetBareBinds binds
    // the previous one.
    glDeleteProgram(program);
    ForgetBareBinds(previous);
}
BENCHMARK(BM_BareCopyToWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lines across the window in world units equal to pixels.
void LinePoint(int i, float (&xyz)[3])
{
    // The multipliers scatter the points: at 1280 × 1024, i = 200 gives x = 1400 % 1280 = 120 and
    // y = 2600 % 1024 = 552.
    xyz[0] = float(i * 7 % GLimp_Config().vidWidth);
    xyz[1] = float(i * 13 % GLimp_Config().vidHeight);
    xyz[2] = 0.0f;
}

// The projection spans 0 to the window's size, so one unit is one pixel, and its wide depth range
// keeps the points' z of 0 inside.
void PixelView()
{
    matrix_t projection, identity;
    MatrixOrthogonalProjectionAlt(projection, 0, float(GLimp_Config().vidWidth), 0, float(GLimp_Config().vidHeight),
        -99999.0f, 99999.0f);
    MatrixIdentity(identity);
    GL_SetProjectionMatrix(projection);
    GL_SetModelViewMatrix(identity);
}

void BM_DebugPrimitiveLines(benchmark::State& state)
{
    if (!Started(state))
        return;
    R_BindNullFBO();
    PixelView();
    const uint8_t color[4] = {255, 0, 0, 255};
    for (auto _ : state) {
        RB_DebugPrimitivesBegin(1, 1.0f);
        // LinePoint runs within the timed loop here, as the vertices are handed over one at a
        // time.
        for (int i = 0; i < kLineVertices; ++i) {
            float xyz[3];
            LinePoint(i, xyz);
            RB_DebugPrimitivesAddVertex(xyz, color, nullptr);
        }
        RB_DebugPrimitivesEnd();
        glFinish();
    }
    // Items are vertices, not lines, in both line benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * kLineVertices);
}
BENCHMARK(BM_DebugPrimitiveLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLinesInOneDraw(benchmark::State& state)
{
    if (!Started(state))
        return;
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    // The vertex shader does the work of PixelView by itself: with scale.x = 2 / 1280, x = 640
    // becomes 1 - 1 = 0, the middle of the window.
    const GLuint program
        = Renderer::Test::LinkBareProgram("#version 150\nin vec3 position; in vec4 color; uniform vec2 scale;\n"
                                          "out vec4 tint;\n"
                                          "void main() { tint = color;\n"
                                          "  gl_Position = vec4(position.xy * scale - 1.0, 0.0, 1.0); }\n",
            "#version 150\nin vec4 tint; out vec4 color;\nvoid main() { color = tint; }\n",
            {{0, "position"}, {3, "color"}});
    std::vector<shaderVertex_t> vertices(kLineVertices);
    for (int i = 0; i < kLineVertices; ++i) {
        float xyz[3];
        LinePoint(i, xyz);
        shaderVertex_t& v = vertices[size_t(i)];
        // Zeroing first leaves green and blue at 0, so with the two bytes set below the colour is
        // the same opaque red as the debug lines.
        v = {};
        for (int k = 0; k < 3; ++k)
            v.xyz[k] = xyz[k];
        v.color[0] = 255;
        v.color[3] = 255;
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizeiptr bytes = GLsizeiptr(vertices.size() * sizeof(shaderVertex_t));
    // This only reserves the storage. The vertices are uploaded again in each iteration, so the
    // measured time includes the transfer.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    R_BindNullFBO();
    // The whole window, as the post-process draws it: the scissor the benchmark before left
    // (the default state keeps the test on) made this copy cheaper by a varying amount.
    const int width = GLimp_Config().vidWidth, height = GLimp_Config().vidHeight;
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetViewport(0, 0, width, height);
    GL_SetScissor(0, 0, width, height);
    GL_SetColorMask(true, true, true, true);
    for (auto _ : state) {
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / float(GLimp_Config().vidWidth),
            2.0f / float(GLimp_Config().vidHeight));
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices.data());
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(shaderVertex_t), nullptr);
        // The offset 12 skips the three floats of xyz, so the colour has to follow them directly
        // in shaderVertex_t. Normalising turns the byte 255 into 1.0.
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(shaderVertex_t), reinterpret_cast<const void*>(12));
        glDrawArrays(GL_LINES, 0, kLineVertices);
        glFinish();
    }
    glDeleteBuffers(1, &buffer);
    glDeleteProgram(program);
    ForgetBareBinds(previous);
    state.SetItemsProcessed(state.iterations() * kLineVertices);
}
BENCHMARK(BM_BareLinesInOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
