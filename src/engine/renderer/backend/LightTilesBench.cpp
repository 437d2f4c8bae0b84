// A lightmapped floor filling the 1280 × 1024 window, drawn as the view draws it (depth, the
// light tiles, the colour), with 32 tiled lights of radius 300 against the same frame without
// lights. Needs a display (run under tools/with-xvfb.sh).
#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/LightTiles.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

// Half of the window's 1024 rows. At 90° vertically tan 45° is 1, so half the height seen on the
// floor equals the eye's height: 512 units above and 512 below the centre.
constexpr float kEyeHeight = 512.0f;

// Both benchmarks share one renderer, started by the first call and kept until the process ends. A
// start that failed is not tried again: every later call returns null too.
Renderer::Test::LiveBenchRenderer* Live()
{
    static std::unique_ptr<Renderer::Test::LiveBenchRenderer> live = [] {
        auto state = std::make_unique<Renderer::Test::LiveBenchRenderer>();
        state->Start(TestImports());
        return state;
    }();
    return live->started ? live.get() : nullptr;
}

// Straight down from 512 units over the floor, 90° vertically: one pixel a unit.
void SetOverheadView()
{
    viewParms_t& view = backEnd.viewParms;
    view = {};
    // The axes run forward, left, up: looking along -z with +y at the top of the window puts left
    // at -x.
    view.orientation.origin[2] = kEyeHeight;
    view.orientation.axis[0][2] = -1.0f;
    view.orientation.axis[1][0] = -1.0f;
    view.orientation.axis[2][1] = 1.0f;
    // The world's x and y already run right and up in this view and its -z runs forward, so eye
    // space needs no rotation, only the shift: the floor at z = 0 lands at eye z = -512.
    MatrixIdentity(view.world.modelViewMatrix);
    view.world.modelViewMatrix[14] = -kEyeHeight;
    MatrixIdentity(view.world.transformMatrix);
    view.viewportWidth = view.scissorWidth = GLimp_Config().vidWidth;
    view.viewportHeight = view.scissorHeight = GLimp_Config().vidHeight;
    view.fovY = 90.0f;
    // The half width over the half height is 1280 / 1024 = 1.25, and 2 × atan(1.25) is about
    // 102.7°.
    view.fovX = 2.0f * std::atan(static_cast<float>(view.viewportWidth) / static_cast<float>(view.viewportHeight))
        * 180.0f / static_cast<float>(M_PI);
    view.zNear = 3.0f;
    view.zFar = 2.0f * kEyeHeight;
    matrix_t& projection = view.projectionMatrix;
    MatrixIdentity(projection);
    // 1024 / 1280 = 0.8: the floor point x = 640 gives clip x 512 over w 512, the right edge.
    // Element 5 stays 1 from the identity, which is the 90° vertical view.
    projection[0] = static_cast<float>(view.viewportHeight) / static_cast<float>(view.viewportWidth);
    // Elements 10 and 14 map eye z = -3 to depth -1 and z = -1024 to 1. The floor at half the far
    // distance is well inside both planes.
    projection[10] = -(view.zFar + view.zNear) / (view.zFar - view.zNear);
    projection[11] = -1.0f;
    projection[14] = -2.0f * view.zFar * view.zNear / (view.zFar - view.zNear);
    projection[15] = 0.0f;
    backEnd.refdef = {};
    backEnd.projection2D = false;
    backEnd.currentEntity = &R_WorldEntity();
    backEnd.orientation = view.world;
    backEnd.currentMainFBO = 0;
    GL_SetProjectionMatrix(projection);
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

// Fills one batch by hand with a square of 2048 units, larger than the 1280 × 1024 units in view,
// so that every pixel of the window is covered.
void DrawFloor(shader_t& shader)
{
    Tess_Begin(Tess_StageIteratorColor, &shader, nullptr, false, 0, 0, true);
    const vec3_t tangent = {1.0f, 0.0f, 0.0f};
    // The second texture coordinate grows as y falls (0 at y = 1024, 1 at y = -1024), so the
    // binormal along it points to -y.
    const vec3_t binormal = {0.0f, -1.0f, 0.0f};
    const vec3_t normal = {0.0f, 0.0f, 1.0f};
    int16_t qtangent[4];
    R_TangentFrameToQtangent(tangent, binormal, normal, qtangent);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int v = 0; v < 4; ++v) {
        shaderVertex_t& vertex = tess.verts[v];
        vertex.xyz[0] = corners[v][0] * 1024.0f;
        vertex.xyz[1] = corners[v][1] * 1024.0f;
        vertex.xyz[2] = 0.0f;
        vertex.texCoords[0] = vertex.texCoords[2] = 0.5f + 0.5f * corners[v][0];
        vertex.texCoords[1] = vertex.texCoords[3] = 0.5f - 0.5f * corners[v][1];
        std::memcpy(vertex.qtangents, qtangent, sizeof(qtangent));
        std::memset(vertex.color, 255, sizeof(vertex.color));
    }
    // Two triangles sharing the diagonal from corner 0 to corner 2. Their winding does not matter,
    // as the shader is two-sided.
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(tess.indexes, quad, sizeof(quad));
    tess.numVertexes = 4;
    tess.numIndexes = 6;
    Tess_End();
}

void LitFloorFrames(benchmark::State& state, int lightCount)
{
    if (!Renderer::Test::LiveBenchReady(state, Live()))
        return;
    if (!GLimp_Config2().realtimeLighting || !rendererFBOs.lighttileFBO) {
        state.SkipWithError("no tiled lights");
        return;
    }
    SetOverheadView();
    std::vector<sceneLight_t> lights(static_cast<size_t>(lightCount));
    for (int i = 0; i < lightCount; ++i) {
        sceneLight_t& light = lights[static_cast<size_t>(i)];
        light = {};
        // Eight columns 160 units apart and rows 256 apart: light 9 stands at x = -400, y = -128.
        // With 32 lights the four rows end at y = 384, so all stand over the visible floor.
        light.origin[0] = -560.0f + 160.0f * static_cast<float>(i % 8);
        light.origin[1] = -384.0f + 256.0f * static_cast<float>(i / 8);
        light.origin[2] = 32.0f;
        light.radius = 300.0f;
        light.color[0] = light.color[1] = light.color[2] = 0.05f;
        light.scale = 1.0f;
        light.entityRangeFirst = light.entityRangeLast = -1;
    }
    trRefdef_t refdef {};
    refdef.numLights = lightCount;
    // The vector lives to the end of the function, so this pointer stays good through every frame
    // drawn below.
    refdef.lights = lights.data();
    const SetupLightsCommand setup(refdef);
    (void)setup.ExecuteSelf();

    shaderStage_t stage;
    stage.stageType = ST_DIFFUSEMAP;
    stage.drawFunction = Render_lightMapping;
    stage.glStateBits = GLS_DEPTHMASK_TRUE;
    stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    stage.bundles[TB_NORMALMAP].images[0] = builtinImages.flatImage;
    stage.bundles[TB_MATERIALMAP].images[0] = builtinImages.blackImage;
    stage.bundles[TB_GLOWMAP].images[0] = builtinImages.blackImage;
    shader_t shader {};
    shader.cullMode = CT_TWO_SIDED;
    shader.stageList = &stage;
    // One past the only stage, as the stage list is a half-open range.
    shader.stageEnd = &stage + 1;
    WorldState& world = R_WorldState();
    world.worldLightingMode = 3;
    world.lightmapImages = {builtinImages.blackImage};

    R_BindFBO(rendererFBOs.mainFBO[0]);
    for (auto _ : state) {
        // A clear obeys the depth mask: with depth writes off, the last frame's depth would stay.
        GL_State(GLS_DEPTHMASK_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Stands for the pre-pass: the light tiles read the depth it leaves, so it comes before
        // them.
        DrawFloor(shader);
        // The tiles are made once a clear; without this reset only the first iteration could pay
        // for them.
        backEnd.lightTilesDone = false;
        RB_RenderLightTiles();
        DrawFloor(shader);
        // Waits until GL has completed the frame, so that its drawing falls inside the timed
        // iteration.
        glFinish();
    }
    // The world state is global and outlives this function, so the list is emptied again for
    // whatever runs next.
    world.lightmapImages.clear();
    R_BindNullFBO();
}

void BM_FloorWithoutLights(benchmark::State& state)
{
    LitFloorFrames(state, 0);
}
// Wall-clock time, since the wait for GL in each frame would hardly show in this thread's
// processor time.
BENCHMARK(BM_FloorWithoutLights)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorWith32TiledLights(benchmark::State& state)
{
    LitFloorFrames(state, 32);
}
BENCHMARK(BM_FloorWith32TiledLights)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
