// 1,000 batches of one quad of a three-stage shader (a wave colour, then two scrolled
// stages) through the colour iterator and Render_generic3D, against 3,000 bare draws of one
// quad with a glUniform4f, a glUniformMatrix4fv and a glBindTexture each. Needs a display
// (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/BareGLProgram.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"

namespace {

constexpr int kBatches = 1000;

Renderer::Test::LiveBenchRenderer* Live()
{
    // Started on the first call and shared by both benchmarks, so the cost of starting is paid
    // once. A failed start is remembered too, and each later call returns null.
    static std::unique_ptr<Renderer::Test::LiveBenchRenderer> live = [] {
        auto state = std::make_unique<Renderer::Test::LiveBenchRenderer>();
        state->Start(TestImports());
        return state;
    }();
    return live->started ? live.get() : nullptr;
}

// The shader of the batches: its stages, their modifiers and the record itself.
struct ThreeStages {
    // The stages point into scrolls and the shader points into stages, so an object must stay
    // where it was built, uncopied, for as long as batches use it.
    texMod_t scrolls[2];
    shaderStage_t stages[3];
    shader_t shader;

    ThreeStages()
    {
        scrolls[0].modType = TMOD_SCROLL;
        scrolls[0].scroll[0] = 0.5f;
        scrolls[1].modType = TMOD_SCROLL;
        scrolls[1].scroll[1] = -0.65f;
        for (shaderStage_t& stage : stages) {
            stage.drawFunction = Render_generic2D;
            stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
            // Without a depth test no quad can be rejected by an earlier one, and adding with
            // factors of one makes each stage blend.
            stage.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
            stage.rgbGen = CGEN_IDENTITY;
        }
        // Comes after the loop, which gave every stage the identity colour; only the first stage
        // has its colour computed from a wave.
        stages[0].rgbGen = CGEN_WAVEFORM;
        stages[0].rgbGenWave = {1, 0.25f, 0.75f, 0.0f, 0.25f};
        for (int i = 0; i < 2; ++i) {
            // Stage 1 takes the scroll along the first axis and stage 2 the one along the second,
            // while stage 0 has no modifier.
            stages[1 + i].bundles[TB_COLORMAP].texModCount = 1;
            stages[1 + i].bundles[TB_COLORMAP].texModList = &scrolls[i];
        }
        std::snprintf(shader.name, sizeof(shader.name), "bench/threeStages");
        // No quad can be lost to culling, whichever way its corners wind.
        shader.cullMode = CT_TWO_SIDED;
        shader.stageList = stages;
        // One past the last stage, which is where the iterators' loops stop.
        shader.stageEnd = stages + 3;
    }
};

// 3-D drawing straight into the window, positions as clip coordinates.
void ViewOfClipSpace()
{
    R_BindNullFBO();
    backEnd.projection2D = false;
    // With no entity, the iterator leaves the shader's cull mode as it is.
    backEnd.currentEntity = nullptr;
    matrix_t identity;
    MatrixIdentity(identity);
    GL_SetProjectionMatrix(identity);
    GL_SetModelViewMatrix(identity);
    GL_SetViewport(0, 0, GLimp_Config().vidWidth, GLimp_Config().vidHeight);
    GL_SetScissor(0, 0, GLimp_Config().vidWidth, GLimp_Config().vidHeight);
}

void BM_ThousandThreeStageBatchesThroughTheColourIterator(benchmark::State& state)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    ViewOfClipSpace();
    // Built before the timed loop, so its setup is not measured.
    ThreeStages shader;
    const vec3_t left = {-0.01f, 0.0f, 0.0f};
    const vec3_t up = {0.0f, 0.01f, 0.0f};
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    for (auto _ : state) {
        for (int i = 0; i < kBatches; ++i) {
            // The time moves with each batch, 0.5 seconds at batch 500, so the wave and the
            // scrolls get new values each time.
            backEnd.refdef.timeSeconds = static_cast<float>(i) * 0.001f;
            Tess_Begin(Tess_StageIteratorColor, &shader.shader, nullptr, true, -1, 0, false);
            // Lays the quads on a grid of 40 columns and 25 rows. Batch 85 is column 5 of row 2,
            // at x = 0.25 - 1 = -0.75 and y = 0.16 - 1 = -0.84. The last column is at 0.95 and the
            // last row at 0.92, so every quad stays inside the clip range.
            const vec3_t origin
                = {static_cast<float>(i % 40) * 0.05f - 1.0f, static_cast<float>(i / 40) * 0.08f - 1.0f, 0.0f};
            Tess_AddQuadStampExt(origin, left, up, white);
            // Ending the batch after a single quad keeps the quads from sharing a draw.
            Tess_End();
        }
        // Waits until GL has finished, so that the time covers the drawing and not just the
        // queueing of commands.
        glFinish();
    }
    // An item here is a batch of three stages, but a single draw in the bare benchmark. The time
    // per iteration is what compares directly, at 3,000 draws on each side.
    state.SetItemsProcessed(state.iterations() * kBatches);
}
// Wall-clock time is used because the wait for GL hardly shows in the thread's processor time.
BENCHMARK(BM_ThousandThreeStageBatchesThroughTheColourIterator)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least GL for the same draws: one program, one quad already on GL, and per draw a
// colour, a texture matrix and a texture.
void BM_BareGLThreeThousandDrawsWithAColourAMatrixAndATexture(benchmark::State& state)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    // Remembered because the raw calls below change the current program without the renderer's
    // knowledge.
    GLint previousProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    const char* vertexSource = "#version 150\n"
                               "in vec3 position; uniform mat4 textureMatrix; out vec2 st;\n"
                               "void main() { st = (textureMatrix * vec4(position.xy, 0.0, 1.0)).st;\n"
                               "  gl_Position = vec4(position, 1.0); }\n";
    const char* fragmentSource = "#version 150\n"
                                 "uniform sampler2D map; uniform vec4 color; in vec2 st; out vec4 fragment;\n"
                                 "void main() { fragment = texture(map, st) * color; }\n";
    // Position is tied to attribute 0, the one enabled and pointed at the buffer below.
    const GLuint program = Renderer::Test::LinkBareProgram(vertexSource, fragmentSource, {{0, "position"}});
    const GLint colorLocation = glGetUniformLocation(program, "color");
    const GLint matrixLocation = glGetUniformLocation(program, "textureMatrix");

    // The same size as the iterator's quads, 0.01 to each side of the centre, so both benchmarks
    // fill equally large quads.
    const float quad[4][3] = {{-0.01f, 0.01f, 0}, {0.01f, 0.01f, 0}, {0.01f, -0.01f, 0}, {-0.01f, -0.01f, 0}};
    const uint32_t indexes[6] = {0, 1, 3, 3, 1, 2};
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indexes), indexes, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    matrix_t matrix;
    MatrixIdentity(matrix);
    for (auto _ : state) {
        for (int i = 0; i < 3 * kBatches; ++i) {
            // Element 12 is the x translation of a column-major matrix: draw 2000 shifts the
            // texture by 2. Each draw within an iteration therefore uploads a different matrix.
            matrix[12] = static_cast<float>(i) * 0.001f;
            glUniform4f(colorLocation, 0.5f, 0.5f, 0.5f, 1.0f);
            glUniformMatrix4fv(matrixLocation, 1, GL_FALSE, matrix);
            glBindTexture(GL_TEXTURE_2D, builtinImages.whiteImage->glTexture);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    glDeleteBuffers(2, buffers);
    // A program still in use is only marked here; GL deletes it once another becomes current.
    glDeleteProgram(program);
    Renderer::Test::ForgetBareGL(previousProgram);
    glDisableVertexAttribArray(0);
    state.SetItemsProcessed(state.iterations() * 3 * kBatches);
}
BENCHMARK(BM_BareGLThreeThousandDrawsWithAColourAMatrixAndATexture)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
