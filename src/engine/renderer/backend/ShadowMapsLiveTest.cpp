// The shadow passes of the lights under the test command's display: the cube faces of an omni
// light read back and compared with a numpy ray cast (backend/testdata/shadow_cube_reference.py,
// written from GL's cube-map layout), and the passes each kind of light draws, as the
// r_logFile lines and the programs of the draws show them.

#include "engine/renderer/backend/ShadowMaps.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/RecordingUniformGL.h"
#include "engine/renderer/testing/StageCaseFixture.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Frustum.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/world/WorldPayloads.h"

namespace {

constexpr int kOmni = 0;
constexpr int kProjective = 1;
constexpr int kDirectional = 2;
// Level 3 maps are 128 texels a side by default.
constexpr int kShadowLod = 3;

using Box = std::array<float, 6>; // mins, maxs

// A light, the surfaces of its interactions as scene polygons, and the view they are in. The
// records keep their addresses: interactions point at them.
class LightScene {
public:
    LightScene()
    {
        m_stage.fillPassStage = true;
        m_stage.glStateBits = GLS_DEPTHMASK_TRUE;
        m_stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
        for (shader_t* shader : {&m_shader, &m_otherShader, &m_alphaTestedShader}) {
            std::snprintf(shader->name, sizeof(shader->name), "test/caster");
            shader->cullMode = CT_TWO_SIDED;
            shader->shaderSort = 3.0f;
            shader->interactLight = true;
            shader->stageList = &m_stage;
            shader->stageEnd = &m_stage + 1;
        }
        m_alphaTestedShader.hasAlphaTestStage = true;
        m_polys.reserve(64);
        m_interactions.reserve(64);
    }

    sceneLight_t& Light(int type)
    {
        m_light = {};
        m_light.rlType = type;
        m_light.rotation[3] = 1.0f;
        m_light.shadowLod = kShadowLod;
        return m_light;
    }

    // A quad of the four corners as one interaction of the light.
    void AddQuad(const std::array<std::array<float, 3>, 4>& corners, int type = kInteractionLight | kInteractionShadow,
        shader_t* shader = nullptr, trRefEntity_t* entity = nullptr)
    {
        std::array<polyVert_t, 4> verts {};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                verts[static_cast<size_t>(i)].xyz[k] = corners[static_cast<size_t>(i)][static_cast<size_t>(k)];
        m_verts.push_back(verts);
        srfPoly_t poly {};
        poly.surfaceType = static_cast<int>(SurfaceType::Poly);
        poly.numVerts = 4;
        m_polys.push_back(poly);
        Add(reinterpret_cast<int*>(&m_polys.back()), type, shader, entity);
    }

    void AddBox(const Box& b)
    {
        const float x0 = b[0], y0 = b[1], z0 = b[2], x1 = b[3], y1 = b[4], z1 = b[5];
        AddQuad({{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}});
        AddQuad({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}});
        AddQuad({{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}});
        AddQuad({{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}});
        AddQuad({{{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}}});
        AddQuad({{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}});
    }

    // A world face with only its bounds, for the sun's crop, which reads nothing else.
    void AddBoundedFace(const Box& b, int type)
    {
        faceSurface_t face {};
        face.surfaceType = SurfaceType::Face;
        for (int i = 0; i < 3; ++i) {
            face.bounds[0][i] = b[static_cast<size_t>(i)];
            face.bounds[1][i] = b[static_cast<size_t>(i) + 3];
        }
        m_faces.push_back(face);
        Add(reinterpret_cast<int*>(&m_faces.back()), type, nullptr, nullptr);
    }

    // Links the interactions and makes them the back end's view.
    void Publish(int width, int height)
    {
        for (size_t i = 0; i < m_polys.size(); ++i)
            m_polys[i].verts = m_verts[i].data();
        for (size_t i = 0; i < m_interactions.size(); ++i)
            m_interactions[i].next = i + 1 < m_interactions.size() ? &m_interactions[i + 1] : nullptr;
        m_light.interactionHead = m_interactions.data();
        m_light.interactionTail = &m_interactions.back();
        viewParms_t& view = backEnd.viewParms;
        view = {};
        view.interactions = m_interactions.data();
        view.interactionCount = static_cast<int>(m_interactions.size());
        view.viewportWidth = view.scissorWidth = width;
        view.viewportHeight = view.scissorHeight = height;
        for (int i = 0; i < 3; ++i)
            view.orientation.axis[i][i] = view.world.axis[i][i] = 1.0f;
        MatrixIdentity(view.projectionMatrix);
        MatrixIdentity(view.world.modelViewMatrix);
        MatrixIdentity(view.world.transformMatrix);
    }

    shader_t& Shader() { return m_shader; }
    shader_t& OtherShader() { return m_otherShader; }
    shader_t& AlphaTestedShader() { return m_alphaTestedShader; }
    std::vector<interaction_t>& Interactions() { return m_interactions; }

private:
    void Add(int* surface, int type, shader_t* shader, trRefEntity_t* entity)
    {
        interaction_t interaction {};
        interaction.type = type;
        interaction.light = &m_light;
        interaction.entity = entity ? entity : &R_WorldEntity();
        interaction.surface = surface;
        interaction.shader = shader ? shader : &m_shader;
        interaction.cubeSides = kAllCubeSides;
        interaction.scissorWidth = 640;
        interaction.scissorHeight = 480;
        m_interactions.push_back(interaction);
    }

    shaderStage_t m_stage;
    shader_t m_shader, m_otherShader, m_alphaTestedShader;
    sceneLight_t m_light {};
    std::vector<std::array<polyVert_t, 4>> m_verts;
    std::vector<srfPoly_t> m_polys;
    std::vector<faceSurface_t> m_faces;
    std::vector<interaction_t> m_interactions;
};

// A started renderer with the settings its start reads, put back after.
template <typename Base>
class ShadowStart : public Renderer::Test::StartedRendererOn<Base> {
protected:
    virtual std::map<std::string, std::string> StartSettings() const = 0;

    void SetUp() override
    {
        for (const auto& [name, value] : StartSettings()) {
            m_previous[name] = Cvar_VariableString(name.c_str());
            Cvar_Set(name.c_str(), value.c_str());
        }
        Renderer::Test::StartedRendererOn<Base>::SetUp();
        backEnd.currentMainFBO = 0;
        backEnd.currentEntity = &R_WorldEntity();
        backEnd.projection2D = false;
        backEnd.refdef = {};
    }
    void TearDown() override
    {
        Renderer::Test::StartedRendererOn<Base>::TearDown();
        for (const auto& [name, value] : m_previous)
            Cvar_Set(name.c_str(), value.c_str());
    }

    void Render(LightScene& scene)
    {
        scene.Publish(this->config.vidWidth, this->config.vidHeight);
        RB_RenderInteractionsShadowMapped();
        glFinish();
    }

private:
    std::map<std::string, std::string> m_previous;
};

// The six faces of a cube image as RGBA floats, +x first, rows from t = 0.
std::vector<float> ReadCube(const image_t& cube, int size)
{
    std::vector<float> texels(static_cast<size_t>(6 * size * size * 4));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.glTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face)
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA, GL_FLOAT,
            texels.data() + static_cast<size_t>(face * size * size * 4));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return texels;
}

struct FillMode {
    int shadows; // cg_shadows
    const char* reference;
};

class CubeFaces : public ShadowStart<testing::TestWithParam<FillMode>> {
protected:
    std::map<std::string, std::string> StartSettings() const override
    {
        return {{"cg_shadows", std::to_string(GetParam().shadows)}};
    }
};

// The floor, and a box off the light's axis so that every face sees a different part of
// the scene: a face shown mirrored or turned would not match.
TEST_P(CubeFaces, HoldTheDistanceToTheFirstSurfaceOverTheRadiusAndKeepTheWhiteClearWhereNothingIs)
{
    ASSERT_TRUE(config2.shadowMapping);
    const float origin[3] = {0.0f, 0.0f, 128.0f};
    const float radius = 300.0f;
    const Box box = {28.0f, -2.0f, 0.0f, 92.0f, 62.0f, 64.0f};
    LightScene scene;
    sceneLight_t& light = scene.Light(kOmni);
    std::copy(origin, origin + 3, light.origin);
    light.radius = radius;
    scene.AddQuad({{{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0}}});
    scene.AddBox(box);
    Render(scene);

    const image_t& cube = *builtinImages.shadowCubeFBOImage[kShadowLod];
    const int size = cube.uploadWidth;
    ASSERT_EQ(size, 128);
    const std::vector<float> texels = ReadCube(cube, size);
    ScratchDir scratch;
    const std::string path = scratch.Path() + "/faces";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(texels.data()), static_cast<std::streamsize>(texels.size() * sizeof(float)));
    std::vector<std::string> arguments = {path, std::to_string(size), GetParam().reference};
    for (float v : origin)
        arguments.push_back(std::to_string(v));
    arguments.push_back(std::to_string(radius));
    for (float v : box)
        arguments.push_back(std::to_string(v));
    std::istringstream result(RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/backend/testdata/shadow_cube_reference.py",
        arguments, "", Renderer::Test::kSystemPython));
    double worst = 1.0, untouchedWorst = 1.0;
    int compared = 0, untouched = 0;
    result >> worst >> compared >> untouchedWorst >> untouched;
    RecordProperty("worst", std::to_string(worst));
    EXPECT_LE(worst, 1e-3);
    EXPECT_LE(untouchedWorst, 0.0);
    // The lower face and the floor's and box's parts of the side faces; the upper face sees
    // nothing.
    EXPECT_GT(compared, 20000);
    EXPECT_GT(untouched, 128 * 128);
}

INSTANTIATE_TEST_SUITE_P(FillModes, CubeFaces,
    testing::Values(FillMode {2, "esm"}, FillMode {3, "esm"}, FillMode {4, "vsm"}, FillMode {5, "vsm"},
        FillMode {6, "evsm"}),
    [](const testing::TestParamInfo<FillMode>& info) { return "cg_shadows" + std::to_string(info.param.shadows); });

} // namespace
