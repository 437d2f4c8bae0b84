// The forward lighting pass under the test command's display, on the floor-and-box map seen
// from straight above at 160 x 160: an omni light 128 units over the box (or a directional
// one), drawn through the interactions the test gives the view, against the numpy ray cast of
// backend/testdata/forward_lighting_reference.py (3/255 on 99 % of the floor, box edges
// excluded), read back from the main framebuffer with glReadPixels.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/backend/ForwardLighting.h"
#include "engine/renderer/backend/detail/MainViewPass.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/LightTestPak.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"

namespace {

using namespace Renderer::Test;

constexpr const char* kReference = VEXMOR_SOURCE_DIR "/src/engine/renderer/backend/testdata/forward_lighting_reference.py";
constexpr int kSize = 160;
constexpr float kFov = 90.0f;
constexpr float kEyeHeight = 400.0f;
constexpr float kLightHeight = 128.0f;
constexpr float kRadius = 300.0f;
constexpr int kLightDirectional = 2;

// What the renderer's start reads: the package, the window and the latched lighting cvars.
struct LightingStart {
    const char* name;
    const char* halfLambert;
    const char* lightMode; // nullptr: the default, lightmaps (black on this map)
};

void PrintTo(const LightingStart& start, std::ostream* out)
{
    *out << start.name;
}

class LightPackage : public testing::TestWithParam<LightingStart> {
protected:
    void SetUp() override
    {
        m_pak = std::make_unique<LightTestPak>();
        Cvar::SetValue("r_mode", "-1");
        Cvar::SetValue("r_customwidth", std::to_string(kSize));
        Cvar::SetValue("r_customheight", std::to_string(kSize));
        Cvar::SetValue("r_fullscreen", "0");
        // The forward path: realtime lights, drawn per interaction rather than in tiles.
        Cvar::SetValue("r_realtimeLighting", "1");
        Cvar::SetValue("r_realtimeLightingRenderer", "0");
        Cvar::SetValue("r_halfLambertLighting", GetParam().halfLambert);
        if (GetParam().lightMode)
            Cvar::SetValue("r_lightMode", GetParam().lightMode);
    }
    void TearDown() override
    {
        FS::PakPath::ClearPaks();
        m_pak.reset();
    }

    std::unique_ptr<LightTestPak> m_pak;
};

class ForwardLight : public StartedRendererOn<LightPackage> {
protected:
    void SetUp() override
    {
        StartedRendererOn<LightPackage>::SetUp();
        ASSERT_EQ(config.vidWidth, kSize);
        ASSERT_EQ(Sys::detail::DropMessage([&] { re->LoadWorld(kLightTestMap); }), "");
    }

    static shader_t* LightShader(const char* name)
    {
        shader_t* shader = R_FindShader(name, SHADER_LIGHT, RSF_DEFAULT);
        EXPECT_FALSE(shader->isDefault) << name;
        return shader;
    }

    // An omni light over the box, set up as the front end leaves it for the back end.
    static sceneLight_t PointLight(shader_t* shader, const vec3_t colour, float scale)
    {
        const vec3_t origin = {0.0f, 0.0f, kLightHeight};
        sceneLight_t light = Renderer::Test::PreparedOmniLight(origin, kRadius, shader);
        for (int i = 0; i < 3; ++i)
            light.color[i] = colour[i];
        light.scale = scale;
        light.inverted = scale < 0.0f;
        return light;
    }

    void DrawFloor()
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
        re->BeginFrame();
        re->ClearScene();
        re->RenderScene(&refdef);
        re->EndFrame(nullptr, nullptr);
    }

    // One interaction a world surface, lighting it.
    static std::vector<interaction_t> WorldInteractions(sceneLight_t& light)
    {
        const bspWorld_t& world = R_WorldRecord();
        std::vector<interaction_t> interactions(static_cast<size_t>(world.numSurfaces));
        for (size_t i = 0; i < interactions.size(); ++i) {
            interaction_t& interaction = interactions[i];
            interaction.type = kInteractionLight;
            interaction.light = &light;
            interaction.entity = &R_WorldEntity();
            interaction.surface = reinterpret_cast<int*>(world.surfaces[i].data);
            interaction.shader = world.surfaces[i].shader;
            interaction.cubeSides = kAllCubeSides;
            interaction.scissorWidth = kSize;
            interaction.scissorHeight = kSize;
        }
        return interactions;
    }

    std::string LightFloor(sceneLight_t& light) { return LightFloor(WorldInteractions(light)); }

    // The floor drawn, then the interactions as the view's array over the last view's main
    // framebuffer, each light's linked in the order of the array; the framebuffer's pixels as
    // the reference reads them.
    std::string LightFloor(std::vector<interaction_t> interactions)
    {
        DrawFloor();
        for (size_t i = 0; i < interactions.size(); ++i) {
            const bool sameLight = i + 1 < interactions.size() && interactions[i + 1].light == interactions[i].light;
            interactions[i].next = sameLight ? &interactions[i + 1] : nullptr;
        }
        Renderer::detail::BeginMainViewPass();
        backEnd.viewParms.interactions = interactions.data();
        backEnd.viewParms.interactionCount = static_cast<int>(interactions.size());
        RB_RenderInteractions();
        backEnd.viewParms.interactions = nullptr;
        backEnd.viewParms.interactionCount = 0;

        std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        const std::string path = m_scratch.Path() + "/floor.rgba";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        return path;
    }

    // The reference's verdict on the pixels: its report, and whether it holds.
    std::string Compare(const std::string& pixels, const sceneLight_t& light, const char* mode, int* status)
    {
        char where[96];
        if (light.rlType == kLightDirectional)
            std::snprintf(where, sizeof(where), "sun:%.9g,%.9g,%.9g", static_cast<double>(light.direction[0]),
                static_cast<double>(light.direction[1]), static_cast<double>(light.direction[2]));
        else
            std::snprintf(where, sizeof(where), "0,0,%g", static_cast<double>(kLightHeight));
        char words[512];
        std::snprintf(words, sizeof(words), " lights/pointXY.png lights/pointZ.png %d %d %g %g 0,0,%g %s %g %g,%g,%g %g %s %s ",
            kSize, kSize, static_cast<double>(kFov), static_cast<double>(kFov), static_cast<double>(kEyeHeight), where,
            static_cast<double>(kRadius), static_cast<double>(light.color[0]),
            static_cast<double>(light.color[1]), static_cast<double>(light.color[2]), static_cast<double>(light.scale),
            GetParam().halfLambert, mode);
        return FS::Test::RunCommand("/usr/bin/python3 " + FS::Test::Quote(kReference) + " " + FS::Test::Quote(m_pak->Root())
                + words + FS::Test::Quote(pixels) + " 2>&1",
            status);
    }

private:
    ScratchDir m_scratch;
};

const vec3_t kBrightOrange = {2.0f, 0.6f, 0.3f};
const vec3_t kWhiteAtFull = {1.0f, 1.0f, 1.0f};

// The default light shader's generator gives the light's colour clamped, and the scale's size
// multiplies it; an image-only light shader lights white whatever the light's colour.
TEST_P(ForwardLight, TheFloorMatchesTheRayCastThroughEachLightShader)
{
    struct Case {
        const char* shader;
        float scale;
        const float* expected; // the colour the reference lights with
    };
    for (const Case& c : {Case {"lights/defaultPointLight", 1.25f, kBrightOrange}, Case {"lights/lighttestWhite", 0.8f, kWhiteAtFull}}) {
        SCOPED_TRACE(c.shader);
        sceneLight_t light = PointLight(LightShader(c.shader), kBrightOrange, c.scale);
        const std::string pixels = LightFloor(light);
        sceneLight_t expected = light;
        for (int i = 0; i < 3; ++i)
            expected.color[i] = c.expected[i];
        int status = -1;
        const std::string report = Compare(pixels, expected, "add", &status);
        EXPECT_EQ(status, 0) << report;
    }
}

// The view's interactions by light: two lights of half the scale light as one; a shadow-only
// interaction and one whose shader takes no part in lighting add nothing.
TEST_P(ForwardLight, EachLightOfTheArrayAddsItsLitInteractionsOnce)
{
    shader_t* shader = LightShader("lights/defaultPointLight");
    sceneLight_t first = PointLight(shader, kBrightOrange, 0.625f);
    sceneLight_t second = PointLight(shader, kBrightOrange, 0.625f);
    std::vector<interaction_t> interactions = WorldInteractions(first);
    shader_t unlit = *interactions[0].shader;
    unlit.interactLight = false;
    for (interaction_t extra : {interactions[0], interactions[0]})
        interactions.push_back(extra);
    interactions[interactions.size() - 2].type = kInteractionShadow;
    interactions.back().shader = &unlit;
    for (const interaction_t& lit : WorldInteractions(second))
        interactions.push_back(lit);

    sceneLight_t whole = PointLight(shader, kBrightOrange, 1.25f);
    int status = -1;
    const std::string report = Compare(LightFloor(interactions), whole, "add", &status);
    EXPECT_EQ(status, 0) << report;
}

// A directional light has no attenuation: the floor takes its colour times the cosine term of
// its direction everywhere.
TEST_P(ForwardLight, ADirectionalLightLightsTheFloorByItsDirectionAlone)
{
    sceneLight_t light = PointLight(LightShader("lights/defaultPointLight"), kBrightOrange, 0.9f);
    light.rlType = kLightDirectional;
    const float direction[3] = {0.48f, -0.36f, 0.8f};
    for (int i = 0; i < 3; ++i)
        light.direction[i] = direction[i];
    int status = -1;
    const std::string report = Compare(LightFloor(light), light, "add", &status);
    EXPECT_EQ(status, 0) << report;
}

// Neither the default image nor a stage of the wrong kind stands in for a missing one; a
// shader whose map is missing is the default shader, which has no attenuation stage.
TEST_P(ForwardLight, ALightShaderWithoutBothAttenuationImagesDrawsNothing)
{
    const struct {
        const char* name;
        bool madeDefault;
    } cases[] = {{"lights/lighttestNoXY", false}, {"lights/lighttestMissingZ", false}, {"lights/lighttestMissingXY", true}};
    for (const auto& [name, madeDefault] : cases) {
        SCOPED_TRACE(name);
        shader_t* shader = R_FindShader(name, SHADER_LIGHT, RSF_DEFAULT);
        EXPECT_EQ(shader->isDefault, madeDefault);
        sceneLight_t light = PointLight(shader, kWhiteAtFull, 1.0f);
        int status = -1;
        const std::string report = Compare(LightFloor(light), light, "none", &status);
        EXPECT_EQ(status, 0) << report;
    }
}

GLuint BoundTexture(int unit)
{
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    return static_cast<GLuint>(texture);
}

// The omni pass's units after it drew the floor, and the specular exponents it was given as
// the range first, then the least.
TEST_P(ForwardLight, TheOmniPassBindsItsUnitsAndTheSpecularRange)
{
    Cvar::SetValue("r_specularExponentMin", "3");
    Cvar::SetValue("r_specularExponentMax", "40");
    shader_t* shader = LightShader("lights/defaultPointLight");
    sceneLight_t light = PointLight(shader, kWhiteAtFull, 1.0f);
    (void)LightFloor(light);

    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    GLfloat exponent[2] = {};
    glGetUniformfv(static_cast<GLuint>(program), glGetUniformLocation(static_cast<GLuint>(program), "u_SpecularExponent"), exponent);
    EXPECT_FLOAT_EQ(exponent[0], 37.0f);
    EXPECT_FLOAT_EQ(exponent[1], 3.0f);

    const shaderStage_t& floorStage = *R_WorldRecord().surfaces[0].shader->stageList;
    const shaderStage_t* falloff = shader->stageList;
    const struct {
        int unit;
        const image_t* image;
    } units[] = {
        {0, floorStage.bundles[TB_COLORMAP].images[0]},
        {1, builtinImages.flatImage},
        {2, builtinImages.blackImage}, // the floor's stage has the specular flag
        {3, falloff[1].bundles[TB_COLORMAP].images[0]},
        {4, falloff[0].bundles[TB_COLORMAP].images[0]},
        {6, builtinImages.randomNormalsImage},
    };
    for (const auto& [unit, image] : units) {
        SCOPED_TRACE(unit);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(BoundTexture(unit), image->glTexture);
    }
    Cvar::SetValue("r_specularExponentMin", "0.001");
    Cvar::SetValue("r_specularExponentMax", "16");
}

INSTANTIATE_TEST_SUITE_P(CosineTerms, ForwardLight,
    testing::Values(LightingStart {"Lambert", "0", nullptr}, LightingStart {"HalfLambert", "1", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

using ForwardLightOverTexture = ForwardLight;

// Unlit, the floor shows its white texture; an inverted light leaves white × (1 - its light).
TEST_P(ForwardLightOverTexture, AnInvertedLightTakesItsContributionAway)
{
    sceneLight_t light = PointLight(LightShader("lights/defaultPointLight"), kBrightOrange, -1.0f);
    int status = -1;
    const std::string report = Compare(LightFloor(light), light, "invert", &status);
    EXPECT_EQ(status, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Unlit, ForwardLightOverTexture, testing::Values(LightingStart {"Lambert", "0", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
