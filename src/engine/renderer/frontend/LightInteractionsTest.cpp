// Lights of a view and their interactions on a real map with doors, oa_shouse, seen from its first
// spawn point through the scene entry points, headless; the scissors against a projection
// written in numpy from the view maths.

#include "engine/renderer/frontend/LightInteractions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/VectorInline.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/ErrorsTesting.h"
#include "engine/core/testing/RunTool.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldSurface.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::Test;
using Sys::detail::DropMessage;

// Puts lights and map entities into a scene, renders it, and reads the prepared light records and
// interactions back from arrays the fixture owns. A typical test toggles the scene buffers to
// start an empty scene, adds lights and submodels in an order that can matter, calls Render and
// then inspects Light(i), numbered in order of adding, and tr.viewParms. Other tests call the
// builder, the append, the comparison, the cube side test or the back end's walk directly on
// records they fill in. The engine state is global, so whatever a test changes must be put back by
// TearDown or by the test itself.
constexpr int kInverted = 0x1;
constexpr int kRestricted = 0x2;
// The two angles belong to a 640 by 480 picture: half of 90 degrees has tangent 1, times 480/640
// gives 0.75, and twice the arc tangent of 0.75 is 73.74 degrees.
constexpr float kFovX = 90.0f;
constexpr float kFovY = 73.74f;

// The first info_player_deathmatch of the map, at eye height.
void FirstSpawn(const char* entities, vec3_t eye)
{
    const std::string text = entities;
    // The entity string is a run of brace-enclosed blocks, one per entity. Leaving braces out of
    // the class keeps each match within a single block, so the origin found below belongs to the
    // same entity as the class name.
    const std::regex block(R"(\{([^{}]*)\})");
    for (auto b = std::sregex_iterator(text.begin(), text.end(), block); b != std::sregex_iterator(); ++b) {
        const std::string body = (*b)[1];
        if (body.find("info_player_deathmatch") == std::string::npos)
            continue;
        std::smatch origin;
        // A failed ASSERT returns from the function, which gtest permits only where the return
        // type is void; that is why the eye comes back through a parameter.
        ASSERT_TRUE(std::regex_search(body, origin, std::regex(R"re("origin"\s+"([^"]*)")re")));
        std::istringstream(origin[1].str()) >> eye[0] >> eye[1] >> eye[2];
        eye[2] += 26.0f;
        return;
    }
    FAIL() << "no spawn point";
}

// The renderer reads the setting once latched, as at its start.
void SetTiled(int tiled)
{
    Cvar_Set("r_realtimeLightingRenderer", std::to_string(tiled).c_str());
    Cvar::Latch(r_realtimeLightingRenderer);
}

// Owns the storage that the frame record points into, so tests can look straight at the lights,
// entities and interactions the renderer wrote. The base fixture is set up first and torn down
// last, around everything done here.
class LightInteractions : public WorldFixture {
protected:
    void SetUp() override
    {
        WorldFixture::SetUp();
        // This has to come before the settings are registered and the map is loaded, so that both
        // already see the value.
        Cvar_Set("r_mergeLeafSurfaces", "0");
        R_RegisterSettings();
        // The global is copied before its frame pointers are replaced. TearDown puts the copy
        // back, as the pointers set below would otherwise outlive the fixture's arrays.
        m_saved = backEndData;
        m_frame->entities = m_entities.data();
        m_frame->lights = m_lights.data();
        m_frame->drawSurfaces = m_drawSurfaces.data();
        m_frame->interactions = m_interactions.data();
        backEndData.frame[0] = m_frame.get();
        backEndData.frame[1] = nullptr;
        // Only frame 0 has a record behind it, so the current frame index must be 0 as well.
        tr.smpFrame = 0;
        LoadLegacyPak(kPak088);
        ASSERT_EQ(Load("maps/oa_shouse.bsp").first, "");
        m_world = R_WorldState().world;
        ASSERT_NE(m_world, nullptr);
        FirstSpawn(m_world->entityString, m_eye);
        // The clock import is filled in only when nothing has set it. A constant time keeps the
        // results from depending on when the test runs.
        if (!ri.Milliseconds)
            ri.Milliseconds = [] { return 0; };
        GLimp_Config().vidWidth = 640;
        GLimp_Config().vidHeight = 480;
        // Saved ahead of the two changes below, so that TearDown can give the next test the
        // configuration this one found. Shadow mapping starts off, and the tests that need it turn
        // it on.
        m_config2 = GLimp_Config2();
        GLimp_Config2().realtimeLighting = true;
        GLimp_Config2().shadowMapping = false;
        SetTiled(0);
        tr.registered = true;
        tr.refdef = {};
        // The first view after SetUp counts its area mask as changed; Render clears the mark once
        // that view is done.
        tr.refdef.areaMaskChanged = true;
        R_ToggleSceneBuffers();
    }
    void TearDown() override
    {
        // Settings changed by a test here must be in this list, or their values carry over into
        // the next test. The tiled renderer's setting is handled by SetTiled below, because it
        // must be latched as well as set.
        for (const char* name : {"r_mergeLeafSurfaces", "r_lightScissors", "r_noInteractionSort", "r_shadowLodBias",
                 "r_realtimeLightingCastShadows", "r_drawworld", "r_facePlaneCull"})
            Cvar_Reset(name);
        R_RegisterSettings();
        SetTiled(0);
        GLimp_Config2() = m_config2;
        tr.registered = false;
        // Both records hold pointers into this fixture's arrays, such as the interactions of the
        // last view, so they are emptied before those arrays go away.
        tr.refdef = {};
        tr.viewParms = {};
        backEndData = m_saved;
        WorldFixture::TearDown();
    }

    // A view from the eye along the axes (forward, left, up).
    refdef_t View(const axis_t axis) const
    {
        // The braces zero every field not set below, so the view starts at pixel 0, 0 and carries
        // no flags and an empty area mask.
        refdef_t scene {};
        scene.width = 640;
        scene.height = 480;
        scene.fovX = kFovX;
        scene.fovY = kFovY;
        std::copy(m_eye, m_eye + 3, scene.viewOrigin);
        std::memcpy(scene.viewAxis, axis, sizeof(axis_t));
        return scene;
    }
    refdef_t Level() const
    {
        // With these axes ahead is world +X, left is +Y and up is +Z, which is what lets FromEye
        // add its three distances directly to the eye's coordinates.
        const axis_t axis = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        return View(axis);
    }

    // A point ahead, to the left and up of the eye.
    void FromEye(float ahead, float left, float up, vec3_t out) const
    {
        // The offsets go along the world axes, so they mean ahead, left and up only for the view
        // Level gives. A test that turns its view must work out its own positions.
        out[0] = m_eye[0] + ahead;
        out[1] = m_eye[1] + left;
        out[2] = m_eye[2] + up;
    }

    // The four ones are the intensity and the three colour parts, so a test varies only place,
    // radius and flags. The flags take kInverted and kRestricted, which may be combined.
    static void AddLight(const vec3_t origin, float radius, int flags = 0)
    {
        RE_AddDynamicLightToScene(origin, radius, 1.0f, 1.0f, 1.0f, 1.0f, 0, flags);
    }
    // The map's first submodel with surfaces to draw: a door.
    int Door() const
    {
        // Submodel 0 is the world itself, so the search starts at 1. A function with a result
        // cannot use ASSERT, so when nothing is found it records a failure and returns 0, the
        // world.
        for (int i = 1; i < m_world->numModels; ++i) {
            if (m_world->models[i].numSurfaces > 0)
                return i;
        }
        ADD_FAILURE() << "no submodel with surfaces";
        return 0;
    }
    // An entity of the map's submodel at its own place.
    void AddSubmodel(int index) const
    {
        refEntity_t entity {};
        // A map's submodels are registered under a star and their number, "*3" for the third. An
        // unusable handle would only show later as a light without interactions, so the type is
        // checked at once.
        entity.modelHandle = RE_RegisterModel(Str::Format("*%d", index).c_str());
        ASSERT_NE(R_GetModelByHandle(entity.modelHandle)->type, MOD_BAD) << index;
        // A submodel's vertices and bounds are already in world coordinates. A zero origin with
        // unit axes therefore leaves it in place, and tests can compare against the bounds in the
        // map's own record.
        for (int i = 0; i < 3; ++i)
            entity.axis[i][i] = 1.0f;
        RE_AddRefEntityToScene(&entity);
    }

    void Render(const refdef_t& scene)
    {
        // Several tests render more than once in one frame record; emptying the command list first
        // keeps the commands of earlier views from piling up in it.
        m_frame->commands.used = 0;
        RE_RenderScene(&scene);
        tr.refdef.areaMaskChanged = false;
    }
    // The scene's light i as the last view left it.
    sceneLight_t& Light(int i) { return m_lights[static_cast<size_t>(i)]; }
    // Follows the links from the light's head and ignores the array order and the stored count, so
    // tests can check those two against it. A light that gathered nothing gives an empty list.
    std::vector<interaction_t*> ListOf(const sceneLight_t& light) const
    {
        std::vector<interaction_t*> list;
        for (interaction_t* ia = light.interactionHead; ia; ia = ia->next)
            list.push_back(ia);
        return list;
    }
    // Counts the interactions of the whole last view, those of all its lights together, where a
    // light's own interactionCount covers only that light.
    static int ViewInteractions() { return tr.viewParms.interactionCount; }

    // The arrays have the engine's full limits, so the renderer may write up to its own bounds,
    // and a test can place itself at the very end of the interactions.
    std::unique_ptr<renderFrameData_t> m_frame = std::make_unique<renderFrameData_t>();
    std::vector<trRefEntity_t> m_entities = std::vector<trRefEntity_t>(kMaxRefEntities);
    std::vector<sceneLight_t> m_lights = std::vector<sceneLight_t>(kMaxRefLights);
    std::vector<drawSurf_t> m_drawSurfaces = std::vector<drawSurf_t>(kMaxDrawSurfaces);
    std::vector<interaction_t> m_interactions = std::vector<interaction_t>(kMaxInteractions);
    backEndData_t m_saved {};
    glconfig2_t m_config2;
    bspWorld_t* m_world = nullptr;
    vec3_t m_eye {};
};

// Two lights that differ only in the inverted flag show which of them each renderer prepares. The
// tiled one counts the plain light and gives it no interactions; the other counts none and gives
// both lights theirs.
TEST_F(LightInteractions, TheTiledRendererLeavesOnlyInvertedLightsInteractions)
{
    vec3_t ahead;
    FromEye(64, 0, 0, ahead);
    for (int tiled : {1, 0}) {
        SCOPED_TRACE(tiled);
        SetTiled(tiled);
        R_ToggleSceneBuffers();
        AddLight(ahead, 300);
        AddLight(ahead, 300, kInverted);
        Render(Level());
        // The loop value doubles as the expected count: one plain light left to the tiled pass
        // when tiled is 1, none when it is 0.
        EXPECT_EQ(tr.refdef.numTiledLights, tiled);
        EXPECT_EQ(Light(0).interactionCount == 0, tiled == 1);
        EXPECT_GT(Light(1).interactionCount, 0);
        // Counting by owner and then comparing the total proves that the view's slice holds the
        // interactions of these two lights and nothing else.
        int ofInverted = 0;
        for (int i = 0; i < ViewInteractions(); ++i)
            ofInverted += tr.viewParms.interactions[i].light == &Light(1);
        EXPECT_EQ(ofInverted, Light(1).interactionCount);
        EXPECT_EQ(ViewInteractions(), Light(0).interactionCount + Light(1).interactionCount);
    }
}

// A sun's direction is its centre when it has one, else its own forward axis, unit either way,
// the same whichever renderer draws it: the tiled one reads it from the light buffer too.
TEST_F(LightInteractions, ADirectionalLightShinesAlongItsCentreOrElseItsForwardAxis)
{
    vec3_t ahead;
    FromEye(64, 0, 0, ahead);
    // One render leaves a prepared view and a light in slot 0. The rows then rewrite that light
    // and run the builder again on the same view, without going through the scene entry points.
    AddLight(ahead, 300);
    Render(Level());
    // A quaternion holds the sine and cosine of half the angle, as x, y, z, w. A quarter turn
    // needs 45 degrees, whose sine and cosine are both 0.7071. A 60 degree turn needs 30, giving
    // 0.5 and 0.8660, and its turned forward axis (cos 60, sin 60) happens to use the same two
    // numbers.
    const float half = std::sqrt(0.5f);
    const float sixth = std::sqrt(0.75f);
    struct Row {
        const char* name;
        vec3_t center;
        quat_t rotation;
        vec3_t direction;
    };
    const Row rows[] = {
        {"unturned", {0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0}},
        {"a quarter turn about z", {0, 0, 0}, {0, 0, half, half}, {0, 1, 0}},
        {"a quarter turn about y", {0, 0, 0}, {0, half, 0, half}, {0, 0, -1}},
        {"60 degrees about z", {0, 0, 0}, {0, 0, 0.5f, sixth}, {0.5f, sixth, 0}},
        {"a centre of length 5", {0, 3, 4}, {0, 0, 0, 1}, {0, 0.6f, 0.8f}},
    };
    for (int tiled : {1, 0}) {
        SetTiled(tiled);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << ", tiled " << tiled);
            sceneLight_t& light = Light(0);
            light.rlType = 2;
            std::copy(row.center, row.center + 3, light.center);
            std::copy(row.rotation, row.rotation + 4, light.rotation);
            // Clearing the result first means that a direction left by the row before cannot pass
            // for this row's.
            std::fill(light.direction, light.direction + 3, 0.0f);
            R_BuildLightInteractions();
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(light.direction[i], row.direction[i], 1e-6f) << i;
        }
    }
}

// With its range closed before any entity came, an inverted restricted light aims at the box
// of no entity: a diagonal of twice the distance to (99999, 99999, 99999).
TEST_F(LightInteractions, AnInvertedRestrictedLightTurnsProjectiveTowardItsEntities)
{
    struct Row {
        const char* name;
        bool withDoor;
    };
    const Row rows[] = {{"empty range", false}, {"the map's first submodel", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        R_ToggleSceneBuffers();
        vec3_t origin;
        FromEye(32, 0, 0, origin);
        AddLight(origin, 300, kInverted | kRestricted);
        if (row.withDoor)
            AddSubmodel(Door());
        // A later light closes the range.
        AddLight(origin, 0.0f);
        Render(Level());
        const sceneLight_t& light = Light(0);
        // The light was added as an omni one and the builder changes its type. The frustum fields
        // checked below depend on that change, so the test stops here if it did not happen.
        ASSERT_EQ(light.rlType, 1);

        vec3_t centre = {0, 0, 0};
        // A box with corners at plus and minus 99999 has its centre at 0 and sides of 199998, so
        // its diagonal is 199998 times the square root of 3, or 346406.7.
        float diagonal = 346406.7f;
        if (row.withDoor) {
            const bspSubmodel_t& submodel = m_world->models[Door()];
            for (int i = 0; i < 3; ++i)
                centre[i] = 0.5f * (submodel.bounds[0][i] + submodel.bounds[1][i]);
            diagonal = std::sqrt(std::pow(submodel.bounds[1][0] - submodel.bounds[0][0], 2.0f)
                + std::pow(submodel.bounds[1][1] - submodel.bounds[0][1], 2.0f) + std::pow(submodel.bounds[1][2] - submodel.bounds[0][2], 2.0f));
        }
        // The expected target is the direction from the light to the box's centre, scaled to the
        // light's radius of 300. It is worked out in double precision to keep the reference's own
        // rounding out of the comparison.
        double towards[3];
        double length = 0.0;
        for (int i = 0; i < 3; ++i) {
            towards[i] = centre[i] - origin[i];
            length += towards[i] * towards[i];
        }
        length = std::sqrt(length);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(light.frustumTarget[i], 300.0 * towards[i] / length, 1e-3) << i;
        const float right = std::sqrt(DotProduct(light.frustumRight, light.frustumRight));
        const float up = std::sqrt(DotProduct(light.frustumUp, light.frustumUp));
        // The tolerance grows with the diagonal, because floats near 346406 are already 0.03
        // apart; one part in a million allows about 0.35 there.
        EXPECT_NEAR(right, diagonal, diagonal * 1e-6f);
        EXPECT_NEAR(up, diagonal, diagonal * 1e-6f);
        // The dot product of perpendicular vectors is 0, but its error grows with their lengths.
        // With lengths of diagonal and 300, this bound lets the cosine between them be off by
        // about 0.00003.
        EXPECT_NEAR(DotProduct(light.frustumRight, light.frustumTarget), 0.0f, 1e-2f * diagonal);
        EXPECT_NEAR(DotProduct(light.frustumUp, light.frustumTarget), 0.0f, 1e-2f * diagonal);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(light.falloffStart[i], 0.0f);
        EXPECT_NEAR(light.falloffLength, 300.0f, 1e-2f);

        // The target lies on the second and third side planes, and inside the other two.
        vec3_t target;
        for (int i = 0; i < 3; ++i)
            target[i] = origin[i] + light.frustumTarget[i];
        // Signed distance from a frustum plane: positive on the side its normal points to, which
        // is the inside of the frustum, and 0 on the plane itself.
        const auto distance = [&](int plane) {
            return DotProduct(light.frustumPlanes[plane].normal, target) - light.frustumPlanes[plane].dist;
        };
        EXPECT_NEAR(distance(1), 0.0f, 1e-2f);
        EXPECT_NEAR(distance(2), 0.0f, 1e-2f);
        EXPECT_GT(distance(0), 1.0f);
        EXPECT_GT(distance(3), 1.0f);
        // Its falloff planes: the start through the light, the stop through the target.
        EXPECT_NEAR(distance(4), 300.0f, 1e-2f);
        EXPECT_NEAR(distance(5), 0.0f, 1e-2f);
        EXPECT_NEAR(DotProduct(light.frustumPlanes[4].normal, origin) - light.frustumPlanes[4].dist, 0.0f, 1e-2f);
        EXPECT_EQ(light.shadowLod, 0) << "a close projective light maps at the finest level";
    }
}

// The expected values fit a level found from the light's size on screen, plus the bias, then
// limited. The close light starts at 0: biases 0 and -3 both end at 1, the lowest an omni light
// may have, and bias 2 ends at 2. The small one starts at 4, and bias 1 takes it past the last
// level to 255, the same value a shadowless light has.
TEST_F(LightInteractions, ShadowLevelOfDetailFollowsTheLightsSizeOnScreen)
{
    GLimp_Config2().shadowMapping = true;
    struct Row {
        const char* name;
        float ahead, radius;
        const char* castShadows;
        const char* bias;
        int lod;
    };
    const Row rows[] = {
        {"shadowless", 64, 300, "0", "0", 255},
        {"close omni, never level 0", 64, 300, "1", "0", 1},
        {"close omni, bias -3", 64, 300, "1", "-3", 1},
        {"close omni, bias 2", 64, 300, "1", "2", 2},
        {"small and far", 100, 1, "1", "0", 4},
        {"small and far, bias 1", 100, 1, "1", "1", 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_Set("r_realtimeLightingCastShadows", row.castShadows);
        Cvar_Set("r_shadowLodBias", row.bias);
        R_ToggleSceneBuffers();
        vec3_t origin;
        FromEye(row.ahead, 0, 0, origin);
        AddLight(origin, row.radius);
        Render(Level());
        EXPECT_EQ(Light(0).shadowLod, row.lod);
    }
}

// The floor under the spawn point: its highest upward face of front-sided shader below the eye.
const faceSurface_t* FloorBelow(const bspWorld_t& world, const vec3_t eye, worldSurface_t** surfaceOut)
{
    const faceSurface_t* best = nullptr;
    for (int i = 0; i < world.numSurfaces; ++i) {
        worldSurface_t& surface = world.surfaces[i];
        // The first int of the surface data names its kind, so it must be checked before the data
        // is read as a face below.
        if (*surface.data != SurfaceType::Face || !surface.shader || surface.shader->cullMode != 0)
            continue;
        const auto* face = reinterpret_cast<const faceSurface_t*>(surface.data);
        // With a normal of exactly (0, 0, 1) the plane's distance is simply the floor's height, so
        // it can be compared directly with the eye's z.
        if (face->plane.normal[2] != 1.0f || face->plane.dist >= eye[2])
            continue;
        // Tests the face's bounding rectangle seen from above and not its outline, which is enough
        // to find the floor under a spawn point.
        if (eye[0] < face->bounds[0][0] || eye[0] > face->bounds[1][0] || eye[1] < face->bounds[0][1] || eye[1] > face->bounds[1][1])
            continue;
        // The output surface is written together with the best face, so the two always match. When
        // no face qualifies the result is null and the output keeps the caller's value.
        if (!best || face->plane.dist > best->plane.dist) {
            best = face;
            *surfaceOut = &surface;
        }
    }
    return best;
}

// The light sits straight under the spawn point's floor, behind a face that looks up. At 0 and at
// exactly 8 units behind its plane the face must still be in the light's list; at 8.001 it must be
// gone, so the limit itself is included.
TEST_F(LightInteractions, AFaceEightUnitsBehindALightIsLitAndNoFurther)
{
    worldSurface_t* surface = nullptr;
    const faceSurface_t* floor = FloorBelow(*m_world, m_eye, &surface);
    ASSERT_NE(floor, nullptr);
    // Looks straight down with map +X at the top of the picture. The three axes must stay
    // right-handed, forward cross left giving up, or the view would be mirrored.
    const axis_t down = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    struct Row {
        float behind;
        bool lit;
    };
    for (const Row row : {Row {0.0f, true}, Row {8.0f, true}, Row {8.001f, false}}) {
        SCOPED_TRACE(row.behind);
        R_ToggleSceneBuffers();
        const vec3_t origin = {m_eye[0], m_eye[1], floor->plane.dist - row.behind};
        AddLight(origin, 64);
        Render(View(down));
        bool found = false;
        // An interaction points at the type tag at the start of the surface data, so comparing
        // addresses tells exactly which surface it is.
        for (const interaction_t* ia : ListOf(Light(0)))
            found = found || ia->surface == reinterpret_cast<int*>(surface->data);
        EXPECT_EQ(found, row.lit);
    }
}

// A restricted light lights the entities before it and casts only the shadows of those after
// it: with only those and shadow mapping, nothing of it is left. Without the world drawn the
// view's visible bounds are the origin's point, which the light reaches.
TEST_F(LightInteractions, ShadowOnlyLightsAreDropped)
{
    GLimp_Config2().shadowMapping = true;
    Cvar_Set("r_drawworld", "0");
    struct Row {
        const char* name;
        bool submodelFirst;
        bool kept;
    };
    const Row rows[] = {{"submodel after the light", false, false}, {"submodel before the light", true, true}};
    const bspSubmodel_t& submodel = m_world->models[Door()];
    vec3_t origin;
    for (int i = 0; i < 3; ++i)
        origin[i] = 0.5f * (submodel.bounds[0][i] + submodel.bounds[1][i]);
    origin[0] += 32.0f;
    // The radius is the light's distance from the world origin plus 64, so the light reaches the
    // single point that the view's bounds shrink to. A smaller radius could have the light culled,
    // and the row meant to keep it would fail for the wrong reason.
    const float radius = std::sqrt(DotProduct(origin, origin)) + 64.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        R_ToggleSceneBuffers();
        // The same two things are added in either order; only the submodel's place before or after
        // the light changes what the light does with it.
        if (row.submodelFirst)
            AddSubmodel(Door());
        AddLight(origin, radius, kRestricted);
        if (!row.submodelFirst)
            AddSubmodel(Door());
        refdef_t scene = Level();
        // From beside the submodel, looking at it.
        scene.viewOrigin[0] = origin[0] + 200.0f;
        scene.viewOrigin[1] = origin[1];
        scene.viewOrigin[2] = origin[2];
        // Turning forward and left around together is a half turn about z, which keeps the axes
        // right-handed. The viewer stands 200 units away on the +X side and so looks back along
        // -X.
        scene.viewAxis[0][0] = -1.0f;
        scene.viewAxis[1][1] = -1.0f;
        Render(scene);
        EXPECT_EQ(Light(0).interactionCount > 0, row.kept);
        EXPECT_EQ(ViewInteractions(), Light(0).interactionCount);
        // Lit, with no shadow: the light casts only the shadows of its own entities.
        for (const interaction_t* ia : ListOf(Light(0)))
            EXPECT_EQ(ia->type, kInteractionLight);
    }
}

// The rows reach each level of the comparison in turn, swapping sides to show that the sign flips.
// The first row gives the lower shader to the later entity, so the shader must win over the
// entity.
TEST_F(LightInteractions, CompareInteractionsOrdersByShaderThenWorldThenEntity)
{
    trRefEntity_t* world = &R_WorldEntity();
    // Both entities come from one array, so the first surely has the lower address, which is what
    // the last level of the order compares.
    trRefEntity_t* first = &m_entities[0];
    trRefEntity_t* second = &m_entities[1];
    struct Row {
        int shaderA;
        trRefEntity_t* entityA;
        int shaderB;
        trRefEntity_t* entityB;
        int order;
    };
    const Row rows[] = {
        {1, second, 2, world, -1},
        {2, world, 1, first, 1},
        {3, world, 3, first, -1},
        {3, first, 3, world, 1},
        {3, first, 3, second, -1},
        {3, second, 3, first, 1},
        {3, second, 3, second, 0},
    };
    for (const Row& row : rows) {
        interaction_t a {};
        interaction_t b {};
        a.shaderPosition = row.shaderA;
        a.entity = row.entityA;
        b.shaderPosition = row.shaderB;
        b.entity = row.entityB;
        const int order = R_CompareInteractions(a, b);
        // Only the sign of the result is promised, not its size, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ((order > 0) - (order < 0), row.order) << row.shaderA << " " << row.shaderB;
    }
}

// A light in the middle of a room: its list is sorted and linked in array order, and under
// r_noInteractionSort it keeps the walk's order, which the sort rearranges. The headless
// tables give the map's surfaces one shader position: they take three in turn here.
TEST_F(LightInteractions, InteractionsAreSortedUnlessTheSettingSaysNot)
{
    shader_t shaders[3];
    // Positions run backwards, 3, 2, 1, so surfaces taken in map order get 3, 2, 1, 3, 2, 1 and
    // the walk's order is very unlikely to be sorted already.
    for (int i = 0; i < 3; ++i) {
        shaders[i].interactLight = true;
        shaders[i].shaderSort = 3.0f;
        shaders[i].sortPosition = 3 - i;
    }
    for (int i = 0; i < m_world->numSurfaces; ++i) {
        worldSurface_t& surface = m_world->surfaces[i];
        // Sky surfaces keep their own shader, since sky must take no interactions; a lit shader
        // here would add surfaces that a real map never gives a light.
        if (surface.shader && !surface.shader->hasSkyParms)
            surface.shader = &shaders[i % 3];
    }
    vec3_t origin;
    FromEye(64, 0, 0, origin);
    std::vector<interaction_t> walked;
    // The unsorted pass must come first: its list is what the sorted pass is checked against.
    for (const char* noSort : {"1", "0"}) {
        SCOPED_TRACE(noSort);
        Cvar_Set("r_noInteractionSort", noSort);
        R_ToggleSceneBuffers();
        AddLight(origin, 600);
        Render(Level());
        const std::vector<interaction_t*> list = ListOf(Light(0));
        ASSERT_GE(list.size(), 10u);
        ASSERT_EQ(static_cast<int>(list.size()), Light(0).interactionCount);
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i], Light(0).interactionHead + i) << "linked in array order";
        const auto before = [](const interaction_t& a, const interaction_t& b) { return R_CompareInteractions(a, b) < 0; };
        // The records are copied by value because the next pass writes its interactions into the
        // same array.
        std::vector<interaction_t> records;
        for (const interaction_t* ia : list)
            records.push_back(*ia);
        if (noSort[0] == '1') {
            // If the walk's order were already sorted, the second pass would pass without any
            // sort, so this guards the test itself.
            EXPECT_FALSE(std::is_sorted(records.begin(), records.end(), before));
            walked = records;
            continue;
        }
        EXPECT_TRUE(std::is_sorted(records.begin(), records.end(), before));
        // A stable sort leaves ties in the walk's order. Matching it surface by surface therefore
        // asks the renderer's sort to keep ties in that order too, and to neither lose nor repeat
        // a surface.
        std::stable_sort(walked.begin(), walked.end(), before);
        ASSERT_EQ(walked.size(), records.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].surface, walked[i].surface) << i;
    }
}

// Runs four lights through each r_lightScissors mode and compares them with a separate script
// given the same numbers. At 90 degrees the picture's left edge is as far left as the depth, so
// the light 100 ahead and 120 left with radius 50 straddles it.
TEST_F(LightInteractions, ScissorsMatchTheProjectionOfTheLightsBox)
{
    struct Placed {
        float ahead, left, up, radius;
    };
    // Ahead in full view; around the eye; half off the left edge; across the near plane.
    const Placed placed[] = {{150, 0, 0, 40}, {0, 0, 0, 300}, {100, 120, 10, 50}, {20, -30, 0, 60}};
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Cvar_Set("r_lightScissors", std::to_string(mode).c_str());
        R_ToggleSceneBuffers();
        std::string lights;
        for (const Placed& p : placed) {
            vec3_t origin;
            FromEye(p.ahead, p.left, p.up, origin);
            AddLight(origin, p.radius);
            // Nine significant digits bring a float back exactly, so the script starts from the
            // very same origins and radii as the renderer.
            lights += Str::Format("%s[%.9g, %.9g, %.9g, %.9g]", lights.empty() ? "" : ", ", origin[0], origin[1], origin[2], p.radius);
        }
        Render(Level());
        const std::string input = Str::Format("{\"origin\": [%.9g, %.9g, %.9g], \"axis\": [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "
                                              "\"fovX\": %g, \"fovY\": %g, \"zNear\": 3, \"viewport\": [0, 0, 640, 480], "
                                              "\"mode\": %d, \"lights\": [%s]}",
            m_eye[0], m_eye[1], m_eye[2], kFovX, kFovY, mode, lights);
        int withInteractions = 0;
        // The script answers with four whole numbers for each light, in the order given: left,
        // bottom, width and height. Output that ends early fails the read below.
        std::istringstream expected(
            RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/frontend/testdata/light_scissor.py", {}, input, "/usr/bin/python3"));
        for (size_t i = 0; i < std::size(placed); ++i) {
            SCOPED_TRACE(i);
            int x = 0, y = 0, width = 0, height = 0;
            ASSERT_TRUE(expected >> x >> y >> width >> height);
            const sceneLight_t& light = Light(static_cast<int>(i));
            // Within a pixel: the reference rounds in double precision.
            EXPECT_NEAR(light.scissorX0, x, 1);
            EXPECT_NEAR(light.scissorY0, y, 1);
            EXPECT_NEAR(light.scissorX1 - light.scissorX0, width, 1);
            EXPECT_NEAR(light.scissorY1 - light.scissorY0, height, 1);
            // A light can have a scissor and still have reached no surface, and then there is no
            // interaction to compare.
            if (!light.interactionHead)
                continue;
            ++withInteractions;
            // Light and interaction store the rectangle differently: the light as two corners, the
            // interaction as a corner and a size.
            const interaction_t& ia = *light.interactionHead;
            EXPECT_EQ(ia.scissorX, light.scissorX0);
            EXPECT_EQ(ia.scissorY, light.scissorY0);
            EXPECT_EQ(ia.scissorWidth, light.scissorX1 - light.scissorX0);
            EXPECT_EQ(ia.scissorHeight, light.scissorY1 - light.scissorY0);
        }
        // Keeps the checks on interactions from passing only because they were skipped for nearly
        // every light.
        EXPECT_GE(withInteractions, 2);
    }
}

// The zeroed light stands at the origin, and each side sees a pyramid 90 degrees wide. A box on
// the diagonal between +X and +Y reaches both, 0x01 and 0x04, giving 0x05, and one around the
// light reaches all six, 0x3f. The last row lies at 5000, well past the radius of 1000, and still
// gives side 0: distance does not remove a side.
TEST_F(LightInteractions, CubeSidesAreTheSidesWhoseViewReachesTheBox)
{
    sceneLight_t light {};
    light.boundingRadius = 1000.0f;
    struct Row {
        const char* name;
        float mins[3], maxs[3];
        int sides;
    };
    // Sides look along +X, -X, +Y, -Y, +Z, -Z.
    const Row rows[] = {
        {"ahead on +X", {100, -10, -10}, {120, 10, 10}, 0x01},
        {"behind on -X", {-120, -10, -10}, {-100, 10, 10}, 0x02},
        {"on +Y", {-10, 100, -10}, {10, 120, 10}, 0x04},
        {"on -Y", {-10, -120, -10}, {10, -100, 10}, 0x08},
        {"above", {-10, -10, 100}, {10, 10, 120}, 0x10},
        {"below", {-10, -10, -120}, {10, 10, -100}, 0x20},
        {"across the +X +Y diagonal", {90, 90, -10}, {110, 110, 10}, 0x05},
        {"around the light", {-10, -10, -10}, {10, 10, 10}, 0x3f},
        {"past the far distance", {5000, -10, -10}, {5100, 10, 10}, 0x01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const vec3_t box[2] = {{row.mins[0], row.mins[1], row.mins[2]}, {row.maxs[0], row.maxs[1], row.maxs[2]}};
        EXPECT_EQ(R_LightCubeSidesForBox(light, box), row.sides);
    }
    // The same boxes about a light elsewhere.
    light.transformedOrigin[0] = 1000.0f;
    // The box is centred above x = 1000, where the light now stands, so only the +Z side sees it.
    // Were the light's position not taken off first, the box would lie mostly along +X and give
    // 0x01.
    const vec3_t aboveIt[2] = {{990, -10, 100}, {1010, 10, 120}};
    EXPECT_EQ(R_LightCubeSidesForBox(light, aboveIt), 0x10);
}

// A valid scene is rendered first, so that the light and entity are fully prepared. Each row then
// spoils one type and runs the builder directly, where the drop must carry the message of the
// check that the value reaches.
TEST_F(LightInteractions, BadTypesDrop)
{
    AddSubmodel(Door());
    vec3_t origin;
    FromEye(64, 0, 0, origin);
    AddLight(origin, 300);
    Render(Level());
    model_t* submodel = R_GetModelByHandle(m_entities[0].e.modelHandle);
    struct Row {
        const char* message;
        int rlType, reType, modelType;
    };
    // Each row sets all three types, which also puts back the value the row before had spoiled.
    const Row rows[] = {
        {"R_SetupLightView: Bad rlType", 3, 0, MOD_BSP},
        {"R_SetupLightProjection: Bad rlType", -1, 0, MOD_BSP},
        {"R_AddEntityInteractions: Bad reType", 0, -1, MOD_BSP},
        {"R_AddEntityInteractions: Bad reType", 0, 3, MOD_BSP},
        {"R_AddEntityInteractions: Bad modeltype", 0, 0, 5},
    };
    Sys::detail::SetDropClock(&Sys::detail::SpacedDropClock);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // A drop leaves the builder halfway, with the interactions of that run still counted, so
        // each row starts the count again.
        tr.refdef.numInteractions = 0;
        Light(0).rlType = row.rlType;
        m_entities[0].e.reType = row.reType;
        submodel->type = static_cast<modtype_t>(row.modelType);
        EXPECT_EQ(DropMessage([] { R_BuildLightInteractions(); }), row.message);
    }
    // The model belongs to the registered table and not to this scene, so its real type must be
    // restored before anything else uses it.
    submodel->type = MOD_BSP;
    Sys::detail::SetDropClock(nullptr);
}

// The ring stops for the frame once full, instead of wrapping over the records of lights and
// views that still link to them; a light's counts stop where they would wrap.
TEST_F(LightInteractions, AppendingStopsWhenTheFrameOrTheLightIsFull)
{
    shader_t shader {};
    shader.interactLight = true;
    int surface = static_cast<int>(SurfaceType::Face);
    sceneLight_t light {};
    // The scene starts two records before the end of the array, and the start offset set below
    // says the same. 524286 plus 2 appended makes 524288, so the third append is the first to be
    // refused.
    tr.refdef.interactions = m_interactions.data() + (kMaxInteractions - 2);
    tr.refdef.numInteractions = 0;
    tr.sceneInteractionStart = kMaxInteractions - 2;
    tr.pc = {};
    CvarCapture capture;
    EXPECT_TRUE(R_AppendInteraction(light, &surface, &shader, kAllCubeSides, kInteractionLight));
    EXPECT_TRUE(R_AppendInteraction(light, &surface, &shader, kAllCubeSides, kInteractionLight));
    // Three refusals must add 3 to the counter but only one line to the log, and must leave the
    // counts and the tail of the list as they were.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(R_AppendInteraction(light, &surface, &shader, kAllCubeSides, kInteractionLight));
    EXPECT_EQ(tr.refdef.numInteractions, 2);
    EXPECT_EQ(light.interactionCount, 2);
    EXPECT_EQ(light.interactionTail->next, nullptr);
    EXPECT_EQ(light.interactionHead, &m_interactions[kMaxInteractions - 2]);
    EXPECT_EQ(tr.pc.interactionsRefused, 3);
    const std::string warning = "R_AppendInteraction: more than 524288 interactions in a frame or 65535 for a light";
    EXPECT_EQ(Occurrences(capture.Text(), warning), 1);

    // The next frame, a light at its own limit.
    ++tr.frameCount;
    tr.refdef.interactions = m_interactions.data();
    tr.refdef.numInteractions = 0;
    tr.sceneInteractionStart = 0;
    sceneLight_t busy {};
    // 65535 is the largest value of a 16-bit count; one more would turn it to 0 and lose the
    // light's whole list.
    busy.interactionCount = 65535;
    EXPECT_FALSE(R_AppendInteraction(busy, &surface, &shader, kAllCubeSides, kInteractionLight));
    // The limit of one light must not stop another: this light holds two and the frame has room
    // again, so the append goes through.
    EXPECT_TRUE(R_AppendInteraction(light, &surface, &shader, kAllCubeSides, kInteractionLight));
    EXPECT_EQ(Occurrences(capture.Text(), warning), 2);
    // TearDown does not reset this offset, so it is put back here for the tests that follow.
    tr.sceneInteractionStart = 0;
}

// A shader needs only one of the two uses to be accepted, so just the row with neither is refused,
// while sky is refused even though its shader takes light.
TEST_F(LightInteractions, OnlyShadersThatTakeLightOrCastShadowsInteract)
{
    int surface = static_cast<int>(SurfaceType::Face);
    tr.refdef.interactions = m_interactions.data();
    struct Row {
        const char* name;
        bool interactLight, noShadows, sky, added;
    };
    const Row rows[] = {
        {"lit and shadowing", true, false, false, true},
        {"lit only", true, true, false, true},
        {"shadowing only", false, false, false, true},
        {"neither", false, true, false, false},
        {"sky", true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shader_t shader {};
        shader.interactLight = row.interactLight;
        shader.noShadows = row.noShadows;
        shader.hasSkyParms = row.sky;
        sceneLight_t light {};
        tr.refdef.numInteractions = 0;
        // The shadow type must raise only the shadow count. The value 7, sides 0 to 2, is passed
        // to check that the mask reaches the record unchanged.
        EXPECT_EQ(R_AppendInteraction(light, &surface, &shader, 7, kInteractionShadow), row.added);
        if (row.added) {
            EXPECT_EQ(light.shadowOnlyCount, 1);
            EXPECT_EQ(light.lightOnlyCount, 0);
            EXPECT_EQ(light.interactionHead->cubeSides, 7);
        }
    }
    sceneLight_t light {};
    EXPECT_FALSE(R_AppendInteraction(light, &surface, nullptr, 7, kInteractionLight));
}

// Each row has a single bad value and is otherwise a good light, so a check that misses one of the
// inputs shows up under that row's name.
TEST_F(LightInteractions, LightsThatAreNotFiniteAreDroppedWithAWarningAFrame)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        float origin[3], radius, intensity, colour[3];
    };
    const Row rows[] = {
        {"origin", {inf, 0, 0}, 100, 1, {1, 1, 1}},
        {"origin NaN", {0, 0, nan}, 100, 1, {1, 1, 1}},
        {"radius", {0, 0, 0}, inf, 1, {1, 1, 1}},
        {"intensity", {0, 0, 0}, 100, inf, {1, 1, 1}},
        {"colour", {0, 0, 0}, 100, 1, {1, -inf, 1}},
        {"colour NaN", {0, 0, 0}, 100, 1, {nan, 1, 1}},
    };
    const std::string warning = "RE_AddDynamicLightToScene: light dropped, its origin, colour, radius or intensity is not finite";
    CvarCapture capture;
    for (int frame = 1; frame <= 2; ++frame) {
        // The warning is limited by the frame number, so it must move on for the second pass to
        // warn again. Six lights are refused in each pass, yet the log holds one line after the
        // first and two after the second.
        ++tr.frameCount;
        R_ToggleSceneBuffers();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            RE_AddDynamicLightToScene(row.origin, row.radius, row.intensity, row.colour[0], row.colour[1], row.colour[2], 0, 0);
            EXPECT_EQ(tr.frameLightCount, 0);
        }
        EXPECT_EQ(Occurrences(capture.Text(), warning), frame);
    }
    // A good light takes a slot whatever an earlier frame left in it.
    std::memset(&Light(0), 0x7f, sizeof(sceneLight_t));
    const vec3_t origin = {1, 2, 3};
    AddLight(origin, 100);
    ASSERT_EQ(tr.frameLightCount, 1);
    // Filled with 0x7f bytes, a float left unwritten would read as about 3.4e38. Reading exactly 0
    // therefore proves that the light's projection inputs were cleared when it took the slot.
    for (const float* inputs : {Light(0).frustumTarget, Light(0).frustumRight, Light(0).frustumUp, Light(0).falloffStart,
             Light(0).falloffEnd})
        EXPECT_TRUE(inputs[0] == 0.0f && inputs[1] == 0.0f && inputs[2] == 0.0f);
}

// A portal's view is built between its parent's depth pass and full pass: the lights that the
// parent's interactions link to keep the list, scissor and shadow level the parent gave them.
TEST_F(LightInteractions, AViewInsideAnotherLeavesItsParentsLightsAsTheParentPreparedThem)
{
    GLimp_Config2().shadowMapping = true;
    Cvar_Set("r_realtimeLightingCastShadows", "1");
    vec3_t origin;
    FromEye(64, 0, 0, origin);
    AddLight(origin, 300);
    Render(Level());
    // Copied because the inner view replaces tr.viewParms. The pointer in the copy still leads to
    // the parent's interactions in the frame's array.
    const viewParms_t parent = tr.viewParms;
    ASSERT_GT(parent.interactionCount, 0);
    const sceneLight_t& light = *parent.interactions[0].light;
    // The light is held both by reference and by value: the reference shows the record as it
    // stands after the inner view, the copy what the parent had put there.
    const sceneLight_t prepared = light;

    // The same scene seen again from further back and to the left, with a narrower view.
    viewParms_t inner = parent;
    inner.fovX = 40.0f;
    inner.fovY = 30.0f;
    // A quarter turn about z: forward becomes +Y and left becomes -X. The loop below also moves
    // the origin 48 units back along the new forward, so y falls by 48.
    const float turned[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        std::copy(turned[i], turned[i] + 3, inner.orientation.axis[i]);
        inner.orientation.origin[i] -= 48.0f * turned[0][i];
        inner.pvsOrigin[i] = inner.orientation.origin[i];
    }
    R_RenderView(inner);
    const viewParms_t& nested = tr.viewParms;
    ASSERT_EQ(nested.viewIndex, 1);
    ASSERT_GT(nested.interactionCount, 0);
    const sceneLight_t& own = *nested.interactions[0].light;
    EXPECT_NE(&own, &light) << "the inner view prepares a record of its own";
    // The scene has one light, so the inner view's own record must start its list at the very
    // beginning of the inner view's slice.
    EXPECT_EQ(own.interactionHead, nested.interactions);
    // Had the inner view come to the same values, writing over the parent's light would go
    // unnoticed below, so at least one of them has to differ.
    const bool seenOtherwise = own.scissorX0 != prepared.scissorX0 || own.scissorX1 != prepared.scissorX1
        || own.shadowLod != prepared.shadowLod || own.interactionCount != prepared.interactionCount;
    EXPECT_TRUE(seenOtherwise) << "the inner view must see the light otherwise for the test to show anything";

    std::vector<const interaction_t*> parentList;
    for (int i = 0; i < parent.interactionCount; ++i) {
        EXPECT_EQ(parent.interactions[i].light, &light) << i;
        parentList.push_back(&parent.interactions[i]);
    }
    std::vector<const interaction_t*> list;
    for (const interaction_t* ia = light.interactionHead; ia; ia = ia->next)
        list.push_back(ia);
    // Comparing addresses and not contents: the parent's light must still lead through exactly the
    // records of the parent's slice, in their order, and into none of the inner view's.
    EXPECT_EQ(list, parentList);
    EXPECT_EQ(light.interactionCount, prepared.interactionCount);
    EXPECT_EQ(light.shadowLod, prepared.shadowLod);
    EXPECT_EQ(std::make_pair(light.scissorX0, light.scissorY0), std::make_pair(prepared.scissorX0, prepared.scissorY0));
    EXPECT_EQ(std::make_pair(light.scissorX1, light.scissorY1), std::make_pair(prepared.scissorX1, prepared.scissorY1));
}

// Five records owned by lights 0, 0, 1, 2, 2 must give records 0, 2 and 3 as the first ones. Their
// links are all null, so the step to the next light can only come from the change of owner along
// the array.
TEST_F(LightInteractions, TheBackEndWalksTheViewLightByLight)
{
    sceneLight_t lights[3] {};
    interaction_t records[5] {};
    const int owners[5] = {0, 0, 1, 2, 2};
    for (int i = 0; i < 5; ++i)
        records[i].light = &lights[owners[i]];
    const viewParms_t saved = backEnd.viewParms;
    backEnd.viewParms.interactions = records;
    backEnd.viewParms.interactionCount = 5;
    std::vector<const interaction_t*> firsts;
    for (interaction_t* ia = RB_NextLightInteraction(nullptr); ia; ia = RB_NextLightInteraction(ia))
        firsts.push_back(ia);
    EXPECT_EQ(firsts, (std::vector<const interaction_t*> {&records[0], &records[2], &records[3]}));
    // The array pointer stays set, so an empty view must be recognised by its count alone.
    backEnd.viewParms.interactionCount = 0;
    EXPECT_EQ(RB_NextLightInteraction(nullptr), nullptr);
    backEnd.viewParms = saved;
}

TEST_F(LightInteractions, ALightOutsideTheVisibleWorldIsSkipped)
{
    vec3_t origin;
    FromEye(64, 0, 0, origin);
    AddLight(origin, 300);
    // Far beyond every leaf of the map.
    const vec3_t outside = {90000, 90000, 90000};
    AddLight(outside, 300);
    // Clears the counters so that the sum checked below comes from this one render.
    tr.pc = {};
    Render(Level());
    EXPECT_GT(Light(0).interactionCount, 0);
    EXPECT_EQ(Light(1).interactionHead, nullptr);
    // Either cull may remove the far light, so the two counters are added. The sum of exactly 1
    // also says that the near light was not counted by either.
    EXPECT_EQ(tr.pc.lightsCulledOut + tr.pc.pvsCulledOut, 1);
}

} // namespace
