#include "engine/renderer/backend/LightTiles.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/PostProcess.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

// The camera 512 units above a floor at z = 0, looking straight down with 90° vertically:
// over a 1280 × 1024 window each pixel is one unit of the floor, pixel (x, y) (GL rows,
// bottom first) covering the floor around (x + 0.5 - 640, y + 0.5 - 512).
constexpr float kEyeHeight = 512.0f;

class LightedFloor : public Renderer::Test::StartedRendererOn<ImageTest::ImageReaderFixture> {
protected:
    void SetUp() override
    {
        StartedRendererOn::SetUp();
        ASSERT_TRUE(GLimp_Config2().realtimeLighting);
        ASSERT_EQ(r_realtimeLightingRenderer.Get(), 1);
        ASSERT_EQ(config.vidWidth, 1280);
        ASSERT_EQ(config.vidHeight, 1024);

        viewParms_t& view = backEnd.viewParms;
        view = {};
        view.orientation.origin[2] = kEyeHeight;
        // Forward down, left along -x, up along +y: eye space is world space moved down.
        view.orientation.axis[0][2] = -1.0f;
        view.orientation.axis[1][0] = -1.0f;
        view.orientation.axis[2][1] = 1.0f;
        MatrixIdentity(view.world.modelViewMatrix);
        view.world.modelViewMatrix[14] = -kEyeHeight;
        MatrixIdentity(view.world.transformMatrix);
        view.viewportWidth = view.scissorWidth = config.vidWidth;
        view.viewportHeight = view.scissorHeight = config.vidHeight;
        view.fovY = 90.0f;
        view.fovX = 2.0f * std::atan(1.25f) * 180.0f / static_cast<float>(M_PI);
        view.zNear = Cvar_FindVar("r_znear")->floatValue;
        view.zFar = 2.0f * kEyeHeight;
        matrix_t& projection = view.projectionMatrix;
        MatrixIdentity(projection);
        projection[0] = 1.0f / 1.25f;
        projection[5] = 1.0f;
        projection[10] = -(view.zFar + view.zNear) / (view.zFar - view.zNear);
        projection[11] = -1.0f;
        projection[14] = -2.0f * view.zFar * view.zNear / (view.zFar - view.zNear);
        projection[15] = 0.0f;
        view.world.origin[2] = kEyeHeight;

        backEnd.refdef = {};
        backEnd.projection2D = false;
        backEnd.currentEntity = &R_WorldEntity();
        backEnd.orientation = view.world;
        backEnd.currentMainFBO = 0;
        backEnd.lightTilesDone = false;
        R_BindFBO(rendererFBOs.mainFBO[0]);
        GL_SetProjectionMatrix(projection);
        GL_SetModelViewMatrix(view.world.modelViewMatrix);
        GL_SetViewport(0, 0, config.vidWidth, config.vidHeight);
        GL_SetScissor(0, 0, config.vidWidth, config.vidHeight);
        // Clears write through the masks of the state.
        GL_State(GLS_DEPTHMASK_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override
    {
        R_WorldState().lightmapImages.clear();
        R_WorldState().mapLightScale = 1.0f;
        R_WorldState().mapInverseLightScale = 1.0f;
        StartedRendererOn::TearDown();
    }

    // The scene's lights into the light buffer, as the frame's command does.
    void SetupLights(std::vector<sceneLight_t>& lights)
    {
        trRefdef_t refdef {};
        refdef.numLights = static_cast<int>(lights.size());
        refdef.lights = lights.data();
        const SetupLightsCommand command(refdef);
        (void)command.ExecuteSelf();
    }

    // A lightmapped world stage of that diffuse image, lit by lightmap 0 of the world.
    shader_t& FloorShader(image_t* diffuse)
    {
        m_stage = {};
        m_stage.stageType = ST_DIFFUSEMAP;
        m_stage.drawFunction = Render_lightMapping;
        m_stage.rgbGen = CGEN_IDENTITY;
        m_stage.alphaGen = AGEN_IDENTITY;
        m_stage.glStateBits = GLS_DEPTHMASK_TRUE;
        m_stage.bundles[TB_COLORMAP].images[0] = diffuse;
        m_stage.bundles[TB_NORMALMAP].images[0] = builtinImages.flatImage;
        m_stage.bundles[TB_MATERIALMAP].images[0] = builtinImages.blackImage;
        m_stage.bundles[TB_GLOWMAP].images[0] = builtinImages.blackImage;
        m_shader = {};
        std::snprintf(m_shader.name, sizeof(m_shader.name), "test/floor");
        m_shader.cullMode = CT_TWO_SIDED;
        m_shader.stageList = &m_stage;
        m_shader.stageEnd = &m_stage + 1;
        // Light from the lightmaps, no direction.
        R_WorldState().worldLightingMode = 3;
        R_WorldState().worldDeluxeMode = 0;
        return m_shader;
    }

    // A square of the floor, s along +x and t along -y, its normal up.
    void DrawFloor(shader_t& shader, float halfSize)
    {
        Tess_Begin(Tess_StageIteratorColor, &shader, nullptr, false, 0, 0, true);
        const vec3_t origin = {0.0f, 0.0f, 0.0f};
        const vec3_t left = {-halfSize, 0.0f, 0.0f};
        const vec3_t up = {0.0f, halfSize, 0.0f};
        const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
        Tess_AddQuadStampExt(origin, left, up, white);
        Tess_End();
    }

    // The frame as the view draws it: depth, then the light tiles, then the colour again.
    void DrawLitFloor(shader_t& shader)
    {
        DrawFloor(shader, 1024.0f);
        RB_RenderLightTiles();
        glClear(GL_COLOR_BUFFER_BIT);
        DrawFloor(shader, 1024.0f);
        glFinish();
    }

    std::vector<uint8_t> ReadFrame()
    {
        std::vector<uint8_t> rgb(static_cast<size_t>(config.vidWidth) * config.vidHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, config.vidWidth, config.vidHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    shaderStage_t m_stage;
    shader_t m_shader;
};

sceneLight_t Omni(float x, float y, float z, float radius, float red, float green, float blue)
{
    sceneLight_t light {};
    light.origin[0] = x;
    light.origin[1] = y;
    light.origin[2] = z;
    light.radius = radius;
    light.color[0] = red;
    light.color[1] = green;
    light.color[2] = blue;
    light.scale = 1.0f;
    light.entityRangeFirst = light.entityRangeLast = -1;
    return light;
}

std::vector<float> ReadLightBuffer(int floats)
{
    std::vector<float> values(static_cast<size_t>(floats));
    glBindBuffer(GL_UNIFORM_BUFFER, rendererBuffers.dlightUBO);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, floats * static_cast<GLsizeiptr>(sizeof(float)), values.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return values;
}

TEST_F(LightedFloor, TheLightBufferHoldsTheLightsButInvertedOnesPacked)
{
    std::vector<sceneLight_t> lights;
    lights.push_back(Omni(1, 2, 3, 300, 0.5f, 0.25f, 1));
    lights.back().scale = 2.0f;
    lights.push_back(Omni(9, 9, 9, 50, 1, 1, 1));
    lights.back().inverted = true;
    lights.push_back(Omni(-4, 5, -6, 128, 1, 0.5f, 0));
    lights.back().rlType = 1;
    // A cone of 3 up over 4 along: cos(atan2(3, 4)) = 0.8.
    const float target[3] = {0, 0, -4};
    const float up[3] = {0, 3, 0};
    std::memcpy(lights.back().frustumTarget, target, sizeof(target));
    std::memcpy(lights.back().frustumUp, up, sizeof(up));
    lights.push_back(Omni(7, 8, 9, 64, 0.25f, 0.25f, 0.25f));
    lights.back().rlType = 2;
    lights.back().direction[2] = -1.0f;
    SetupLights(lights);

    EXPECT_EQ(RB_BufferedLightCount(), 3);
    const std::vector<float> records = ReadLightBuffer(3 * 12);
    const std::vector<float> expected = {
        1, 2, 3, 300, 4, 2, 8, 0, 0, 0, 0, 0, // omni: colour × scale × 4
        -4, 5, -6, 128, 4, 2, 0, 1, 0, 0, -4, 0.8f, // projected, after the inverted light
        7, 8, 9, 64, 1, 1, 1, 2, 0, 0, -1, 0, // directional
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(records[i], expected[i], 1e-6f) << "float " << i;

    // A scene of inverted lights alone leaves none to list.
    std::vector<sceneLight_t> inverted = {lights[1]};
    SetupLights(inverted);
    EXPECT_EQ(RB_BufferedLightCount(), 0);
}

// Each light of the floor from the light buffer law: colour × 4 × the half-Lambert cosine
// ((N.L + 1) / 2)² × (1 - d / radius)² inside the radius, nothing from it on; summed and
// clamped, in GL rows bottom first. Written from the light-buffer record and the lighting
// law with numpy.
constexpr const char* kFloorReference = R"(
import numpy as np
W, H = 1280, 1024
lights = np.loadtxt("lights.txt", ndmin=2)
x = np.arange(W) + 0.5 - W / 2
y = np.arange(H) + 0.5 - H / 2
X, Y = np.meshgrid(x, y)
total = np.zeros((H, W, 3))
inside_any = np.zeros((H, W), dtype=bool)
for lx, ly, lz, radius, r, g, b in lights:
    offset = np.stack([lx - X, ly - Y, np.full_like(X, lz)], axis=-1)
    d = np.linalg.norm(offset, axis=-1)
    cosine = offset[..., 2] / d
    lambert = ((cosine + 1) / 2) ** 2
    falloff = np.where(d < radius, (1 - d / radius) ** 2, 0.0)
    inside_any |= d < radius
    total += (lambert * falloff)[..., None] * np.array([r, g, b]) * 4
np.round(np.clip(total, 0, 1) * 255).astype(np.uint8).tofile("expected.rgb")
inside_any.astype(np.uint8).tofile("inside.mask")
)";

TEST_F(LightedFloor, SixteenTiledLightsLightTheFloorByTheLawAndNothingPastTheirRadius)
{
    std::vector<sceneLight_t> lights;
    std::ostringstream listed;
    for (int i = 0; i < 16; ++i) {
        const float x = -480.0f + 320.0f * static_cast<float>(i % 4);
        const float y = -384.0f + 256.0f * static_cast<float>(i / 4);
        const float z = 16.0f + 8.0f * static_cast<float>(i % 5);
        const float radius = 120.0f + 12.0f * static_cast<float>(i);
        const float red = 0.05f * static_cast<float>(1 + i % 4);
        const float green = 0.05f * static_cast<float>(1 + i / 4);
        const float blue = 0.1f;
        lights.push_back(Omni(x, y, z, radius, red, green, blue));
        listed << x << ' ' << y << ' ' << z << ' ' << radius << ' ' << red << ' ' << green << ' ' << blue << '\n';
    }
    WriteWork("lights.txt", listed.str());
    SetupLights(lights);
    ASSERT_EQ(RB_BufferedLightCount(), 16);
    R_WorldState().lightmapImages = {builtinImages.blackImage};
    DrawLitFloor(FloorShader(builtinImages.whiteImage));
    const std::vector<uint8_t> frame = ReadFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    Python(kFloorReference);
    const std::string expected = ReadWork("expected.rgb");
    const std::string inside = ReadWork("inside.mask");
    ASSERT_EQ(expected.size(), frame.size());
    int worst = 0;
    int outside = 0;
    int litOutside = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<int>(frame[i]) - static_cast<uint8_t>(expected[i])));
        if (!inside[i / 3]) {
            ++outside;
            litOutside += frame[i] != 0;
        }
    }
    EXPECT_LE(worst, 3);
    EXPECT_GT(outside, 10000);
    EXPECT_EQ(litOutside, 0);
}

} // namespace
