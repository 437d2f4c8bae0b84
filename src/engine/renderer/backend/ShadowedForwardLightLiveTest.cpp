// The forward lighting over the shadow maps under the test command's display: the
// floor-and-box map seen from straight above at 256 x 256, an omni or projected light beside
// and above the box, or the sun, drawn once without shadows and once with them in each
// shadowing mode, read back with glReadPixels and checked against a numpy ray-box test of
// where the box's shadow lies (backend/testdata/box_shadow_reference.py).

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/backend/ShadowMaps.h"
#include "engine/renderer/backend/detail/MainViewPass.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LightTestPak.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using namespace Renderer::Test;

constexpr const char* kReference = VEXMOR_SOURCE_DIR "/src/engine/renderer/backend/testdata/box_shadow_reference.py";
constexpr int kSize = 256;
constexpr float kFov = 90.0f;
constexpr float kEyeHeight = 400.0f;
constexpr vec3_t kLightOrigin = {96.0f, 0.0f, 128.0f};
constexpr float kRadius = 300.0f;
// 512 texels a cube face by default.
constexpr int kShadowLod = 1;

// The shadowing mode and the sun's split count are latched: each start reads its own.
struct ShadowingStart {
    const char* shadows;
    const char* splits;
};

void PrintTo(const ShadowingStart& start, std::ostream* out)
{
    *out << "cg_shadows " << start.shadows << ", " << start.splits << " splits";
}

// A light as the reference takes it: a point "x,y,z", or "sun:x,y,z" toward a sun.
std::string Point(const vec3_t point, const char* prefix = "")
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s%.9g,%.9g,%.9g", prefix, static_cast<double>(point[0]),
        static_cast<double>(point[1]), static_cast<double>(point[2]));
    return text;
}

class ShadowingPackage : public testing::TestWithParam<ShadowingStart> {
protected:
    void SetUp() override
    {
        m_pak = std::make_unique<LightTestPak>();
        Cvar::SetValue("r_mode", "-1");
        Cvar::SetValue("r_customwidth", std::to_string(kSize));
        Cvar::SetValue("r_customheight", std::to_string(kSize));
        Cvar::SetValue("r_fullscreen", "0");
        Cvar::SetValue("r_realtimeLighting", "1");
        Cvar::SetValue("r_realtimeLightingRenderer", "0");
        // The floor's black lightmap under the light alone, with the plain cosine term.
        Cvar::SetValue("r_lightMode", "3");
        Cvar::SetValue("r_halfLambertLighting", "0");
        Cvar::SetValue("cg_shadows", GetParam().shadows);
        Cvar::SetValue("r_parallelShadowSplits", GetParam().splits);
    }
    void TearDown() override
    {
        Cvar::SetValue("cg_shadows", "1");
        Cvar::SetValue("r_parallelShadowSplits", "2");
        FS::PakPath::ClearPaks();
        m_pak.reset();
    }

    std::unique_ptr<LightTestPak> m_pak;
};

class ShadowedForwardLight : public StartedRendererOn<ShadowingPackage> {
protected:
    void SetUp() override
    {
        StartedRendererOn<ShadowingPackage>::SetUp();
        ASSERT_TRUE(config2.shadowMapping) << "cg_shadows " << GetParam().shadows;
        ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld(kLightTestMap); }), "");
    }

    // The omni light as the front end leaves it for the back end, with or without shadows.
    static sceneLight_t Light(bool shadowed)
    {
        sceneLight_t light = Renderer::Test::PreparedOmniLight(
            kLightOrigin, kRadius, R_FindShader("lights/defaultPointLight", SHADER_LIGHT, RSF_DEFAULT));
        light.scale = 2.0f;
        light.shadowless = !shadowed;
        light.shadowLod = shadowed ? kShadowLod : kNoShadowLod;
        return light;
    }

    void DrawFloor(bool withLight = false, const vec3_t origin = kLightOrigin, int flags = 0)
    {
        const refdef_t refdef = FloorView();
        re->BeginFrame();
        re->ClearScene();
        if (withLight)
            re->AddLightToScene(origin, kRadius, 2.0f, 1.0f, 1.0f, 1.0f, 0, flags);
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
    }

    static refdef_t FloorView()
    {
        refdef_t refdef {};
        refdef.width = kSize;
        refdef.height = kSize;
        refdef.fovX = kFov;
        refdef.fovY = kFov;
        refdef.viewOrigin[2] = kEyeHeight;
        const axis_t down = {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                refdef.viewAxis[i][k] = down[i][k];
        return refdef;
    }

    // A light the cgame's calls cannot add (projected or directional), put into the scene as
    // they would put it: the front end prepares it and pairs it with the surfaces it lights
    // and shadows. The main framebuffer as the reference reads it.
    std::string SceneFloor(const sceneLight_t& record, bool shadowed, const char* file)
    {
        Cvar::SetValue("r_realtimeLightingCastShadows", shadowed ? "1" : "0");
        const refdef_t refdef = FloorView();
        re->BeginFrame();
        re->ClearScene();
        sceneLight_t& light = backEndData.frame[tr.smpFrame]->lights[tr.frameLightCount++];
        light = record;
        light.shadowless = !shadowed;
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
        Cvar::SetValue("r_realtimeLightingCastShadows", "1");
        return ReadMain(file);
    }

    // The view with the light added through the scene, whose front end pairs it with the
    // surfaces it lights and shadows; the main framebuffer as the reference reads it.
    std::string SceneFloor(bool shadowed, const vec3_t origin = kLightOrigin, int flags = 0)
    {
        Cvar::SetValue("r_realtimeLightingCastShadows", shadowed ? "1" : "0");
        DrawFloor(true, origin, flags);
        Cvar::SetValue("r_realtimeLightingCastShadows", "1");
        return ReadMain(shadowed ? "/scene-shadowed.rgba" : "/scene-unshadowed.rgba");
    }

    // Every world surface lit by the light and casting into its maps; the window as the
    // reference reads it.
    std::string LightFloor(bool shadowed)
    {
        sceneLight_t light = Light(shadowed);
        return LightFloor(light, shadowed ? "/shadowed.rgba" : "/unshadowed.rgba");
    }

    std::string LightFloor(sceneLight_t& light, const char* file)
    {
        EXPECT_FALSE(light.lightShader->isDefault);
        const bspWorld_t& world = R_WorldRecord();
        std::vector<interaction_t> interactions(static_cast<size_t>(world.numSurfaces));
        for (size_t i = 0; i < interactions.size(); ++i) {
            interaction_t& interaction = interactions[i];
            interaction.type = kInteractionLight | kInteractionShadow;
            interaction.light = &light;
            interaction.entity = &R_WorldEntity();
            interaction.surface = reinterpret_cast<int*>(world.surfaces[i].data);
            interaction.shader = world.surfaces[i].shader;
            interaction.cubeSides = kAllCubeSides;
            interaction.scissorWidth = kSize;
            interaction.scissorHeight = kSize;
            interaction.next = i + 1 < interactions.size() ? &interactions[i + 1] : nullptr;
        }
        light.interactionHead = interactions.data();
        light.interactionTail = &interactions.back();

        DrawFloor();
        Renderer::detail::BeginMainViewPass();
        backEnd.viewParms.interactions = interactions.data();
        backEnd.viewParms.interactionCount = static_cast<int>(interactions.size());
        RB_RenderInteractionsShadowMapped();
        backEnd.viewParms.interactions = nullptr;
        backEnd.viewParms.interactionCount = 0;

        return ReadMain(file);
    }

    std::string ReadMain(const char* file)
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, rendererFBOs.mainFBO[backEnd.currentMainFBO]->frameBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // The renderer's state cache trusts the binding it left.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        const std::string path = m_scratch.Path() + file;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        return path;
    }

    // Dark: the most of the light that a pixel well inside the shadow may keep.
    std::string Compare(const std::string& unshadowed, const std::string& shadowed, int* status,
        const std::string& light = Point(kLightOrigin), double dark = 0.05)
    {
        char words[160];
        std::snprintf(words, sizeof(words), " %d %g %g %s ", kSize, static_cast<double>(kFov),
            static_cast<double>(kEyeHeight), light.c_str());
        return FS::Test::RunCommand("/usr/bin/python3 " + FS::Test::Quote(kReference) + words
                + FS::Test::Quote(unshadowed) + " " + FS::Test::Quote(shadowed) + " " + std::to_string(dark) + " 2>&1",
            status);
    }

    ScratchDir m_scratch;
};

// The white clear of the texels that no caster reached must read as lit, and the box's own
// depth as shadow, in each mode's warp of the depth.
TEST_P(ShadowedForwardLight, TheBoxShadowsTheFloorWhereTheRayBoxTestSays)
{
    const std::string unshadowed = LightFloor(false);
    const std::string shadowed = LightFloor(true);
    int status = -1;
    const std::string report = Compare(unshadowed, shadowed, &status);
    EXPECT_EQ(status, 0) << report;
}

// The same light added through the scene: its interactions, shadow level and scissor come
// from the view's front end.
TEST_P(ShadowedForwardLight, ALightAddedToTheSceneCastsTheBoxShadow)
{
    const std::string unshadowed = SceneFloor(false);
    const std::string shadowed = SceneFloor(true);
    int status = -1;
    const std::string report = Compare(unshadowed, shadowed, &status);
    EXPECT_EQ(status, 0) << report;
}

// A restricted light's world casts its shadows in the clip pass alone, into the clip map,
// which the lighting reads too. The next light, without clip casters, finds that map white
// again, not holding the shadow that the restricted light cast from the other side of the box.
TEST_P(ShadowedForwardLight, ARestrictedLightsWorldShadowsThroughTheClipMapWhichTheNextFindsWhite)
{
    constexpr int kRestricted = 0x2;
    const vec3_t mirrored = {-kLightOrigin[0], kLightOrigin[1], kLightOrigin[2]};
    int status = -1;
    const std::string restrictedUnshadowed = SceneFloor(false, mirrored, kRestricted);
    const std::string restricted = SceneFloor(true, mirrored, kRestricted);
    const std::string report = Compare(restrictedUnshadowed, restricted, &status, Point(mirrored));
    EXPECT_EQ(status, 0) << report;

    const std::string next = SceneFloor(true);
    const std::string nextUnshadowed = SceneFloor(false);
    const std::string nextReport = Compare(nextUnshadowed, next, &status);
    EXPECT_EQ(status, 0) << nextReport;
}

// A light as the cgame would have it, white, at twice the intensity, lighting every entity.
sceneLight_t SceneRecord(int type, const vec3_t origin)
{
    sceneLight_t light {};
    light.rlType = type;
    for (int i = 0; i < 3; ++i) {
        light.origin[i] = origin[i];
        light.color[i] = 1.0f;
    }
    light.rotation[3] = 1.0f;
    light.scale = 2.0f;
    light.radius = kRadius;
    light.additive = true;
    light.entityRangeFirst = light.entityRangeLast = -1;
    return light;
}

// The projected light of the omni light's place, aimed down past the box at (-100, 0, 0). Its
// frustum lies symmetrically about its target when the target's products with the unit right
// and up vectors are their lengths, the up one negated: so the target is the frustum's middle
// (351 units toward that point), the right and up vectors its half-extents of 175 units,
// 35 degrees at the depth of 250 units along their normal. The falloff reaches 1.6 times the
// target. The whole shadow then lies within the lit disc of the light's image.
TEST_P(ShadowedForwardLight, AProjectedLightCastsTheBoxShadowFromItsApex)
{
    sceneLight_t light = SceneRecord(1, kLightOrigin);
    // The map holds the distance over the radius: beyond it every receiver reads as shadowed.
    light.radius = 600.0f;
    const vec3_t target = {-294.0f, 0.0f, -192.0f};
    const vec3_t right = {-24.7f, 123.7f, -121.3f};
    const vec3_t up = {24.7f, 123.7f, 121.3f};
    for (int i = 0; i < 3; ++i) {
        light.frustumTarget[i] = target[i];
        light.frustumRight[i] = right[i];
        light.frustumUp[i] = up[i];
        light.falloffEnd[i] = 1.6f * target[i];
    }
    const std::string unshadowed = SceneFloor(light, false, "/projected-unshadowed.rgba");
    const std::string shadowed = SceneFloor(light, true, "/projected-shadowed.rgba");
    int status = -1;
    const std::string report = Compare(unshadowed, shadowed, &status);
    EXPECT_EQ(status, 0) << report;

    // The reference tells a shadow cast from elsewhere: mirrored through the box.
    const vec3_t mirrored = {-kLightOrigin[0], kLightOrigin[1], kLightOrigin[2]};
    const std::string spoiled = Compare(unshadowed, shadowed, &status, Point(mirrored));
    EXPECT_EQ(status, 1) << spoiled;
}

// The sun low in the +x sky: its parallel rays lay the box's shadow 85 units long toward -x,
// through the maps of the view's splits. ESM and VSM soften with the depth range their moments
// spread over, which for the sun's splits is the floor's, some 1000 units, against the omni
// light's 300: right behind the box the shadow keeps up to about 16 % of the light there
// (EVSM none), so it may keep 20 %.
TEST_P(ShadowedForwardLight, TheSunCastsTheBoxShadowAlongItsDirection)
{
    const vec3_t sun = {0.8f, 0.0f, 0.6f};
    const vec3_t centre = {0.0f, 0.0f, 0.0f};
    sceneLight_t light = SceneRecord(2, centre);
    // The cosine term of 0.6 alone, which leaves the floor short of white.
    light.scale = 1.0f;
    light.radius = 2000.0f;
    for (int i = 0; i < 3; ++i) {
        light.center[i] = sun[i];
        R_WorldState().sunDirection[i] = sun[i];
    }
    const std::string unshadowed = SceneFloor(light, false, "/sun-unshadowed.rgba");
    const std::string shadowed = SceneFloor(light, true, "/sun-shadowed.rgba");
    for (float& component : R_WorldState().sunDirection)
        component = 0.0f;
    int status = -1;
    constexpr double kSunDark = 0.2;
    const std::string report = Compare(unshadowed, shadowed, &status, Point(sun, "sun:"), kSunDark);
    EXPECT_EQ(status, 0) << report;

    const vec3_t mirrored = {-sun[0], sun[1], sun[2]};
    const std::string spoiled = Compare(unshadowed, shadowed, &status, Point(mirrored, "sun:"), kSunDark);
    EXPECT_EQ(status, 1) << spoiled;
}

// ESM at 16 and 32 bits, VSM at 16 bits, EVSM.
INSTANTIATE_TEST_SUITE_P(ShadowingModes, ShadowedForwardLight,
    testing::Values(ShadowingStart {"2", "2"}, ShadowingStart {"3", "2"}, ShadowingStart {"4", "2"},
        ShadowingStart {"6", "2"}),
    [](const auto& info) { return std::string("cg_shadows_") + info.param.shadows; });

GLuint BoundTexture(int unit)
{
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    return static_cast<GLuint>(texture);
}

class SpeedsReport : public ShadowedForwardLight { };

// r_speeds 8 times each view's opaque and lighting passes behind a glFinish, and the next
// frame's end reports them; under any other value nothing is timed. A clock that moves on at
// every reading shows each pass took some time, however fast the driver.
TEST_P(SpeedsReport, EightTimesTheOpaqueAndTheLightingPasses)
{
    const auto clock = ri.Milliseconds;
    ri.Milliseconds = [] {
        static int now = 0;
        return now += 4;
    };
    Cvar::SetValue("r_speeds", "8");
    DrawFloor(true);
    std::string report;
    {
        CvarCapture capture;
        DrawFloor(true);
        report = capture.Text();
    }
    Cvar::SetValue("r_speeds", "1");
    DrawFloor(true);
    Cvar::SetValue("r_speeds", "0");
    ri.Milliseconds = clock;

    std::smatch times;
    ASSERT_TRUE(std::regex_search(report, times, std::regex("forward shading times: ambient:(\\d+) lighting:(\\d+)")))
        << report;
    EXPECT_GT(std::stoi(times[1]), 0);
    EXPECT_GT(std::stoi(times[2]), 0);
    EXPECT_EQ(backEnd.pc.forwardAmbientTime.load(), 0);
    EXPECT_EQ(backEnd.pc.forwardLightingTime.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Timed, SpeedsReport, testing::Values(ShadowingStart {"3", "2"}),
    [](const auto&) { return std::string("cg_shadows_3"); });

class SunShadowUnits : public ShadowedForwardLight { };

// The sun's pass binds map and clip map 0 always, and the maps of split i (units 5 + i and
// 10 + i) only while the split count exceeds i - 1.
TEST_P(SunShadowUnits, TheSunPassBindsTheMapsOfItsSplitsAlone)
{
    constexpr int kUnitShadowMap = 5;
    constexpr int kUnitShadowClipMap = 10;
    R_WorldState().sunDirection[0] = 0.6f;
    R_WorldState().sunDirection[2] = 0.8f;
    sceneLight_t light = Light(true);
    light.rlType = 2;
    light.shadowLod = 0;
    light.direction[0] = 0.6f;
    light.direction[2] = 0.8f;
    for (int i = 0; i < kLightShadowSplitMaps; ++i) {
        for (int unit : {kUnitShadowMap + i, kUnitShadowClipMap + i}) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, 0);
            glState.currenttextures[static_cast<size_t>(unit)] = 0;
        }
    }
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + glState.currenttmu));
    (void)LightFloor(light, "/sun.rgba");

    const int splits = std::stoi(GetParam().splits);
    for (int i = 0; i < kLightShadowSplitMaps; ++i) {
        SCOPED_TRACE(i);
        const bool bound = i == 0 || splits > i - 1;
        EXPECT_EQ(BoundTexture(kUnitShadowMap + i) == builtinImages.sunShadowMapFBOImage[i]->glTexture, bound);
        EXPECT_EQ(
            BoundTexture(kUnitShadowClipMap + i) == builtinImages.sunShadowClipMapFBOImage[i]->glTexture, bound);
    }
    R_WorldState().sunDirection[0] = 0.0f;
    R_WorldState().sunDirection[2] = 0.0f;
}

INSTANTIATE_TEST_SUITE_P(SplitCounts, SunShadowUnits,
    testing::Values(ShadowingStart {"4", "0"}, ShadowingStart {"4", "1"}, ShadowingStart {"4", "2"},
        ShadowingStart {"4", "3"}, ShadowingStart {"4", "4"}),
    [](const auto& info) { return std::string("splits_") + info.param.splits; });

} // namespace
