// What the cgame adds to a scene (lights, polygons, vis tests) and the commands a scene
// queues, on a started renderer whose back end records instead of drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::detail::RenderCommandKind;

// The scene commands the back end ran, with what each view's scene held, and the last full
// view.
std::vector<std::string> executed;
struct LastView {
    bool seen;
    viewParms_t parms;
    vec3_t blur;
} lastView;
// The tiled-light count each light-buffer command carried.
std::vector<int> tiledCounts;

void Record(RenderCommandKind kind, const RenderCommand& command)
{
    switch (kind) {
    case RenderCommandKind::ClearBuffer:
        executed.push_back("clear");
        break;
    case RenderCommandKind::SetupLights:
        executed.push_back("lights");
        tiledCounts.push_back(static_cast<const SetupLightsCommand&>(command).refdef.numTiledLights);
        break;
    case RenderCommandKind::RenderPostProcess:
        executed.push_back("postprocess");
        break;
    case RenderCommandKind::DrawView: {
        const auto& view = static_cast<const DrawViewCommand&>(command);
        executed.push_back(Str::Format("%s lights %d polys %d surfaces %d", view.depthPass ? "depth" : "view",
            view.refdef.numLights, view.refdef.numPolys, view.viewParms.drawSurfaceCount));
        lastView.seen = true;
        lastView.parms = view.viewParms;
        std::copy(view.refdef.motionBlurVector, view.refdef.motionBlurVector + 3, lastView.blur);
        break;
    }
    default:
        break;
    }
}

class SceneSubmission : public Renderer::Test::StartedRenderer {
protected:
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        nullBackEnd.WatchCommands(Record);
        m_realtimeLighting = GLimp_Config2().realtimeLighting;

        GLimp_Config2().realtimeLighting = true;
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
        executed.clear();
    }
    void TearDown() override
    {
        GLimp_Config2().realtimeLighting = m_realtimeLighting;
        executed.clear();
        Renderer::Test::StartedRenderer::TearDown();
    }

    static refdef_t View(int width = 640)
    {
        refdef_t view {};
        view.width = width;
        view.height = 480;
        view.viewAxis[0][0] = view.viewAxis[1][1] = view.viewAxis[2][2] = 1.0f;
        view.fovX = 90.0f;
        view.fovY = 73.74f;
        view.viewFlags = 0x1; // no world is loaded here
        return view;
    }

    // A triangle around x = 100 × n.
    static std::vector<polyVert_t> Triangle(float n)
    {
        std::vector<polyVert_t> verts(3);
        for (int i = 0; i < 3; ++i) {
            verts[i].xyz[0] = 100 * n + static_cast<float>(i);
            verts[i].xyz[1] = static_cast<float>(i == 1);
            verts[i].xyz[2] = static_cast<float>(i == 2);
        }
        return verts;
    }

    static const sceneLight_t& Light(int index) { return backEndData.frame[tr.smpFrame]->lights[index]; }

    Renderer::Test::NullBackEnd nullBackEnd;
    bool m_realtimeLighting = false;
};

TEST_F(SceneSubmission, LightRules)
{
    const float origin[3] = {1, 2, 3};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float radius, intensity;
        int flags;
        bool added;
        float scale, colour;
        bool inverted, shadowless;
        int rangeFirst;
    };
    // The renderer started with the tiled light renderer, which takes the world's overbright
    // factor (here 4) out of the colour.
    ASSERT_EQ(r_realtimeLightingRenderer.Get(), 1);
    const Case cases[] = {
        {"a plain light", 200, 1.5f, 0, true, 1.5f, 0.125f, false, false, -1},
        {"inverted", 200, 1.5f, 0x1, true, -1.5f, 0.125f, true, false, -1},
        {"restricted", 200, 1.5f, 0x2, true, 1.5f, 0.125f, false, false, 2},
        {"inverted while shadows are off", 200, 1.5f, 0x1, true, -1.5f, 0.125f, true, false, -1},
        {"shadows off", 200, 1.5f, 0, true, 1.5f, 0.125f, false, true, -1},
        {"radius 0", 0, 1.5f, 0, false, 0, 0, false, false, 0},
        {"intensity 0", 200, 0, 0, false, 0, 0, false, false, 0},
        {"negative radius", -1, 1.5f, 0, false, 0, 0, false, false, 0},
        {"NaN radius", nan, 1.5f, 0, false, 0, 0, false, false, 0},
        {"NaN intensity", 200, nan, 0, false, 0, 0, false, false, 0},
    };
    R_WorldState().mapInverseLightScale = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        re->BeginFrame();
        // Two entities before the light: a restricted light starts at the third.
        static refEntity_t entity {};
        re->AddRefEntityToScene(&entity);
        re->AddRefEntityToScene(&entity);
        Cvar_Set("r_realtimeLightingCastShadows", std::string(c.what).find("shadows off") != std::string::npos ? "0" : "1");
        re->AddLightToScene(origin, c.radius, c.intensity, 0.5f, 0.5f, 0.5f, 0, c.flags);
        ASSERT_EQ(tr.frameLightCount, c.added ? 1 : 0);
        if (c.added) {
            const sceneLight_t& light = Light(0);
            EXPECT_EQ(light.scale, c.scale);
            EXPECT_EQ(light.color[1], c.colour);
            EXPECT_EQ(light.inverted, c.inverted);
            EXPECT_EQ(light.shadowless, c.shadowless);
            EXPECT_TRUE(light.additive);
            EXPECT_EQ(light.entityRangeFirst, c.rangeFirst);
            // The last light of its scene keeps an open range.
            EXPECT_EQ(light.entityRangeLast, c.rangeFirst == -1 ? -1 : 0);
            EXPECT_EQ(light.rotation[3], 1.0f);
        }
        re->EndFrame(nullptr, nullptr);
    }
    R_WorldState().mapInverseLightScale = 1.0f;
    Cvar_Reset("r_realtimeLightingCastShadows");
}

// A restricted light's range closes at the next light of its scene, even one that is
// dropped; the default call takes r_lightScale; without r_drawDynamicLights nothing is added.
TEST_F(SceneSubmission, RestrictedRangesCloseAtTheNextLight)
{
    const float origin[3] = {1, 2, 3};
    static refEntity_t entity {};
    re->BeginFrame();
    re->AddRefEntityToScene(&entity);
    re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0x2);
    for (int i = 0; i < 3; ++i)
        re->AddRefEntityToScene(&entity);
    re->AddLightToScene(origin, 0, 1, 1, 1, 1, 0, 0);
    ASSERT_EQ(tr.frameLightCount, 1);
    EXPECT_EQ(Light(0).entityRangeFirst, 1);
    EXPECT_EQ(Light(0).entityRangeLast, 3);

    re->AddLightToSceneDefault(origin, 100, 1, 1, 1);
    ASSERT_EQ(tr.frameLightCount, 2);
    EXPECT_EQ(Light(1).scale, Cvar_FindVar("r_lightScale")->floatValue);
    EXPECT_EQ(Light(1).entityRangeFirst, -1);

    r_drawDynamicLights.Set(false);
    re->AddLightToSceneDefault(origin, 100, 1, 1, 1);
    EXPECT_EQ(tr.frameLightCount, 2);
    r_drawDynamicLights.Set(true);
    re->EndFrame(nullptr, nullptr);
}

TEST_F(SceneSubmission, PolygonLimitsAreStrictAndLoggedOnce)
{
    const int maxPolys = Cvar_FindVar("r_maxpolys")->intValue;
    const int maxPolyVerts = Cvar_FindVar("r_maxpolyverts")->intValue;
    constexpr int kEmpty = -1;
    struct Case {
        const char* what;
        int polysLeft, vertsLeft; // room before the call
        int numVerts, count;
        int added;
        bool logged;
    };
    const Case cases[] = {
        {"all fit", kEmpty, kEmpty, 3, 3, 3, false},
        {"two of three fit the vertices", kEmpty, 9, 3, 3, 2, true},
        {"two of three fit the polygons", 2, kEmpty, 3, 3, 2, true},
        {"reaching the vertex limit is refused", kEmpty, 3, 3, 1, 0, true},
        {"no polygons", kEmpty, kEmpty, 3, 0, 0, false},
        {"a negative count", kEmpty, kEmpty, 3, -5, 0, false},
        {"counts whose product passes 32 bits", kEmpty, kEmpty, 1 << 20, 1 << 12, 0, true},
    };
    constexpr const char* kReached = "RE_AddPolyToScene: r_max_polys or r_max_polyverts reached";
    Cvar_Set("logs.level.default", "debug");
    std::vector<polyVert_t> verts(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        re->BeginFrame();
        renderFrameData_t& frame = *backEndData.frame[tr.smpFrame];
        const int filledPolys = c.polysLeft == kEmpty ? 0 : maxPolys - c.polysLeft;
        const int filledVerts = c.vertsLeft == kEmpty ? 0 : maxPolyVerts - c.vertsLeft;
        frame.numPolys = filledPolys;
        frame.numPolyVerts = filledVerts;
        std::string log;
        {
            CvarCapture capture;
            re->AddPolysToScene(1, c.numVerts, verts.data(), c.count);
            log = capture.Text();
        }
        EXPECT_EQ(frame.numPolys - filledPolys, c.added);
        EXPECT_EQ(frame.numPolyVerts - filledVerts, c.added * c.numVerts);
        if (c.logged) {
            EXPECT_NE(log.find(kReached), std::string::npos) << log;
            EXPECT_EQ(log.find(kReached), log.rfind(kReached)) << log;
        } else {
            EXPECT_EQ(log.find("RE_AddPolyToScene"), std::string::npos) << log;
        }
        frame.numPolys = frame.numPolyVerts = 0;
        re->EndFrame(nullptr, nullptr);
    }
    Cvar_Reset("logs.level.default");

    CvarCapture capture;
    re->BeginFrame();
    re->AddPolyToScene(0, 3, verts.data());
    EXPECT_EQ(backEndData.frame[tr.smpFrame]->numPolys, 0);
    re->EndFrame(nullptr, nullptr);
    EXPECT_NE(capture.Text().find("RE_AddPolyToScene: NULL poly shader"), std::string::npos);
}

// A polygon takes the first fog volume its bounds touch; volume 0 is no fog.
TEST_F(SceneSubmission, APolygonTakesTheFirstFogItTouches)
{
    bspWorld_t world {};
    fogVolume_t fogs[4] {};
    // Boxes along x, all of them holding the triangles' y and z.
    auto box = [](fogVolume_t& fog, float from, float to) {
        fog.bounds[0][0] = from;
        fog.bounds[1][0] = to;
        for (int k = 1; k < 3; ++k) {
            fog.bounds[0][k] = -10;
            fog.bounds[1][k] = 10;
        }
    };
    box(fogs[1], 1000, 2000);
    box(fogs[2], 102, 150); // touches the triangle at 100 at its far corner
    box(fogs[3], -10, 150);
    world.fogs = fogs;
    world.numFogs = 4;
    R_WorldState().world = &world;
    struct Case {
        const char* what;
        float at;
        int fog;
    };
    const Case cases[] = {{"fogs 2 and 3", 1, 2}, {"only fog 3", 0, 3}, {"no fog", 30, 0}, {"fog 1", 15, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        re->BeginFrame();
        const std::vector<polyVert_t> verts = Triangle(c.at);
        re->AddPolyToScene(1, 3, verts.data());
        ASSERT_EQ(backEndData.frame[tr.smpFrame]->numPolys, 1);
        EXPECT_EQ(backEndData.frame[tr.smpFrame]->polys[0].fogIndex, c.fog);
        re->EndFrame(nullptr, nullptr);
    }
    // Only fog entry 0: nothing to touch.
    world.numFogs = 1;
    re->BeginFrame();
    const std::vector<polyVert_t> verts = Triangle(1);
    re->AddPolyToScene(1, 3, verts.data());
    EXPECT_EQ(backEndData.frame[tr.smpFrame]->polys[0].fogIndex, 0);
    re->EndFrame(nullptr, nullptr);
    R_WorldState().world = nullptr;
}

// On oa_koth1, whose four fog brushes are its fogs 1 to 4: triangles about each fog's box
// (its centre, touching its upper corner, a unit beyond it) and spanning several fogs take the
// fog that testdata/fog_touch.py finds from the file's brushes and planes.
TEST_F(SceneSubmission, PolygonsOnOaKoth1TakeTheFirstOfItsFogsTheyTouch)
{
    Renderer::Test::LoadLegacyPak(Renderer::Test::kPak088);
    re->LoadWorld("maps/oa_koth1.bsp");
    ASSERT_NE(R_WorldState().world, nullptr);
    ASSERT_EQ(R_WorldState().world->numFogs, 5);
    std::istringstream lines(RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/frontend/testdata/fog_touch.py",
        {Renderer::Test::MapSource(Renderer::Test::kPak088, "maps/oa_koth1.bsp")}, "", "/usr/bin/python3"));
    int records = 0;
    ASSERT_TRUE(lines >> records);
    EXPECT_EQ(records, 4);
    std::vector<int> expected;
    std::set<int> fogsSeen;
    re->BeginFrame();
    for (std::vector<polyVert_t> verts(3); lines >> verts[0].xyz[0];) {
        for (int i = 0; i < 3; ++i) {
            for (int k = i == 0 ? 1 : 0; k < 3; ++k)
                ASSERT_TRUE(lines >> verts[static_cast<size_t>(i)].xyz[k]);
        }
        int fog = 0;
        ASSERT_TRUE(lines >> fog);
        expected.push_back(fog);
        fogsSeen.insert(fog);
        re->AddPolyToScene(1, 3, verts.data());
    }
    const renderFrameData_t& frame = *backEndData.frame[tr.smpFrame];
    ASSERT_EQ(frame.numPolys, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(frame.polys[i].fogIndex, expected[i]) << "triangle " << i;
    re->EndFrame(nullptr, nullptr);
    // Every fog and none are asked for.
    EXPECT_EQ(fogsSeen, (std::set<int> {0, 1, 2, 3, 4}));
}

TEST_F(SceneSubmission, VisTestHandlesAndResults)
{
    std::vector<qhandle_t> handles;
    for (int i = 0; i < 256; ++i)
        handles.push_back(re->RegisterVisTest());
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 256);
    {
        CvarCapture capture;
        EXPECT_EQ(re->RegisterVisTest(), 0);
        EXPECT_NE(capture.Text().find("RE_RegisterVisTest - MAX_VISTESTS hit"), std::string::npos);
    }
    // A freed slot is the next one taken.
    re->UnregisterVisTest(7);
    EXPECT_EQ(re->RegisterVisTest(), 7);

    const float here[3] = {1, 2, 3};
    const float there[3] = {1, 2, 4};
    // The back end's measurement of the queued test, as it would write it.
    auto measure = [](int index, float result) { backEndData.frame[tr.smpFrame]->visTestResults[index].result = result; };
    re->BeginFrame();
    re->AddVisTestToScene(5, here, 0.5f, 4);
    measure(0, 0.75f);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(re->CheckVisibility(5), 0.75f);

    // Moved after its query was queued: that measurement is lost.
    re->BeginFrame();
    re->AddVisTestToScene(5, here, 0.5f, 4);
    re->AddVisTestToScene(5, there, 0.5f, 4);
    measure(0, 0.25f);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(re->CheckVisibility(5), 0.75f);

    // Handles out of range read 0 and queue nothing.
    re->BeginFrame();
    for (qhandle_t handle : {0, 257, -1})
        re->AddVisTestToScene(handle, here, 0, 4);
    EXPECT_EQ(tr.frameVisTestCount, 0);
    re->EndFrame(nullptr, nullptr);
    for (qhandle_t handle : {0, 257})
        EXPECT_EQ(re->CheckVisibility(handle), 0.0f);

    // An unregistered slot still answers its old result.
    re->UnregisterVisTest(5);
    EXPECT_EQ(re->CheckVisibility(5), 0.75f);
    for (qhandle_t handle : handles)
        re->UnregisterVisTest(handle);
}

// The commands of a scene in order, and the arrays each scene of a frame takes.
TEST_F(SceneSubmission, ScenesQueueTheirCommandsInOrderAndContinueEachOthersArrays)
{
    const float origin[3] = {};
    const std::vector<polyVert_t> verts = Triangle(1);
    struct Case {
        const char* what;
        bool realtimeLighting;
        int width;
        std::vector<std::string> executed;
    };
    const std::vector<Case> cases = {
        {"tiled lights", true, 640,
            {"clear", "lights", "depth lights 2 polys 1 surfaces 1", "view lights 2 polys 1 surfaces 1", "postprocess",
                "clear", "lights", "depth lights 1 polys 2 surfaces 2", "view lights 1 polys 2 surfaces 2",
                "postprocess"}},
        {"no realtime lighting", false, 640,
            {"clear", "depth lights 0 polys 1 surfaces 1", "view lights 0 polys 1 surfaces 1", "postprocess", "clear",
                "depth lights 0 polys 2 surfaces 2", "view lights 0 polys 2 surfaces 2", "postprocess"}},
        {"width 0", true, 0, {"clear", "lights", "postprocess", "clear", "lights", "postprocess"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLimp_Config2().realtimeLighting = c.realtimeLighting;
        executed.clear();
        re->BeginFrame();
        re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
        re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
        re->AddPolyToScene(1, 3, verts.data());
        const refdef_t view = View(c.width);
        re->RenderScene(&view);
        re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
        re->AddPolysToScene(1, 3, verts.data(), 1);
        re->AddPolysToScene(1, 3, verts.data(), 1);
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        EXPECT_EQ(executed, c.executed);
    }
}

// The light buffer is filled ahead of the view's depth pass, yet carries the count of tiled
// lights that its own scene's view found, not the one the scene before left.
TEST_F(SceneSubmission, TheLightBufferCommandCarriesItsOwnScenesTiledLightCount)
{
    const float origin[3] = {};
    const std::vector<polyVert_t> verts = Triangle(1);
    constexpr int kInverted = 0x1;
    tiledCounts.clear();
    re->BeginFrame();
    for (int i = 0; i < 3; ++i)
        re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
    re->AddPolyToScene(1, 3, verts.data());
    const refdef_t view = View();
    re->RenderScene(&view);
    re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
    re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, kInverted);
    re->AddPolyToScene(1, 3, verts.data());
    re->RenderScene(&view);
    // A scene too small to have a view counts none.
    re->AddLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
    const refdef_t empty = View(0);
    re->RenderScene(&empty);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(tiledCounts, (std::vector<int> {3, 1, 0}));
    EXPECT_EQ(std::count(executed.begin(), executed.end(), "lights"), 3);
    EXPECT_EQ(executed[1], "lights") << "the light buffer is filled before the first view's depth pass";
}

// Without a world the view reaches 2048 units, or r_zfar when that is farther; the blur vector
// arrives in eye space.
TEST_F(SceneSubmission, AViewWithoutAWorldReaches2048UnitsAndBlursInEyeSpace)
{
    struct Case {
        const char* zfar;
        float far;
    };
    for (const Case& c : {Case {"0", 2048}, Case {"5000", 5000}, Case {"100", 2048}}) {
        SCOPED_TRACE(c.zfar);
        Cvar_Set("r_zfar", c.zfar);
        refdef_t view = View();
        const float blur[3] = {1, 2, 3};
        std::copy(blur, blur + 3, view.motionBlurVector);
        lastView = {};
        re->BeginFrame();
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        ASSERT_TRUE(lastView.seen);
        const viewParms_t& parms = lastView.parms;
        EXPECT_EQ(parms.zFar, c.far);
        EXPECT_EQ(parms.zNear, 3.0f);
        // GL's finite projection from 3 to the far distance.
        EXPECT_NEAR(parms.projectionMatrix[10], -(c.far + 3) / (c.far - 3), 1e-6);
        EXPECT_NEAR(parms.projectionMatrix[14], -2 * c.far * 3 / (c.far - 3), 1e-3);
        // Forward x, left y, up z: eye x is -left, eye y up, and depth towards the viewer.
        const float* eye = lastView.blur;
        EXPECT_NEAR(eye[0], -2, 1e-6);
        EXPECT_NEAR(eye[1], 3, 1e-6);
        EXPECT_NEAR(eye[2], 1, 1e-6);
    }
    Cvar_Reset("r_zfar");
}

TEST_F(SceneSubmission, ASceneHasAtMostTenViews)
{
    re->BeginFrame();
    const refdef_t view = View();
    re->RenderScene(&view);
    CvarCapture capture;
    // Views 1 to 9 of the scene, as portals would ask for them, and one more.
    for (int i = 1; i <= 10; ++i)
        R_RenderView(tr.viewParms);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(std::count(executed.begin(), executed.end(), "view lights 0 polys 0 surfaces 0"), 10) << testing::PrintToString(executed);
    EXPECT_NE(capture.Text().find("MAX_VIEWS (10) hit. Don't add more mirrors or portals. Skipping view ..."),
        std::string::npos);
}

TEST_F(SceneSubmission, UnusableViewsAreSkippedWithAWarning)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int field; // 0 origin, 1 axis, 2 fovX, 3 fovY
        float value;
    };
    const Case cases[] = {{"NaN origin", 0, nan}, {"infinite axis", 1, INFINITY}, {"fovX 0", 2, 0}, {"fovY 180", 3, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refdef_t view = View();
        float* fields[] = {&view.viewOrigin[1], &view.viewAxis[2][0], &view.fovX, &view.fovY};
        *fields[c.field] = c.value;
        executed.clear();
        CvarCapture capture;
        re->BeginFrame();
        re->RenderScene(&view);
        re->EndFrame(nullptr, nullptr);
        EXPECT_TRUE(executed.empty());
        EXPECT_NE(capture.Text().find("RE_RenderScene: view skipped"), std::string::npos);
    }
}

// The cgame's visibility calls, through the export table, on oa_bases3: spawn points that see
// each other's clusters and some that do not, as the map tool answers.
TEST_F(SceneSubmission, TheExportTableAnswersVisibilityAsTheMapTool)
{
    const float noWorld[3] = {};
    EXPECT_FALSE(re->inPVS(noWorld, noWorld));
    Renderer::Test::LoadLegacyPak(Renderer::Test::kPak088);
    re->LoadWorld("maps/oa_bases3.bsp");
    ASSERT_NE(R_WorldState().world, nullptr);
    // Eyes of the map's first, second and sixth spawn points.
    const float eyes[3][3] = {{3616, 48, 106}, {1536, -448, 10}, {3312, -864, 34}};
    std::string input;
    for (const auto& eye : eyes)
        input += Str::Format("%g %g %g\n", eye[0], eye[1], eye[2]);
    std::istringstream lines(Renderer::Test::MapTool(
        {"pvs", Renderer::Test::MapSource(Renderer::Test::kPak088, "maps/oa_bases3.bsp")}, input));
    std::vector<int> clusters;
    std::vector<std::set<int>> visible;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int leaf = 0, cluster = 0, area = 0, count = 0;
        fields >> leaf >> cluster >> area >> count;
        clusters.push_back(cluster);
        visible.emplace_back(std::istream_iterator<int>(fields), std::istream_iterator<int>());
    }
    ASSERT_EQ(clusters.size(), 3u);
    int seen = 0, unseen = 0;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(testing::Message() << a << " to " << b);
            const bool expected = visible[a].count(clusters[b]) == 1;
            EXPECT_EQ(re->inPVS(eyes[a], eyes[b]), expected);
            (expected ? seen : unseen)++;
        }
    }
    // Both answers are asked for.
    EXPECT_GT(seen, 0);
    EXPECT_GT(unseen, 0);
}

// With the world drawn by materials a view queues both passes though it lists no surface of its
// own, as the materials draw in the depth pass; a scene without the world is left alone.
TEST_F(SceneSubmission, AViewOfMaterialsQueuesItsDepthPassWithoutSurfaces)
{
    GLimp_Config2().realtimeLighting = false;
    GLimp_Config2().hasMaterialSystem = true;
    materialSystem.generatedWorldCommandBuffer = true;
    re->BeginFrame();
    const refdef_t view = View();
    re->RenderScene(&view);
    EXPECT_EQ(materialSystem.frames[materialSystem.nextFrame].viewCount, 0u);
    // The scene's view once more, as a view of the world.
    tr.refdef.viewFlags = 0;
    R_RenderView(tr.viewParms);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(executed, (std::vector<std::string> {"clear", "view lights 0 polys 0 surfaces 0", "postprocess",
                            "depth lights 0 polys 0 surfaces 0", "view lights 0 polys 0 surfaces 0"}));
    EXPECT_EQ(materialSystem.frames[materialSystem.nextFrame].viewCount, 1u);
    materialSystem.Reset();
    GLimp_Config2().hasMaterialSystem = false;
}

} // namespace
