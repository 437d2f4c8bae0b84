// A frame of 10,000 pictures of 16 × 16 pixels of one shader (the front end's calls, the
// frame's end and glFinish) against a bare GL program that uploads the same 40,000 vertexes
// and 60,000 indexes with glBufferSubData and draws them in one call; then 1,000 pictures
// alternating two shaders against 1,000 bare draws alternating two textures. Needs a display
// (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

struct LiveRenderer : Renderer::Test::LiveBenchRenderer {
    qhandle_t white = 0;
    qhandle_t black = 0;
};

// Started once for all the benchmarks: null when there is no display.
LiveRenderer* Live()
{
    static std::unique_ptr<LiveRenderer> live = [] {
        auto state = std::make_unique<LiveRenderer>();
        state->Start(TestImports());
        if (state->started) {
            state->white = state->re->RegisterShader("_white", RSF_NOMIP);
            state->black = state->re->RegisterShader("_black", RSF_NOMIP);
        }
        return state;
    }();
    return live->started ? live.get() : nullptr;
}

bool Started(benchmark::State& state)
{
    return Renderer::Test::LiveBenchReady(state, Live());
}

// The pictures' places: rows of 16 × 16 cells across the window.
void PicturePlace(int i, float& x, float& y)
{
    const int columns = GLimp_Config().vidWidth / 16;
    x = static_cast<float>(i % columns * 16);
    y = static_cast<float>(i / columns % (GLimp_Config().vidHeight / 16) * 16);
}

void DrawPictures(int count, bool alternate)
{
    LiveRenderer& live = *Live();
    live.re->BeginFrame();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    live.re->SetColor(color);
    for (int i = 0; i < count; ++i) {
        float x, y;
        PicturePlace(i, x, y);
        live.re->DrawStretchPic(x, y, 16, 16, 0, 0, 1, 1, alternate && i % 2 ? live.black : live.white);
    }
    live.re->EndFrame(nullptr, nullptr);
    glFinish();
}

void BM_TenThousandPicturesOfOneShader(benchmark::State& state)
{
    if (!Started(state))
        return;
    for (auto _ : state)
        DrawPictures(10000, false);
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TenThousandPicturesOfOneShader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandPicturesOfTwoShadersInTurn(benchmark::State& state)
{
    if (!Started(state))
        return;
    for (auto _ : state)
        DrawPictures(1000, true);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandPicturesOfTwoShadersInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least GL that draws the same: one program, one vertex and one index buffer.
struct BareGL {
    GLuint program = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint textures[2] {};
    std::vector<shaderVertex_t> vertexes;
    std::vector<uint32_t> indexes;

    explicit BareGL(int pictures)
    {
        const char* vertexSource = "#version 120\n"
                                   "attribute vec3 position; attribute vec2 texCoord; attribute vec4 color;\n"
                                   "uniform vec2 scale; varying vec2 st; varying vec4 tint;\n"
                                   "void main() { st = texCoord; tint = color;\n"
                                   "  gl_Position = vec4(position.xy * scale + vec2(-1.0, 1.0), 0.0, 1.0); }\n";
        const char* fragmentSource = "#version 120\n"
                                     "uniform sampler2D map; varying vec2 st; varying vec4 tint;\n"
                                     "void main() { gl_FragColor = texture2D(map, st) * tint; }\n";
        program = glCreateProgram();
        for (auto [type, source] : {std::pair {GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, fragmentSource}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glBindAttribLocation(program, 0, "position");
        glBindAttribLocation(program, 1, "texCoord");
        glBindAttribLocation(program, 3, "color");
        glLinkProgram(program);

        for (int i = 0; i < pictures; ++i) {
            float x, y;
            PicturePlace(i, x, y);
            const uint32_t base = static_cast<uint32_t>(vertexes.size());
            const float corners[4][4] = {{x, y, 0, 0}, {x + 16, y, 1, 0}, {x + 16, y + 16, 1, 1}, {x, y + 16, 0, 1}};
            for (const auto& c : corners) {
                shaderVertex_t v {};
                v.xyz[0] = c[0];
                v.xyz[1] = c[1];
                v.texCoords[0] = c[2];
                v.texCoords[1] = c[3];
                v.color[0] = 63;
                v.color[1] = 127;
                v.color[2] = 191;
                v.color[3] = 255;
                vertexes.push_back(v);
            }
            for (uint32_t index : {base + 3, base, base + 2, base + 2, base, base + 1})
                indexes.push_back(index);
        }
        glGenBuffers(1, &vertexBuffer);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexes.size() * sizeof(shaderVertex_t)), nullptr,
            GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexes.size() * sizeof(uint32_t)), nullptr,
            GL_DYNAMIC_DRAW);
        glGenTextures(2, textures);
        for (int t = 0; t < 2; ++t) {
            const uint8_t texel[4] = {static_cast<uint8_t>(255 * (1 - t)), 255, 255, 255};
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        }
    }
    ~BareGL()
    {
        glDeleteTextures(2, textures);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteBuffers(1, &indexBuffer);
        glDeleteProgram(program);
    }

    // Everything uploaded, then one draw, or one draw a picture with the two textures in turn.
    void Frame(bool alternate)
    {
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "scale"), 2.0f / static_cast<float>(GLimp_Config().vidWidth),
            -2.0f / static_cast<float>(GLimp_Config().vidHeight));
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertexes.size() * sizeof(shaderVertex_t)),
            vertexes.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indexes.size() * sizeof(uint32_t)),
            indexes.data());
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(shaderVertex_t), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(shaderVertex_t), reinterpret_cast<const void*>(24));
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(shaderVertex_t), reinterpret_cast<const void*>(12));
        glActiveTexture(GL_TEXTURE0);
        if (!alternate) {
            glBindTexture(GL_TEXTURE_2D, textures[0]);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexes.size()), GL_UNSIGNED_INT, nullptr);
        } else {
            for (size_t picture = 0; picture < indexes.size() / 6; ++picture) {
                glBindTexture(GL_TEXTURE_2D, textures[picture % 2]);
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(picture * 24));
            }
        }
        glFinish();
    }
};

void RunBare(benchmark::State& state, int pictures, bool alternate)
{
    if (!Started(state))
        return;
    // The renderer's caches do not see these binds: they are told afterwards.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    {
        BareGL bare(pictures);
        for (auto _ : state)
            bare.Frame(alternate);
    }
    Renderer::Test::ForgetBareGL(program);
    state.SetItemsProcessed(state.iterations() * pictures);
}

void BM_BareGLTenThousandPicturesInOneDraw(benchmark::State& state)
{
    RunBare(state, 10000, false);
}
BENCHMARK(BM_BareGLTenThousandPicturesInOneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGLThousandDrawsOfTwoTexturesInTurn(benchmark::State& state)
{
    RunBare(state, 1000, true);
}
BENCHMARK(BM_BareGLThousandDrawsOfTwoTexturesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
