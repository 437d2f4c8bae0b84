// A frame of oa_bases3 from the eighth spawn point at 1280 x 1024 (the scene's calls, the
// frame's end and glFinish) against a bare GL program drawing the same view of the world
// model's 7,140 indexes with one program, one texture and one draw call; the aim is at most
// three times the bare frame. Needs a display (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr const char* kGamePackages = "/usr/share/games/openarena/baseoa";
constexpr const char* kMap = "maps/oa_bases3.bsp";
// The eighth info_player_deathmatch, the eye 26 above it, facing its angle.
constexpr float kEye[3] = {3560.0f, -448.0f, 106.0f};
constexpr float kYaw = 180.0f;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr float kFovX = 90.0f;
constexpr float kNear = 3.0f;

float FovY()
{
    return 2.0f * std::atan(std::tan(kFovX * std::numbers::pi_v<float> / 360.0f) * kHeight / kWidth) * 180.0f
        / std::numbers::pi_v<float>;
}

struct LiveRenderer : Renderer::Test::LiveBenchRenderer {
    bool worldLoaded = false;
};

// Started once for all the benchmarks, with the packages the run words mount: null when there
// is no display.
LiveRenderer* Live()
{
    static std::unique_ptr<LiveRenderer> live = [] {
        for (const char* package : {"pak4-textures.pk3", "pak6-patch085.pk3", "pak6-patch088.pk3"})
            FS::PakPath::LoadPak({"legacy", "", std::nullopt, FS::PAK_ZIP, std::string(kGamePackages) + "/" + package},
                std::nullopt, "", FS::PakPath::Dependencies::Skip);
        Cvar::SetValue("r_mode", "-1");
        Cvar::SetValue("r_customwidth", std::to_string(kWidth));
        Cvar::SetValue("r_customheight", std::to_string(kHeight));
        Cvar::SetValue("r_fullscreen", "0");
        auto state = std::make_unique<LiveRenderer>();
        state->Start(TestImports());
        if (state->started && state->config.vidWidth == kWidth && state->config.vidHeight == kHeight) {
            state->re->LoadWorld(kMap);
            state->worldLoaded = true;
        }
        return state;
    }();
    return live->started && live->worldLoaded ? live.get() : nullptr;
}

void BM_MapFrameFromTheEighthSpawnPoint(benchmark::State& state)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    const refexport_t* re = Live()->re;
    refdef_t refdef {};
    refdef.width = kWidth;
    refdef.height = kHeight;
    refdef.fovX = kFovX;
    refdef.fovY = FovY();
    std::memcpy(refdef.viewOrigin, kEye, sizeof(kEye));
    // Facing -x: forward (-1, 0, 0), left (0, -1, 0), up (0, 0, 1).
    const float axis[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    std::memcpy(refdef.viewAxis, axis, sizeof(axis));
    auto frame = [&] {
        re->BeginFrame();
        re->ClearScene();
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
        glFinish();
    };
    // The first frame builds the programs its stages use, which takes far longer than a frame:
    // timed, it would be the only iteration of the first run.
    frame();
    for (auto _ : state)
        frame();
}
BENCHMARK(BM_MapFrameFromTheEighthSpawnPoint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The world model's planar faces and triangle soups read from the map file: lump 7 the
// models (the first surface and the count at bytes 24 and 28 of the first), 10 the vertexes
// (44 bytes: the position, then the texture coordinates), 11 the indexes, 13 the surfaces (104 bytes: the type at 8,
// the first vertex at 12, the first index at 20 and the index count at 24).
struct WorldGeometry {
    // Position and texture coordinates, five floats a vertex.
    std::vector<float> vertexes;
    std::vector<uint32_t> indexes;
};

WorldGeometry ReadWorld()
{
    const std::string bsp = FS::PakPath::ReadFile(kMap);
    auto word = [&](size_t at) {
        int32_t value = 0;
        std::memcpy(&value, bsp.data() + at, sizeof(value));
        return value;
    };
    auto lump = [&](int number) { return static_cast<size_t>(word(8 + 8 * static_cast<size_t>(number))); };
    WorldGeometry world;
    const size_t vertexCount = static_cast<size_t>(word(12 + 8 * 10)) / 44;
    for (size_t i = 0; i < vertexCount; ++i) {
        float vertex[5];
        std::memcpy(vertex, bsp.data() + lump(10) + 44 * i, sizeof(vertex));
        world.vertexes.insert(world.vertexes.end(), vertex, vertex + 5);
    }
    const int first = word(lump(7) + 24);
    const int count = word(lump(7) + 28);
    for (int s = first; s < first + count; ++s) {
        const size_t surface = lump(13) + 104 * static_cast<size_t>(s);
        const int type = word(surface + 8);
        if (type != 1 && type != 3)
            continue;
        for (int i = 0; i < word(surface + 24); ++i)
            world.indexes.push_back(static_cast<uint32_t>(word(surface + 12)
                + word(lump(11) + 4 * static_cast<size_t>(word(surface + 20) + i))));
    }
    return world;
}

// The least GL that draws the same view: one program, one texture, one vertex and one index
// buffer, one draw.
struct BareGL {
    GLuint program = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint texture = 0;
    GLsizei indexCount = 0;
    float viewProjection[16] {};

    BareGL()
    {
        const char* vertexSource = "#version 120\n"
                                   "attribute vec3 position; attribute vec2 texCoord; uniform mat4 viewProjection;\n"
                                   "varying vec2 st;\n"
                                   "void main() { st = texCoord;\n"
                                   "  gl_Position = viewProjection * vec4(position, 1.0); }\n";
        const char* fragmentSource = "#version 120\n"
                                     "uniform sampler2D map; varying vec2 st;\n"
                                     "void main() { gl_FragColor = texture2D(map, st); }\n";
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
        glLinkProgram(program);

        const WorldGeometry world = ReadWorld();
        indexCount = static_cast<GLsizei>(world.indexes.size());
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(world.vertexes.size() * sizeof(float)),
            world.vertexes.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(world.indexes.size() * sizeof(uint32_t)),
            world.indexes.data(), GL_STATIC_DRAW);
        // A 256 x 256 texture with mip-maps, as the map's textures are.
        std::vector<uint8_t> texels(256 * 256 * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<uint8_t>(i * 37 % 251);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);

        // Column-major: the view turns world axes into eye axes (x right, y up, z back), then
        // the infinite perspective projection.
        const float cotX = 1.0f / std::tan(kFovX * std::numbers::pi_v<float> / 360.0f);
        const float cotY = 1.0f / std::tan(FovY() * std::numbers::pi_v<float> / 360.0f);
        // Facing -x: right is +y, up is +z, back is +x.
        const float view[16] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, -kEye[1], -kEye[2], -kEye[0], 1};
        const float projection[16] = {cotX, 0, 0, 0, 0, cotY, 0, 0, 0, 0, -1, -1, 0, 0, -2 * kNear, 0};
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += projection[k * 4 + row] * view[column * 4 + k];
                viewProjection[column * 4 + row] = sum;
            }
        }
    }
    ~BareGL()
    {
        glDeleteTextures(1, &texture);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteBuffers(1, &indexBuffer);
        glDeleteProgram(program);
    }

    void Frame()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_DEPTH_TEST);
        // The map's triangles wind clockwise seen from their fronts.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "viewProjection"), 1, GL_FALSE, viewProjection);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        GLimp_EndFrame();
        glFinish();
    }
};

void BM_BareWorldDrawOfTheSameView(benchmark::State& state)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    BareGL bare;
    state.counters["indexes"] = static_cast<double>(bare.indexCount);
    for (auto _ : state)
        bare.Frame();
    // The renderer's state cache trusts the state it left: a frame of its own sets it again.
    Live()->re->BeginFrame();
    Live()->re->EndFrame(nullptr, nullptr);
}
BENCHMARK(BM_BareWorldDrawOfTheSameView)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
