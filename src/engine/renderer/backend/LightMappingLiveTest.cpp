#include "engine/renderer/backend/LightTiles.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/PostProcess.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/ViewRendering.h"
#include "engine/renderer/backend/detail/ReflectiveSpecular.h"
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
#include "engine/renderer/testing/OverheadView.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

// The camera 512 units above a floor at z = 0, looking straight down with 90° vertically:
// over a 1280 × 1024 window each pixel is one unit of the floor, pixel (x, y) (GL rows,
// bottom first) covering the floor around (x + 0.5 - 640, y + 0.5 - 512).
constexpr float kEyeHeight = 512.0f;
constexpr uint8_t kWhite[4] = {255, 255, 255, 255};

class LightedFloor : public Renderer::Test::StartedRendererOn<ImageTest::ImageReaderFixture> {
protected:
    // The settings the start reads, by name.
    virtual std::map<std::string, std::string> StartSettings() const { return {}; }

    void SetUp() override
    {
        for (const auto& [name, value] : StartSettings()) {
            m_previousSettings[name] = Cvar_VariableString(name.c_str());
            Cvar_Set(name.c_str(), value.c_str());
        }
        StartedRendererOn::SetUp();
        ASSERT_TRUE(GLimp_Config2().realtimeLighting);
        ASSERT_EQ(r_realtimeLightingRenderer.Get(), 1);
        ASSERT_EQ(config.vidWidth, 1280);
        ASSERT_EQ(config.vidHeight, 1024);

        Renderer::Test::SetOverheadView(kEyeHeight, Cvar_FindVar("r_znear")->floatValue);
        backEnd.lightTilesDone = false;
        R_BindFBO(rendererFBOs.mainFBO[0]);
        GL_SetViewport(0, 0, config.vidWidth, config.vidHeight);
        GL_SetScissor(0, 0, config.vidWidth, config.vidHeight);
        // Clears write through the masks of the state.
        GL_State(GLS_DEPTHMASK_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        std::vector<sceneLight_t> none;
        SetupLights(none);
    }
    void TearDown() override
    {
        R_WorldState().lightmapImages.clear();
        R_WorldState().mapLightScale = 1.0f;
        R_WorldState().mapInverseLightScale = 1.0f;
        R_WorldState().deluxemapImages.clear();
        StartedRendererOn::TearDown();
        for (const auto& [name, value] : m_previousSettings)
            Cvar_Set(name.c_str(), value.c_str());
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

    // A square of the floor about (x, 0), its normal up: s runs along +x and t along -y from 0 to
    // 1 over it, for the diffuse and the lightmap coordinates alike. A world surface unless it is
    // a model's.
    void DrawFloor(
        shader_t& shader, float halfSize, const uint8_t (&color)[4] = kWhite, bool bspSurface = true, float x = 0.0f)
    {
        Tess_Begin(Tess_StageIteratorColor, &shader, nullptr, false, 0, 0, bspSurface);
        const vec3_t tangent = {1.0f, 0.0f, 0.0f};
        const vec3_t binormal = {0.0f, -1.0f, 0.0f};
        const vec3_t normal = {0.0f, 0.0f, 1.0f};
        int16_t qtangent[4];
        R_TangentFrameToQtangent(tangent, binormal, normal, qtangent);
        const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (int v = 0; v < 4; ++v) {
            shaderVertex_t& vertex = tess.verts[v];
            vertex.xyz[0] = x + corners[v][0] * halfSize;
            vertex.xyz[1] = corners[v][1] * halfSize;
            vertex.xyz[2] = 0.0f;
            vertex.texCoords[0] = vertex.texCoords[2] = 0.5f + 0.5f * corners[v][0];
            vertex.texCoords[1] = vertex.texCoords[3] = 0.5f - 0.5f * corners[v][1];
            std::memcpy(vertex.qtangents, qtangent, sizeof(qtangent));
            std::memcpy(vertex.color, color, sizeof(color));
        }
        const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
        std::memcpy(tess.indexes, quad, sizeof(quad));
        tess.numVertexes = 4;
        tess.numIndexes = 6;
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
    std::map<std::string, std::string> m_previousSettings;
};

// An image of those RGBA bytes, rows top first, filtered linearly without mip-maps.
image_t* MakeImage(const char* name, int width, int height, const std::string& rgba, int32_t wrap)
{
    imageParameters_t parameters;
    parameters.bits = IMAGE_NO_PICMIP;
    parameters.filterType = FILTER_LINEAR;
    parameters.wrapType.s = parameters.wrapType.t = wrap;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(rgba.data());
    return R_CreateImage(name, &pixels, width, height, 1, parameters);
}

std::string Texel(int red, int green, int blue)
{
    return {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue), static_cast<char>(255)};
}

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
    light.rotation[3] = 1.0f;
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

// The same law for spots and suns: a spot (type 1) lights nothing outside the cone about its
// axis, its light-space target turned by the light's rotation, whose cosine the record holds;
// the sun (type 2) has no falloff, and its record's direction is the way toward it, as the
// light's own direction is. Columns of lights.txt: type, x, y, z, radius, r, g, b, the spot's
// target or the sun's direction x, y, z, cone cosine, rotation quaternion x, y, z, w.
constexpr const char* kSpotAndSunReference = R"(
import numpy as np
W, H = 1280, 1024
lights = np.loadtxt("lights.txt", ndmin=2)
x = np.arange(W) + 0.5 - W / 2
y = np.arange(H) + 0.5 - H / 2
X, Y = np.meshgrid(x, y)
total = np.zeros((H, W, 3))
def rotate(q, v):
    u, w = q[:3], q[3]
    return v + 2 * w * np.cross(u, v) + 2 * np.cross(u, np.cross(u, v))
for kind, lx, ly, lz, radius, r, g, b, dx, dy, dz, cone, qx, qy, qz, qw in lights:
    direction = np.array([dx, dy, dz]) / np.linalg.norm([dx, dy, dz])
    if kind == 2:
        share = np.full_like(X, ((direction[2] + 1) / 2) ** 2)
    else:
        q = np.array([qx, qy, qz, qw])
        direction = rotate(q / np.linalg.norm(q), direction)
        offset = np.stack([lx - X, ly - Y, np.full_like(X, lz)], axis=-1)
        d = np.linalg.norm(offset, axis=-1)
        lambert = ((offset[..., 2] / d + 1) / 2) ** 2
        falloff = np.where(d < radius, (1 - d / radius) ** 2, 0.0)
        inside = (-offset / d[..., None]) @ direction >= cone
        share = lambert * falloff * inside
    total += share[..., None] * np.array([r, g, b]) * 4
np.round(np.clip(total, 0, 1) * 255).astype(np.uint8).tofile("expected.rgb")
)";

TEST_F(LightedFloor, ASpotAndTheSunLightTheFloorByTheLawOfTheirKinds)
{
    std::vector<sceneLight_t> lights;
    // A cone of 96 up over 128 along, cosine 0.8, straight down from 96 units up.
    lights.push_back(Omni(-200, 100, 96, 400, 0.15f, 0.1f, 0.05f));
    lights.back().rlType = 1;
    lights.back().frustumTarget[2] = -128.0f;
    lights.back().frustumUp[1] = 96.0f;
    lights.back().frustumRight[0] = 96.0f;
    // The sun toward (0.48, -0.36, 0.8): a cosine of 0.8 all over the floor.
    lights.push_back(Omni(0, 0, 0, 64, 0.05f, 0.1f, 0.1f));
    lights.back().rlType = 2;
    const float sun[3] = {0.48f, -0.36f, 0.8f};
    std::memcpy(lights.back().direction, sun, sizeof(sun));
    // The same cone turned by 40 degrees about (0.6, 0.8, 0): its axis leans toward (-0.51, 0.39,
    // -0.77), and its patch of the floor stretches away from under the light.
    lights.push_back(Omni(250, -150, 128, 400, 0.1f, 0.05f, 0.15f));
    lights.back().rlType = 1;
    lights.back().frustumTarget[2] = -128.0f;
    lights.back().frustumUp[1] = 96.0f;
    lights.back().frustumRight[0] = 96.0f;
    const float turn[4] = {0.6f * 0.34202014f, 0.8f * 0.34202014f, 0.0f, 0.93969262f};
    std::memcpy(lights.back().rotation, turn, sizeof(turn));
    std::ostringstream listed;
    listed.precision(9);
    listed << "1 -200 100 96 400 0.15 0.1 0.05 0 0 -128 0.8 0 0 0 1\n";
    listed << "2 0 0 0 64 0.05 0.1 0.1 0.48 -0.36 0.8 0 0 0 0 1\n";
    listed << "1 250 -150 128 400 0.1 0.05 0.15 0 0 -128 0.8 " << turn[0] << ' ' << turn[1] << ' ' << turn[2] << ' '
           << turn[3] << '\n';
    WriteWork("lights.txt", listed.str());
    SetupLights(lights);
    ASSERT_EQ(RB_BufferedLightCount(), 3);
    R_WorldState().lightmapImages = {builtinImages.blackImage};
    DrawLitFloor(FloorShader(builtinImages.whiteImage));
    const std::vector<uint8_t> frame = ReadFrame();

    Python(kSpotAndSunReference);
    const std::string expected = ReadWork("expected.rgb");
    ASSERT_EQ(expected.size(), frame.size());
    int worst = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(frame[i]) - static_cast<uint8_t>(expected[i])));
    EXPECT_LE(worst, 3);
}

// The floor's middle 1024 x 1024 pixels through the camera pass, near the centres of the
// texture's 16 texels: texture (bilinear, repeated) x lightmap (bilinear, edge-clamped) x
// 2^bits, clamped. Written from the lightmap and camera-pass descriptions with numpy.
constexpr const char* kLightmapReference = R"(
import numpy as np
bits = int(open("bits.txt").read())
texture = np.frombuffer(open("texture.rgba", "rb").read(), dtype=np.uint8).reshape(4, 4, 4)[..., :3] / 255.0
lightmap = np.frombuffer(open("lightmap.rgba", "rb").read(), dtype=np.uint8).reshape(16, 16, 4)[..., :3] / 255.0
def bilinear(image, s, t, repeat):
    h, w = image.shape[:2]
    u, v = s * w - 0.5, t * h - 0.5
    u0, v0 = int(np.floor(u)), int(np.floor(v))
    fu, fv = u - u0, v - v0
    if repeat:
        at = lambda x, y: image[y % h, x % w]
    else:
        at = lambda x, y: image[min(max(y, 0), h - 1), min(max(x, 0), w - 1)]
    top = at(u0, v0) * (1 - fu) + at(u0 + 1, v0) * fu
    bottom = at(u0, v0 + 1) * (1 - fu) + at(u0 + 1, v0 + 1) * fu
    return top * (1 - fv) + bottom * fv
with open("expected.txt", "w") as out:
    for j in range(4):
        for i in range(4):
            x, y = 128 + 128 + 256 * i, 1023 - (128 + 256 * j)  # GL rows bottom first
            s, t = (x + 0.5 - 128) / 1024, (1023 - y + 0.5) / 1024
            rgb = np.clip(bilinear(texture, s, t, True) * bilinear(lightmap, s, t, False) * 2 ** bits, 0, 1)
            out.write("%d %d %d %d %d\n" % ((x, y) + tuple(np.round(rgb * 255).astype(int))))
)";

TEST_F(LightedFloor, ALightmapTimesTheTextureIsBrightenedByTheMapsBitsInTheCameraPass)
{
    std::string texture;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            for (int value : {255 - column * 60, 100 + row * 50, 60 + (row + column) * 20, 255})
                texture += static_cast<char>(value);
        }
    }
    std::string lightmap;
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            for (int value : {column * 16 + 8, row * 12 + 20, 64, 255})
                lightmap += static_cast<char>(value);
        }
    }
    WriteWork("texture.rgba", texture);
    WriteWork("lightmap.rgba", lightmap);
    image_t* diffuse = MakeImage("test/blocks", 4, 4, texture, WRAP_REPEAT);
    image_t* light = MakeImage("test/lightmap", 16, 16, lightmap, WRAP_EDGE_CLAMP);
    ASSERT_TRUE(diffuse && light);
    R_WorldState().lightmapImages = {light};
    backEnd.viewParms.colorGradingWeights[0] = 1.0f;

    for (int bits : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "bits " << bits);
        R_WorldState().mapLightScale = static_cast<float>(1 << bits);
        R_WorldState().mapInverseLightScale = 1.0f / static_cast<float>(1 << bits);
        R_BindFBO(rendererFBOs.mainFBO[0]);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawFloor(FloorShader(diffuse), 512.0f);
        RB_CameraPostFX();
        glFinish();

        WriteWork("bits.txt", std::to_string(bits));
        Python(kLightmapReference);
        std::istringstream expected(ReadWork("expected.txt"));
        const std::vector<uint8_t> frame = ReadFrame();
        int x, y, red, green, blue;
        int compared = 0;
        while (expected >> x >> y >> red >> green >> blue) {
            const uint8_t* rgb = &frame[(static_cast<size_t>(y) * config.vidWidth + x) * 3];
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_NEAR(rgb[0], red, 2);
            EXPECT_NEAR(rgb[1], green, 2);
            EXPECT_NEAR(rgb[2], blue, 2);
            ++compared;
        }
        EXPECT_EQ(compared, 16);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LightedFloor, TheWireFrameKeepsItsPaletteColourThroughTheCameraPass)
{
    // The eighth batch takes the palette's grey (0.2), which the camera pass would turn to 0.8
    // were the overlay not scaled back by the map's inverse light factor.
    R_WorldState().lightmapImages = {builtinImages.blackImage};
    R_WorldState().mapLightScale = 4.0f;
    R_WorldState().mapInverseLightScale = 0.25f;
    backEnd.viewParms.colorGradingWeights[0] = 1.0f;
    backEnd.pc.batches = 7;
    Cvar::SetCheatsAllowed(true);
    Cvar_Set("r_showBatches", "1");
    DrawFloor(FloorShader(builtinImages.blackImage), 1024.0f);
    Cvar_Set("r_showBatches", "0");
    Cvar::SetCheatsAllowed(false);
    RB_CameraPostFX();
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();

    // The two triangles share the diagonal through the middle, from top left to bottom right.
    int brightest = 0;
    int onEdge = 0;
    for (int i = -200; i <= 200; ++i) {
        for (int across = -1; across <= 1; ++across) {
            const uint8_t* rgb = &frame[(static_cast<size_t>(512 - i) * config.vidWidth + 640 + i + across) * 3];
            brightest = std::max<int>(brightest, rgb[0]);
            onEdge += rgb[0] != 0;
        }
    }
    EXPECT_GE(onEdge, 300);
    EXPECT_NEAR(brightest, 51, 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// One light straight above the middle of a floor whose normal map tilts it 30° toward +s:
// the half-Lambert cosine of each pixel follows the tilted normal. Written from the normal-map
// decoding (texel / 255 x 2 - 1, normalised, in the frame s, t, normal) with numpy.
constexpr const char* kTiltedReference = R"(
import numpy as np
W, H = 1280, 1024
texel = np.array([int(v) for v in open("normal.txt").read().split()]) / 255.0
tangent_normal = texel * 2 - 1
tangent_normal /= np.linalg.norm(tangent_normal)
# s along +x, t along -y, the normal up.
n = np.array([tangent_normal[0], -tangent_normal[1], tangent_normal[2]])
lx, ly, lz, radius, colour = 0.0, 0.0, 200.0, 1000.0, 0.2
x = np.arange(W) + 0.5 - W / 2
y = np.arange(H) + 0.5 - H / 2
X, Y = np.meshgrid(x, y)
offset = np.stack([lx - X, ly - Y, np.full_like(X, lz)], axis=-1)
d = np.linalg.norm(offset, axis=-1)
cosine = (offset @ n) / d
value = ((cosine + 1) / 2) ** 2 * (1 - d / radius) ** 2 * colour * 4
np.round(np.clip(value, 0, 1) * 255).astype(np.uint8).tofile("expected.gray")
)";

TEST_F(LightedFloor, ANormalMapTiltedThirtyDegreesTurnsTheLightsCosine)
{
    // (sin 30°, 0, cos 30°) as texel bytes.
    const int normal[3] = {191, 128, 238};
    std::string texels;
    for (int i = 0; i < 4; ++i) {
        for (int value : {normal[0], normal[1], normal[2], 255})
            texels += static_cast<char>(value);
    }
    WriteWork(
        "normal.txt", std::to_string(normal[0]) + " " + std::to_string(normal[1]) + " " + std::to_string(normal[2]));
    image_t* tilted = MakeImage("test/tilted", 2, 2, texels, WRAP_REPEAT);
    ASSERT_NE(tilted, nullptr);
    std::vector<sceneLight_t> lights = {Omni(0, 0, 200, 1000, 0.2f, 0.2f, 0.2f)};
    SetupLights(lights);
    R_WorldState().lightmapImages = {builtinImages.blackImage};
    shader_t& shader = FloorShader(builtinImages.whiteImage);
    m_stage.bundles[TB_NORMALMAP].images[0] = tilted;
    m_stage.normalScale[0] = m_stage.normalScale[1] = m_stage.normalScale[2] = 1.0f;
    DrawLitFloor(shader);
    const std::vector<uint8_t> frame = ReadFrame();

    Python(kTiltedReference);
    const std::string expected = ReadWork("expected.gray");
    ASSERT_EQ(expected.size() * 3, frame.size());
    int worst = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(frame[i]) - static_cast<uint8_t>(expected[i / 3])));
    EXPECT_LE(worst, 3);
    // Tilted toward +x, the floor faces the light from its left (-x) side: brighter there.
    const auto at = [&](int x, int y) { return frame[(static_cast<size_t>(y) * config.vidWidth + x) * 3]; };
    EXPECT_GT(at(440, 512), at(840, 512) + 20);
}

// The floor lit by a constant lightmap, deluxe map, normal map and material map, seen from the
// camera above it, by one law of the material map's terms: "phong" (Blinn-Phong highlights of
// the baked light, the gloss spreading the exponent), "physical" (occlusion, roughness and
// metalness under a GGX microfacet lobe), "rim" (the baked light brightened at grazing angles)
// or "reflective" (the two nearest probes' cube faces along the reflected view, mixed by their
// distances). The same law with one fault gives wrong.rgb: the fixture must tell them apart.
// Written from the terms' maths with numpy, GL rows bottom first.
constexpr const char* kTermsReference = R"(
import numpy as np
W, H = 1280, 1024
p = dict(line.split("=") for line in open("terms.txt").read().split())
def texel(name):
    return np.array([int(v) for v in p[name].split(",")]) / 255.0
law = p["law"]
diffuse, lightmap, material = texel("diffuse"), texel("lightmap"), texel("material")
def unit(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)
deluxe = unit(texel("deluxe") * 2 - 1)
tangent_normal = unit(texel("normal") * 2 - 1)
# s along +x, t along -y, the surface's normal up.
n = np.array([tangent_normal[0], -tangent_normal[1], tangent_normal[2]])
x = np.arange(W) + 0.5 - W / 2
y = np.arange(H) + 0.5 - H / 2
X, Y = np.meshgrid(x, y)
V = unit(np.stack([-X, -Y, np.full_like(X, 512.0)], axis=-1))
NdotV = V @ n
half_lambert = lambda c: ((c + 1) / 2) ** 2
light = lightmap * half_lambert(deluxe @ n) / max(half_lambert(deluxe[2]), 1 / 256)
if "grid" in law:
    # The grid's texel holds ambient plus directed light halved, its alpha the ambient's share;
    # each direction component c as the byte 127 c + 128.
    grid = texel("grid")
    deluxe = unit((texel("grid_direction") * 255 - 128) / 127)
    ambient, lightmap = 2 * grid[:3] * grid[3], 2 * grid[:3] * (1 - grid[3])
    light = ambient + lightmap * half_lambert(deluxe @ n)
Hv = unit(deluxe + V)
NdotH = np.maximum(Hv @ n, 0)

def shade(fault):
    if law.startswith("phong"):
        low, high = float(p["exponent_min"]), float(p["exponent_max"])
        exponent = material[3] * (high - low) + low
        if fault:  # the gloss ignored: the least exponent alone
            exponent = low
        return diffuse * light + material[:3] * (NdotH ** exponent)[..., None] * lightmap
    if law == "physical":
        occlusion, roughness, metalness = material[:3]
        alpha2 = max(roughness ** 4, 1e-4)
        D = alpha2 / (np.pi * (NdotH ** 2 * (alpha2 - 1) + 1) ** 2)
        k = (roughness + 1) ** 2 / 8
        NdotL = max(deluxe @ n, 0)
        nv = np.maximum(NdotV, 1e-4)
        G = NdotL / (NdotL * (1 - k) + k) * nv / (nv * (1 - k) + k)
        F0 = 0.04 * (1 - metalness) + diffuse * metalness
        VdotH = np.maximum(np.sum(V * Hv, axis=-1), 0)
        F = F0 + (1 - F0) * ((1 - VdotH) ** 5)[..., None]
        lobe = (D * G / (4 * nv))[..., None] * F
        if not fault:  # the fault leaves out pi
            lobe *= np.pi
        return (diffuse * (1 - metalness) * light + lobe * lightmap) * occlusion
    if law == "rim":
        exponent = float(p["rim_exponent"]) + (1 if fault else 0)
        return diffuse * light * (1 + (1 - np.maximum(NdotV, 0)) ** exponent)[..., None]
    # reflective: the lightmap is black, so the mirrored probes alone light the floor.
    R = -V + 2 * NdotV[..., None] * n
    axis = np.argmax(np.abs(R), axis=-1)
    major = np.take_along_axis(R, axis[..., None], axis=-1)[..., 0]
    face = 2 * axis + (major < 0)
    faces = [np.array([[int(v) for v in c.split(",")] for c in p[probe].split("/")]) / 255.0
             for probe in ("nearest", "second")]
    # The farther probe's share: the nearest one's distance over the sum of both.
    eye = np.array([0.0, 0.0, 512.0])
    near, far = (np.linalg.norm(np.array([float(v) for v in p[k].split(",")]) - eye) for k in ("near_at", "far_at"))
    t = near / (near + far)
    if fault:  # the nearest probe given the farther one's share
        t = 1 - t
    env = faces[0][face] * (1 - t) + faces[1][face] * t
    return material[:3] * env

def picture(rgb):
    return np.round(np.clip(rgb, 0, 1) * 255).astype(np.uint8)
picture(shade(False)).tofile("expected.rgb")
picture(shade(True)).tofile("wrong.rgb")
# Texels blend across a cube's edges: pixels whose reflection lies near two faces are left out.
mask = np.ones((H, W), dtype=bool)
if law == "reflective":
    R = np.abs(-V + 2 * NdotV[..., None] * n)
    ordered = np.sort(R, axis=-1)
    mask = ordered[..., 1] < 0.85 * ordered[..., 2]
mask.astype(np.uint8).tofile("compared.mask")
)";

// One term of the light-mapping program, its settings given at the start.
struct FloorTerm {
    const char* law;
    std::vector<std::pair<std::string, std::string>> settings;
    int diffuse[3];
    int lightmap[3];
    int material[4];
    int grid[4]; // lit by the light grid when given, by the lightmap and deluxe map otherwise
    bool entity; // drawn by an entity 100 units along +x, its floor 100 units back along -x
};

class FloorTerms : public LightedFloor, public testing::WithParamInterface<FloorTerm> {
protected:
    std::map<std::string, std::string> StartSettings() const override
    {
        return {GetParam().settings.begin(), GetParam().settings.end()};
    }
    void TearDown() override
    {
        R_ClearCubeProbes();
        R_WorldState().lightGrid1Image = R_WorldState().lightGrid2Image = nullptr;
        LightedFloor::TearDown();
    }
};

std::string Bytes(const int* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text;
}

// A cube map whose faces each hold one colour, in the order +x, -x, +y, -y, +z, -z.
image_t* MakeProbeImage(const char* name, const int (&colors)[6][3], std::string& listed)
{
    std::array<std::string, 6> faces;
    const uint8_t* pixels[6];
    for (int face = 0; face < 6; ++face) {
        const std::string texel = Texel(colors[face][0], colors[face][1], colors[face][2]);
        for (int i = 0; i < 16 * 16; ++i)
            faces[static_cast<size_t>(face)] += texel;
        pixels[face] = reinterpret_cast<const uint8_t*>(faces[static_cast<size_t>(face)].data());
        listed += (face ? "/" : "") + Bytes(colors[face], 3);
    }
    imageParameters_t parameters;
    parameters.bits = IMAGE_NO_PICMIP;
    parameters.filterType = FILTER_LINEAR;
    parameters.wrapType.s = parameters.wrapType.t = WRAP_EDGE_CLAMP;
    return R_CreateCubeImage(name, pixels, 16, 16, parameters);
}

TEST_P(FloorTerms, EachTermLightsTheFloorByItsLawAndNotByAWrongOne)
{
    const FloorTerm& term = GetParam();
    const std::string law = term.law;
    // The light from up and a little toward +x and +y, the surface tilted 30° toward +s.
    const int deluxe[3] = {172, 150, 243};
    const int normal[3] = {191, 128, 238};
    std::ostringstream listed;
    listed << "law=" << law << " diffuse=" << Bytes(term.diffuse, 3) << " lightmap=" << Bytes(term.lightmap, 3)
           << " material=" << Bytes(term.material, 4) << " deluxe=" << Bytes(deluxe, 3)
           << " normal=" << Bytes(normal, 3) << " exponent_min=" << Cvar_VariableValue("r_specularExponentMin")
           << " exponent_max=" << Cvar_VariableValue("r_specularExponentMax")
           << " rim_exponent=" << Cvar_VariableValue("r_rimExponent");

    R_WorldState().lightmapImages = {
        MakeImage("test/light", 1, 1, Texel(term.lightmap[0], term.lightmap[1], term.lightmap[2]), WRAP_REPEAT)};
    R_WorldState().deluxemapImages = {
        MakeImage("test/deluxe", 1, 1, Texel(deluxe[0], deluxe[1], deluxe[2]), WRAP_REPEAT)};
    shader_t& shader = FloorShader(
        MakeImage("test/diffuse", 1, 1, Texel(term.diffuse[0], term.diffuse[1], term.diffuse[2]), WRAP_REPEAT));
    R_WorldState().worldDeluxeMode = 2;
    m_stage.bundles[TB_NORMALMAP].images[0] =
        MakeImage("test/normal", 1, 1, Texel(normal[0], normal[1], normal[2]), WRAP_REPEAT);
    m_stage.normalScale[0] = m_stage.normalScale[1] = m_stage.normalScale[2] = 1.0f;
    const int* m = term.material;
    std::string materialTexel = Texel(m[0], m[1], m[2]);
    materialTexel[3] = static_cast<char>(m[3]);
    m_stage.bundles[TB_MATERIALMAP].images[0] = MakeImage("test/material", 1, 1, materialTexel, WRAP_REPEAT);
    m_stage.usePhysicalMap = law == "physical";
    m_stage.useSpecularMap = !m_stage.usePhysicalMap;

    if (law == "reflective") {
        // Two probes about the viewer, in its cell of the probe table; the second's faces the
        // first's complements.
        const int colors[6][3] = {
            {230, 40, 40}, {40, 230, 40}, {40, 40, 230}, {230, 230, 40}, {230, 40, 230}, {40, 230, 230}};
        int complements[6][3];
        for (int face = 0; face < 6; ++face)
            for (int i = 0; i < 3; ++i)
                complements[face][i] = 255 - colors[face][i];
        const vec3_t near = {10.0f, 20.0f, 520.0f};
        const vec3_t far = {100.0f, 60.0f, 700.0f};
        std::string nearFaces, farFaces;
        R_AddCubeProbe(near).cubemap = MakeProbeImage("test/nearProbe", colors, nearFaces);
        R_AddCubeProbe(far).cubemap = MakeProbeImage("test/farProbe", complements, farFaces);
        listed << " nearest=" << nearFaces << " second=" << farFaces << " near_at=10,20,520 far_at=100,60,700";
    }
    if (term.grid[3]) {
        // One grid cell lights the whole floor, whatever point of it a pixel reads, from the
        // deluxe map's direction.
        const int (&direction)[3] = deluxe;
        uint8_t cell[4], toward[4] = {0, 0, 0, 255};
        for (int i = 0; i < 4; ++i)
            cell[i] = static_cast<uint8_t>(term.grid[i]);
        for (int i = 0; i < 3; ++i)
            toward[i] = static_cast<uint8_t>(direction[i]);
        imageParameters_t parameters;
        parameters.bits = IMAGE_NO_PICMIP;
        parameters.filterType = FILTER_LINEAR;
        parameters.wrapType.s = parameters.wrapType.t = WRAP_EDGE_CLAMP;
        R_WorldState().lightGrid1Image = R_Create3DImage("test/grid1", cell, 1, 1, 1, parameters);
        R_WorldState().lightGrid2Image = R_Create3DImage("test/grid2", toward, 1, 1, 1, parameters);
        ASSERT_TRUE(R_WorldState().lightGrid1Image && R_WorldState().lightGrid2Image);
        // Only models take their light from the grid.
        R_WorldState().modelLightingMode = 2;
        R_WorldState().modelDeluxeMode = 1;
        listed << " grid=" << Bytes(term.grid, 4) << " grid_direction=" << Bytes(direction, 3);
    }
    WriteWork("terms.txt", listed.str());

    trRefEntity_t entity {};
    if (term.entity) {
        entity.e.origin[0] = 100.0f;
        entity.e.axis[0][0] = entity.e.axis[1][1] = entity.e.axis[2][2] = 1.0f;
        MatrixCopy(backEnd.viewParms.world.modelViewMatrix, backEnd.viewParms.world.viewMatrix);
        RB_BeginEntity(entity, false);
    }
    DrawFloor(shader, 1024.0f, kWhite, !term.grid[3], term.entity ? -100.0f : 0.0f);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    Python(kTermsReference);
    const std::string expected = ReadWork("expected.rgb");
    const std::string wrong = ReadWork("wrong.rgb");
    const std::string compared = ReadWork("compared.mask");
    ASSERT_EQ(expected.size(), frame.size());
    ASSERT_EQ(wrong.size(), frame.size());
    int worst = 0;
    int comparedPixels = 0;
    int wrongPixels = 0;
    for (size_t pixel = 0; pixel < compared.size(); ++pixel) {
        if (!compared[pixel])
            continue;
        ++comparedPixels;
        bool offWrong = false;
        for (size_t i = pixel * 3; i < pixel * 3 + 3; ++i) {
            worst = std::max(worst, std::abs(static_cast<int>(frame[i]) - static_cast<uint8_t>(expected[i])));
            offWrong |= std::abs(static_cast<int>(frame[i]) - static_cast<uint8_t>(wrong[i])) > 3;
        }
        wrongPixels += offWrong;
    }
    EXPECT_LE(worst, 3);
    EXPECT_GT(comparedPixels, static_cast<int>(compared.size()) / 2);
    // The fixture shows the term: the faulty law misses by more than the tolerance on a good
    // share of the floor.
    EXPECT_GT(wrongPixels, comparedPixels / 10);
}

INSTANTIATE_TEST_SUITE_P(Laws, FloorTerms,
    testing::Values(FloorTerm {"phong", {}, {180, 160, 140}, {120, 110, 100}, {200, 170, 140, 128}},
        FloorTerm {"phong-grid", {}, {180, 160, 140}, {0, 0, 0}, {200, 170, 140, 128}, {100, 90, 80, 100}},
        FloorTerm {"phong-grid-entity", {}, {180, 160, 140}, {0, 0, 0}, {200, 170, 140, 128}, {100, 90, 80, 100}, true},
        FloorTerm {"physical", {}, {200, 120, 80}, {150, 140, 130}, {230, 90, 150, 255}},
        FloorTerm {"rim", {{"r_rimLighting", "1"}, {"r_rimExponent", "2"}}, {180, 160, 140}, {120, 110, 100},
            {0, 0, 0, 0}},
        FloorTerm {"reflective", {{"r_reflectionMapping", "1"}}, {255, 255, 255}, {0, 0, 0}, {200, 180, 160, 128}}),
    [](const testing::TestParamInfo<FloorTerm>& info) {
        std::string name = info.param.law;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Which probes a glossy world stage reflects, seen from the viewer 512 units up.
TEST_F(LightedFloor, AStageReflectsTheTwoNearestProbesWithTheirDistancesShareOrTheWhiteCube)
{
    std::string listed;
    const int grey[6][3] = {};
    image_t* captured = MakeProbeImage("test/captured", grey, listed);
    image_t* other = MakeProbeImage("test/other", grey, listed);
    image_t* white = builtinImages.whiteCubeImage;
    const vec3_t near = {0.0f, 30.0f, 512.0f};
    const vec3_t far = {0.0f, 0.0f, 602.0f};
    struct Case {
        const char* name;
        int probes; // the near one, then the far one
        bool nearCaptured;
        image_t* nearest;
        image_t* second;
        float interpolation;
    };
    const Case cases[] = {
        {"no probe", 0, true, white, white, 0.0f},
        {"one probe", 1, true, captured, white, 0.0f},
        {"two probes", 2, true, captured, other, 30.0f / 120.0f},
        {"the nearest never captured", 2, false, white, other, 30.0f / 120.0f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        R_ClearCubeProbes();
        if (test.probes >= 1)
            R_AddCubeProbe(near).cubemap = test.nearCaptured ? captured : nullptr;
        if (test.probes >= 2)
            R_AddCubeProbe(far).cubemap = other;
        const Renderer::detail::NearestProbes probes = Renderer::detail::FindNearestProbes();
        EXPECT_EQ(probes.nearest, test.nearest);
        EXPECT_EQ(probes.second, test.second);
        EXPECT_NEAR(probes.interpolation, test.interpolation, 1e-6f);
    }

    // Only specular stages reflect, only with reflection mapping and probes, never into a
    // probe's own faces.
    shaderStage_t stage {};
    stage.useSpecularMap = true;
    EXPECT_TRUE(Renderer::detail::ReflectsProbes(stage, true));
    EXPECT_FALSE(Renderer::detail::ReflectsProbes(stage, false));
    backEnd.refdef.viewFlags = 0x80;
    EXPECT_FALSE(Renderer::detail::ReflectsProbes(stage, true));
    backEnd.refdef.viewFlags = 0;
    stage.useSpecularMap = false;
    EXPECT_FALSE(Renderer::detail::ReflectsProbes(stage, true));
    stage.useSpecularMap = true;
    R_ClearCubeProbes();
    EXPECT_FALSE(Renderer::detail::ReflectsProbes(stage, true));
}

// The grid points of a horizontal square of aggressor's light grid, as pixels of a view
// straight down on them and as map points for the grid reference.
struct GridPixel {
    int x, y;
};

class GridLitSquare : public LightedFloor {
protected:
    void SetUp() override
    {
        Renderer::Test::LoadLegacyPak(Renderer::Test::kPak088);
        LightedFloor::SetUp();
        re->LoadWorld("maps/aggressor.bsp");
    }
    void TearDown() override
    {
        LightedFloor::TearDown();
        FS::PakPath::ClearPaks();
    }
};

// What the grid gives a surface facing up: ambient + directed x the half-Lambert cosine
// ((N.L + 1) / 2)^2 of the direction toward the light, the reference's light in 0..1.
constexpr const char* kGridReference = R"(
import numpy as np
values = np.loadtxt("reference.txt", ndmin=2)
with open("expected.txt", "w") as out:
    for ambient_r, ambient_g, ambient_b, directed_r, directed_g, directed_b, nx, ny, nz in values:
        ambient = np.array([ambient_r, ambient_g, ambient_b])
        directed = np.array([directed_r, directed_g, directed_b])
        # The reference raises an ambient wholly below 0.125 to it; the grid's texels keep it.
        forced = bool(np.all(np.abs(ambient - 0.125) < 1e-6))
        rgb = np.clip(ambient + directed * ((nz + 1) / 2) ** 2, 0, 1)
        out.write("%d %d %d %d\n" % ((forced,) + tuple(np.round(rgb * 255).astype(int))))
)";

TEST_F(GridLitSquare, AModelSurfaceTakesAmbientAndDirectedLightFromTheGridAsTheReferenceSays)
{
    const bspWorld_t* world = R_WorldState().world;
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(world->lightGridBounds[0], 23);
    ASSERT_EQ(world->lightGridBounds[1], 24);
    ASSERT_EQ(world->lightGridBounds[2], 7);
    // Over grid point (9, 12, 3), moved half a pixel so that pixel centres fall on the grid:
    // the level with the most points whose light the reference leaves as the grid holds it.
    vec3_t centre;
    const int middle[3] = {9, 12, 3};
    for (int i = 0; i < 3; ++i)
        centre[i] = world->lightGridOrigin[i] + world->lightGridSize[i] * static_cast<float>(middle[i]);
    viewParms_t& view = backEnd.viewParms;
    view.orientation.origin[0] = centre[0] + 0.5f;
    view.orientation.origin[1] = centre[1] + 0.5f;
    view.orientation.origin[2] = centre[2] + kEyeHeight;
    view.world.modelViewMatrix[12] = -view.orientation.origin[0];
    view.world.modelViewMatrix[13] = -view.orientation.origin[1];
    view.world.modelViewMatrix[14] = -view.orientation.origin[2];
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
    ASSERT_EQ(world->lightGridSize[0], 64.0f);
    ASSERT_EQ(world->lightGridSize[1], 64.0f);

    // A model's square (no world surface) of white texture lit by the grid and its directions.
    WorldState& state = R_WorldState();
    state.modelLightingMode = 2;
    state.modelDeluxeMode = 1;
    shader_t& shader = FloorShader(builtinImages.whiteImage);
    Tess_Begin(Tess_StageIteratorColor, &shader, nullptr, false, -1, 0, false);
    const vec3_t tangent = {1.0f, 0.0f, 0.0f};
    const vec3_t binormal = {0.0f, -1.0f, 0.0f};
    const vec3_t normal = {0.0f, 0.0f, 1.0f};
    int16_t qtangent[4];
    R_TangentFrameToQtangent(tangent, binormal, normal, qtangent);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int v = 0; v < 4; ++v) {
        shaderVertex_t& vertex = tess.verts[v];
        vertex.xyz[0] = centre[0] + corners[v][0] * 1024.0f;
        vertex.xyz[1] = centre[1] + corners[v][1] * 1024.0f;
        vertex.xyz[2] = centre[2];
        vertex.texCoords[0] = vertex.texCoords[2] = 0.5f + 0.5f * corners[v][0];
        vertex.texCoords[1] = vertex.texCoords[3] = 0.5f - 0.5f * corners[v][1];
        std::memcpy(vertex.qtangents, qtangent, sizeof(qtangent));
        std::memset(vertex.color, 255, sizeof(vertex.color));
    }
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(tess.indexes, quad, sizeof(quad));
    tess.numVertexes = 4;
    tess.numIndexes = 6;
    Tess_End();
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();

    // Pixel 639 + 64 k lies on grid point 9 + k across, 511 + 64 k on 12 + k down the window:
    // every grid point of the level in the window.
    std::vector<GridPixel> pixels;
    std::string points;
    for (int j = -7; j <= 8; ++j) {
        for (int i = -9; i <= 10; ++i) {
            pixels.push_back({639 + 64 * i, 511 + 64 * j});
            points += std::to_string(centre[0] + 64.0f * static_cast<float>(i)) + " "
                + std::to_string(centre[1] + 64.0f * static_cast<float>(j)) + " " + std::to_string(centre[2]) + "\n";
        }
    }
    WriteWork("reference.txt",
        RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/light_grid_reference.py",
            {Renderer::Test::MapSource(Renderer::Test::kPak088, "maps/aggressor.bsp")}, points));
    Python(kGridReference);
    std::istringstream expected(ReadWork("expected.txt"));
    int compared = 0;
    int forced, red, green, blue;
    for (const GridPixel& pixel : pixels) {
        ASSERT_TRUE(expected >> forced >> red >> green >> blue);
        if (forced)
            continue;
        const uint8_t* rgb = &frame[(static_cast<size_t>(pixel.y) * config.vidWidth + pixel.x) * 3];
        SCOPED_TRACE(testing::Message() << "pixel " << pixel.x << ", " << pixel.y);
        EXPECT_NEAR(rgb[0], red, 6);
        EXPECT_NEAR(rgb[1], green, 6);
        EXPECT_NEAR(rgb[2], blue, 6);
        ++compared;
    }
    // Most of the level's points are darker than the forced ambient, which only the reference
    // applies: the others are 21.
    EXPECT_GE(compared, 15);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each debug view of the light-mapping program, set at the start.
struct DebugView {
    const char* setting;
    uint8_t shown[3];
};

class DebugViews : public LightedFloor, public testing::WithParamInterface<DebugView> {
protected:
    std::map<std::string, std::string> StartSettings() const override { return {{GetParam().setting, "1"}}; }
};

TEST_P(DebugViews, EachShowsItsInputAlone)
{
    // Every input of its own colour, the lightmap turned by a deluxe map: the view shows the
    // one it names as it is.
    R_WorldState().lightmapImages = {MakeImage("test/light", 1, 1, Texel(250, 20, 20), WRAP_REPEAT)};
    R_WorldState().deluxemapImages = {MakeImage("test/deluxe", 1, 1, Texel(20, 250, 20), WRAP_REPEAT)};
    shader_t& shader = FloorShader(MakeImage("test/diffuse", 1, 1, Texel(200, 100, 50), WRAP_REPEAT));
    m_stage.bundles[TB_NORMALMAP].images[0] = MakeImage("test/normal", 1, 1, Texel(60, 120, 250), WRAP_REPEAT);
    m_stage.bundles[TB_MATERIALMAP].images[0] = MakeImage("test/material", 1, 1, Texel(90, 80, 70), WRAP_REPEAT);
    m_stage.normalScale[0] = m_stage.normalScale[1] = m_stage.normalScale[2] = 1.0f;
    m_stage.useSpecularMap = true;
    m_stage.rgbGen = CGEN_VERTEX;
    R_WorldState().worldDeluxeMode = 2;
    // Vertex colours show on vertex-lit surfaces, where the stage takes them.
    if (std::string(GetParam().setting) == "r_showVertexColors")
        R_WorldState().worldLightingMode = 1;
    const uint8_t vertexColor[4] = {10, 200, 30, 255};
    DrawFloor(shader, 512.0f, vertexColor);
    glFinish();
    const std::vector<uint8_t> frame = ReadFrame();
    const uint8_t* middle = &frame[(512 * static_cast<size_t>(config.vidWidth) + 640) * 3];
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(middle[i], GetParam().shown[i], 1) << "channel " << i;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Inputs, DebugViews,
    testing::Values(DebugView {"r_showLightMaps", {250, 20, 20}}, DebugView {"r_showDeluxeMaps", {20, 250, 20}},
        DebugView {"r_showNormalMaps", {60, 120, 250}}, DebugView {"r_showMaterialMaps", {90, 80, 70}},
        DebugView {"r_showVertexColors", {10, 200, 30}}),
    [](const testing::TestParamInfo<DebugView>& info) { return std::string(info.param.setting); });

} // namespace
