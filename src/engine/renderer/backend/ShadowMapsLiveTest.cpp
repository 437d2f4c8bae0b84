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
#include "engine/core/string/Format.h"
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
#include "engine/renderer/world/WorldState.h"

namespace {

// Values for the light's rlType, handed to LightScene::Light by the tests. Each picks which set of
// maps is expected: six cube faces, a single map, or one map more than the number of sun splits.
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
    // The three shaders share one stage record and differ only in identity and in the alpha-test
    // flag, so a change in batching between them can come from nothing else. Both the shaders and
    // the interactions hold pointers into this object, so a scene must stay where it was built and
    // must not be copied.
    LightScene()
    {
        m_stage.fillPassStage = true;
        m_stage.glStateBits = GLS_DEPTHMASK_TRUE;
        m_stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
        for (shader_t* shader : {&m_shader, &m_otherShader, &m_alphaTestedShader}) {
            std::snprintf(shader->name, sizeof(shader->name), "test/caster");
            // Two-sided, so the corner order of the quads does not decide whether they are drawn.
            // AddBox relies on this, as its opposite sides are wound the same way.
            shader->cullMode = CT_TWO_SIDED;
            shader->shaderSort = 3.0f;
            shader->interactLight = true;
            shader->stageList = &m_stage;
            shader->stageEnd = &m_stage + 1;
        }
        m_alphaTestedShader.hasAlphaTestStage = true;
        // Add stores the address of the newest polygon or face at once, so these vectors must not
        // reallocate. Reserving 64 guarantees that up to 64 records; a larger scene needs a larger
        // reserve, or earlier interactions point at freed memory.
        m_polys.reserve(64);
        m_faces.reserve(64);
        m_interactions.reserve(64);
    }

    // Resets the scene's single light in place and returns it for the test to adjust. Its address
    // does not change, so interactions added before or after the call refer to the same record,
    // but settings made before the call are lost.
    sceneLight_t& Light(int type)
    {
        m_light = {};
        m_light.rlType = type;
        // With the other components zero this is the identity quaternion, so the light is not
        // turned.
        m_light.rotation[3] = 1.0f;
        m_light.shadowLod = kShadowLod;
        return m_light;
    }

    // A quad of the four corners as one interaction of the light.
    void AddQuad(const std::array<std::array<float, 3>, 4>& corners, int type = kInteractionLight | kInteractionShadow,
        shader_t* shader = nullptr, trRefEntity_t* entity = nullptr)
    {
        // Only the positions are filled in; texture coordinates and colour stay zero.
        std::array<polyVert_t, 4> verts {};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                verts[static_cast<size_t>(i)].xyz[k] = corners[static_cast<size_t>(i)][static_cast<size_t>(k)];
        // Entry i here belongs to entry i of m_polys. This vector has no reserve and may move
        // while quads are added, so the polygon's vertex pointer stays unset until Publish.
        m_verts.push_back(verts);
        srfPoly_t poly {};
        poly.surfaceType = static_cast<int>(SurfaceType::Poly);
        poly.numVerts = 4;
        m_polys.push_back(poly);
        // An interaction refers to its surface through the leading int that holds the surface
        // type, which is how one pointer type serves both polygons and faces.
        Add(reinterpret_cast<int*>(&m_polys.back()), type, shader, entity);
    }

    // In the entity's space, the world's by default.
    void AddBox(const Box& b, trRefEntity_t* entity = nullptr)
    {
        // Six separate quads, hence six interactions, in the order low z, high z, low y, high y,
        // low x, high x. A test that counts or indexes interactions has to allow for all six.
        const float x0 = b[0], y0 = b[1], z0 = b[2], x1 = b[3], y1 = b[4], z1 = b[5];
        const int type = kInteractionLight | kInteractionShadow;
        AddQuad({{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}}, type, nullptr, entity);
        AddQuad({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}}, type, nullptr, entity);
        AddQuad({{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}}, type, nullptr, entity);
        AddQuad({{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}}, type, nullptr, entity);
        AddQuad({{{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}}}, type, nullptr, entity);
        AddQuad({{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}}, type, nullptr, entity);
    }

    // A world face with only its bounds, for the sun's crop, which reads nothing else.
    void AddBoundedFace(const Box& b, int type)
    {
        // The face has no vertices or indexes, so it must not reach a draw. Add still gives it the
        // default shader, which the crop test takes away again after publishing.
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
        // All quads have been added by now, so the vertex arrays no longer move and their
        // addresses can be handed out. Adding another quad after Publish could invalidate them.
        for (size_t i = 0; i < m_polys.size(); ++i)
            m_polys[i].verts = m_verts[i].data();
        for (size_t i = 0; i < m_interactions.size(); ++i)
            m_interactions[i].next = i + 1 < m_interactions.size() ? &m_interactions[i + 1] : nullptr;
        // The list runs in the order of adding, from the first record to the last, whose next is
        // null. Taking the last element needs at least one interaction in the scene.
        m_light.interactionHead = m_interactions.data();
        m_light.interactionTail = &m_interactions.back();
        viewParms_t& view = backEnd.viewParms;
        // Clears the whole view, including its frustums. Split frustums must therefore be set
        // after Publish, and a later Publish wipes them out.
        view = {};
        view.interactions = m_interactions.data();
        view.interactionCount = static_cast<int>(m_interactions.size());
        view.viewportWidth = view.scissorWidth = width;
        view.viewportHeight = view.scissorHeight = height;
        // The view record was just zeroed, so the diagonal ones complete identity axes for both
        // the view and the world. With the identity matrices below, world coordinates pass
        // unchanged into the view's clip space.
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
    // A null shader stands for the scene's plain one and a null entity for the world. The record
    // points at the scene's own light member, so every interaction belongs to that one light.
    void Add(int* surface, int type, shader_t* shader, trRefEntity_t* entity)
    {
        interaction_t interaction {};
        interaction.type = type;
        interaction.light = &m_light;
        interaction.entity = entity ? entity : &R_WorldEntity();
        interaction.surface = surface;
        interaction.shader = shader ? shader : &m_shader;
        // Every cube side is marked, so no side is left out on account of this mask; a side
        // without casters is then seen in the map itself as untouched clear colour.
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
    // The console variables to set before the renderer starts, by name and value. The fixtures
    // override this instead of setting them in the test body, where the start would already have
    // read them.
    virtual std::map<std::string, std::string> StartSettings() const = 0;

    void SetUp() override
    {
        // Each old value is remembered before it is overwritten, and the base's SetUp comes after
        // the loop because it starts the renderer with these values.
        for (const auto& [name, value] : StartSettings()) {
            m_previous[name] = Cvar_VariableString(name.c_str());
            Cvar_Set(name.c_str(), value.c_str());
        }
        Renderer::Test::StartedRendererOn<Base>::SetUp();
        // The back end state that the shadow passes start from: the first main framebuffer, the
        // world as current entity, no 2D projection and an empty scene definition. The inset test
        // reads back from that same framebuffer.
        backEnd.currentMainFBO = 0;
        backEnd.currentEntity = &R_WorldEntity();
        backEnd.projection2D = false;
        backEnd.refdef = {};
    }
    void TearDown() override
    {
        // The renderer is torn down while its start settings still hold; only then do the previous
        // values return, so they are in place for the next test.
        Renderer::Test::StartedRendererOn<Base>::TearDown();
        for (const auto& [name, value] : m_previous)
            Cvar_Set(name.c_str(), value.c_str());
    }

    void Render(LightScene& scene)
    {
        // Publishing here clears the view's frustums, so this suits lights that do not need them.
        // The sun tests publish themselves, set the frustums and call the render function
        // directly.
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
    // Four floats a texel for six faces; at 128 texels a side that is 393216 floats, and face k
    // starts at k × 65536.
    std::vector<float> texels(static_cast<size_t>(6 * size * size * 4));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.glTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL numbers the six face targets consecutively as +x, -x, +y, -y, +z, -z, so adding the index
    // to the first target reaches each face in that order.
    for (int face = 0; face < 6; ++face)
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), 0, GL_RGBA, GL_FLOAT,
            texels.data() + static_cast<size_t>(face * size * size * 4));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return texels;
}

// One value of cg_shadows with the name of the formula the reference script is to use for it.
// Several values may share a formula, as 2 and 3 do.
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

// The faces' texels against the reference for the floor and the world boxes given.
void ExpectCubeMatchesReference(const char* mode, const float origin[3], float radius, const std::vector<Box>& boxes)
{
    const image_t& cube = *builtinImages.shadowCubeFBOImage[kShadowLod];
    const int size = cube.uploadWidth;
    // A failed assertion here leaves only this helper, not the calling test. The size is fixed
    // because the texel counts expected further down are worked out for 128.
    ASSERT_EQ(size, 128);
    const std::vector<float> texels = ReadCube(cube, size);
    ScratchDir scratch;
    const std::string path = scratch.Path() + "/faces";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(texels.data()), static_cast<std::streamsize>(texels.size() * sizeof(float)));
    // The script's arguments go by position: file, face size, mode, the three light coordinates,
    // the radius, then six numbers for each box. The floor is not passed.
    std::vector<std::string> arguments = {path, std::to_string(size), mode};
    for (int i = 0; i < 3; ++i)
        arguments.push_back(std::to_string(origin[i]));
    arguments.push_back(std::to_string(radius));
    for (const Box& box : boxes)
        for (float v : box)
            arguments.push_back(std::to_string(v));
    std::istringstream result(RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/backend/testdata/shadow_cube_reference.py",
        arguments, "", Renderer::Test::kSystemPython));
    // These start values fail the checks below, so a script that prints nothing cannot pass: 1.0
    // exceeds both error limits and the zero counts are too small.
    double worst = 1.0, untouchedWorst = 1.0;
    int compared = 0, untouched = 0;
    result >> worst >> compared >> untouchedWorst >> untouched;
    testing::Test::RecordProperty("worst", Str::Format("%g", worst));
    EXPECT_LE(worst, 1e-3);
    EXPECT_LE(untouchedWorst, 0.0);
    // The lower face and the floor's and box's parts of the side faces; the upper face sees
    // nothing.
    EXPECT_GT(compared, 20000);
    // One whole face has 128 × 128 = 16384 texels, so more than that means the upper face plus
    // parts of the side faces kept the clear. Their error limit above is zero, as nothing may have
    // written there.
    EXPECT_GT(untouched, 128 * 128);
}

// The floor, and a box off the light's axis so that every face sees a different part of
// the scene: a face shown mirrored or turned would not match.
TEST_P(CubeFaces, HoldTheDistanceToTheFirstSurfaceOverTheRadiusAndKeepTheWhiteClearWhereNothingIs)
{
    ASSERT_TRUE(config2.shadowMapping);
    const float origin[3] = {0.0f, 0.0f, 128.0f};
    // Larger than the distance to anything in the scene: the floor's corners are √(150² + 150² +
    // 128²) ≈ 248 away, or 0.83 of the radius, and the floor straight below is 128 / 300 ≈ 0.43.
    // Hit texels thus stay below the white clear.
    const float radius = 300.0f;
    const Box box = {28.0f, -2.0f, 0.0f, 92.0f, 62.0f, 64.0f};
    LightScene scene;
    sceneLight_t& light = scene.Light(kOmni);
    std::copy(origin, origin + 3, light.origin);
    light.radius = radius;
    scene.AddQuad({{{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0}}});
    scene.AddBox(box);
    Render(scene);
    ExpectCubeMatchesReference(GetParam().reference, origin, radius, {box});
}

// A model's box is drawn into the faces where its origin and axes put it: turned a quarter
// about z and moved, its 64 × 32 box covers x 44 to 76 and y -2 to 62 of the world.
TEST_P(CubeFaces, PlaceAModelsCastersWhereItsOriginAndAxesPutThem)
{
    const float origin[3] = {0.0f, 0.0f, 128.0f};
    const float radius = 300.0f;
    LightScene scene;
    sceneLight_t& light = scene.Light(kOmni);
    std::copy(origin, origin + 3, light.origin);
    light.radius = radius;
    trRefEntity_t model {};
    model.e.reType = 0;
    model.e.origin[0] = 60.0f;
    model.e.origin[1] = 30.0f;
    // The model's x axis points along world y and its y axis along negative world x. The local
    // corner (32, 16) lands at (60 - 16, 30 + 32) = (44, 62) and (-32, -16) at (76, -2), which are
    // the bounds passed to the reference.
    model.e.axis[0][1] = 1.0f;
    model.e.axis[1][0] = -1.0f;
    model.e.axis[2][2] = 1.0f;
    scene.AddQuad({{{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0}}});
    scene.AddBox({-32.0f, -16.0f, 0.0f, 32.0f, 16.0f, 64.0f}, &model);
    Render(scene);
    ExpectCubeMatchesReference(GetParam().reference, origin, radius, {{44.0f, -2.0f, 0.0f, 76.0f, 62.0f, 64.0f}});
}

// Each value restarts the renderer, since cg_shadows is applied before the start, and gives the
// test its name, such as cg_shadows4.
INSTANTIATE_TEST_SUITE_P(FillModes, CubeFaces,
    testing::Values(FillMode {2, "esm"}, FillMode {3, "esm"}, FillMode {4, "vsm"}, FillMode {5, "vsm"},
        FillMode {6, "evsm"}),
    [](const testing::TestParamInfo<FillMode>& info) { return "cg_shadows" + std::to_string(info.param.shadows); });

// The lines of r_logFile that one render logged, in order.
std::vector<std::string> LoggedLines(const std::vector<std::string>& comments)
{
    std::vector<std::string> lines;
    // Only the newlines at the end are cut. For a comment of nothing but newlines the search
    // returns npos, and npos + 1 wraps to 0, giving an empty line.
    for (const std::string& comment : comments)
        lines.push_back(comment.substr(0, comment.find_last_not_of('\n') + 1));
    return lines;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    // Whole lines are compared, so a side number or a dash that differs makes the count 0.
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// The lines that name a pass or a batch, in order.
std::vector<std::string> PassLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // each test a prefix test. Other log lines are dropped, so that the expected lists need
        // not name them.
        if (line.rfind("--- Rendering", 0) == 0 || line.rfind("----- Rendering", 0) == 0
            || line.rfind("----- Beginning", 0) == 0 || line.rfind("----- Batching", 0) == 0
            || line.rfind("----- Skipping", 0) == 0)
            kept.push_back(line);
    }
    return kept;
}

// The program of every draw from buffers while it lives, as all the passes draw.
class DrawPrograms {
public:
    // The list is static and shared, so a new object empties it; counts then cover only the draws
    // since this object was made.
    DrawPrograms() { Programs().clear(); }
    static std::vector<GLuint>& Programs()
    {
        static std::vector<GLuint> programs;
        return programs;
    }
    // How many recorded draws used the program this shader has bound at the time of the call. It
    // looks at the current program alone, so draws with another permutation of the same shader are
    // not counted.
    static size_t Of(const GLShader& shader)
    {
        // A program never bound has drawn nothing.
        if (!shader.currentProgram)
            return 0;
        const GLuint program = shader.currentProgram->program;
        return static_cast<size_t>(std::count(Programs().begin(), Programs().end(), program));
    }

private:
    // The function pointer is kept in a static because the replacements below are plain functions
    // without an object. It is set on the first call only, which must come after GLEW has loaded
    // its entry points.
    static PFNGLDRAWRANGEELEMENTSPROC& RealRange()
    {
        static PFNGLDRAWRANGEELEMENTSPROC real = __glewDrawRangeElements;
        return real;
    }
    static PFNGLMULTIDRAWELEMENTSPROC& RealMulti()
    {
        static PFNGLMULTIDRAWELEMENTSPROC real = __glewMultiDrawElements;
        return real;
    }
    // The real entry points, taken before the swaps below replace them.
    PFNGLDRAWRANGEELEMENTSPROC m_range = RealRange();
    // Members are initialised in the order of declaration, so this line and the one before have to
    // stay above the swaps. Otherwise the static could take the replacement as the real entry
    // point, which would then call itself without end.
    PFNGLMULTIDRAWELEMENTSPROC m_multi = RealMulti();
    SwappedEntryPoint<PFNGLMULTIDRAWELEMENTSPROC> multi {__glewMultiDrawElements,
        [](GLenum mode, const GLsizei* counts, GLenum type, const void* const* indexes, GLsizei ranges) {
            Programs().push_back(glState.currentProgram);
            RealMulti()(mode, counts, type, indexes, ranges);
        }};
    SwappedEntryPoint<PFNGLDRAWRANGEELEMENTSPROC> range {__glewDrawRangeElements,
        [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indexes) {
            Programs().push_back(glState.currentProgram);
            RealRange()(mode, start, end, count, type, indexes);
        }};
};

// The view looks along +x from the origin; split k (0 up to the count) covers depths 8 × 4^k
// to 8 × 4^(k+1), its frustum's planes as the front end makes them from a clip matrix.
void SetSplitFrustums(viewParms_t& view, int splits)
{
    // Stored by columns, it turns the world's axes into GL's eye axes: forward x becomes -z, left
    // y becomes -x and up z becomes y. The point (1, 0, 0) ahead of the viewer goes to (0, 0, -1).
    static constexpr matrix_t kToGL = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // The loop includes the last index, so a count of 2 fills three frustums, with depths 8 to 32,
    // 32 to 128 and 128 to 512.
    for (int k = 0; k <= splits; ++k) {
        matrix_t projection, clip;
        const float nearDepth = 8.0f * std::pow(4.0f, static_cast<float>(k));
        // The two angles belong to a 4:3 view: the half-angle tangents are 1 across and 0.75 up.
        MatrixPerspectiveProjection(projection, 90.0f, 73.74f, nearDepth, nearDepth * 4.0f);
        MatrixMultiply(projection, kToGL, clip);
        R_SetupFrustumFromMatrix(view.frustums[k], clip);
    }
}

// The corners of a frustum of the view.
std::array<std::array<float, 3>, 8> FrustumCorners(const cplane_t frustum[6])
{
    vec3_t corners[8];
    // The four near corners fill the first half of the array and the four far ones the second.
    // They are copied out because a C array cannot be returned.
    R_CalcFrustumNearCorners(frustum, corners);
    R_CalcFrustumFarCorners(frustum, corners + 4);
    std::array<std::array<float, 3>, 8> out {};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            out[static_cast<size_t>(i)][static_cast<size_t>(k)] = corners[i][k];
    return out;
}

// The bounds of points through a matrix, with the perspective divide.
std::array<float, 6> ClipBounds(const matrix_t m, const std::vector<std::array<float, 3>>& points)
{
    // The bounds start inside out, so the first point sets both ends. An empty list would return
    // them that way.
    std::array<float, 6> bounds = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const auto& p : points) {
        const vec4_t in = {p[0], p[1], p[2], 1.0f};
        vec4_t out;
        MatrixTransform4(m, in, out);
        for (size_t k = 0; k < 3; ++k) {
            bounds[k] = std::min(bounds[k], out[k] / out[3]);
            bounds[k + 3] = std::max(bounds[k + 3], out[k] / out[3]);
        }
    }
    return bounds;
}

std::vector<std::array<float, 3>> BoxCorners(const Box& b)
{
    std::vector<std::array<float, 3>> corners;
    // The bits of i choose low or high for x, y and z. For i = 5, binary 101, the corner is high
    // x, low y, high z.
    for (int i = 0; i < 8; ++i)
        corners.push_back({b[i & 1 ? 3 : 0], b[i & 2 ? 4 : 1], b[i & 4 ? 5 : 2]});
    return corners;
}

// Settings of the passes' start: moment maps, which the soft-shadow blur has partners for.
class ShadowPasses : public ShadowStart<testing::Test> {
protected:
    // A setting of 2 splits gives three sun maps, the number the tests below expect.
    std::map<std::string, std::string> StartSettings() const override
    {
        return {{"cg_shadows", "4"}, {"r_softShadowsPP", "1"}, {"r_parallelShadowSplits", "2"}};
    }
    void SetUp() override
    {
        ShadowStart::SetUp();
        // A direction of unit length, as 0.36 + 0.64 = 1, that leans in x so the sun does not
        // shine straight down.
        R_WorldState().sunDirection[0] = 0.6f;
        R_WorldState().sunDirection[1] = 0.0f;
        R_WorldState().sunDirection[2] = 0.8f;
    }

    // A light of the type over a lit and shadowing floor, its projection a 90 degrees cone.
    sceneLight_t& FloorLight(LightScene& scene, int type)
    {
        // The floor is added here, so it is interaction 0 of the scene, and quads or faces a test
        // adds afterwards count from 1.
        sceneLight_t& light = scene.Light(type);
        light.origin[2] = 128.0f;
        light.radius = 300.0f;
        MatrixPerspectiveProjection(light.attenuationTransform, 90.0f, 90.0f, 1.0f, 300.0f);
        // Stored by columns, it takes (x, y, z) to (-y, x, z - 128): the light looks straight down
        // and the floor lies 128 ahead on -z. The 90 degree cone reaches 128 to each side there,
        // so the floor, at 150, fills the whole map.
        static constexpr matrix_t kDown = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -128, 1};
        MatrixCopy(kDown, light.lightViewMatrix);
        scene.AddQuad({{{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0}}});
        return light;
    }

    // Logging is on only for this one render. The render goes through Publish, which leaves the
    // split frustums zeroed, so it serves lights other than the sun.
    std::vector<std::string> RenderLogged(LightScene& scene)
    {
        Cvar_Set("r_logFile", "1");
        RecordingUniformGL recording;
        Render(scene);
        Cvar_Set("r_logFile", "0");
        return LoggedLines(RecordingUniformGL::Comments());
    }
};

TEST_F(ShadowPasses, EachKindOfLightDrawsItsMapsAndALightWithoutAShadowLevelOnlyItsLight)
{
    struct Row {
        const char* name;
        int type;
        int shadowLod;
        bool shadowless;
        // A format for the cube faces, where %i takes the side, and a fixed line for the other
        // kinds of light.
        const char* pass;
        size_t passes;
        size_t skipped;
    };
    const Row rows[] = {
        {"omni", kOmni, kShadowLod, false, "----- Rendering shadowCube side: %i -----", 6, 0},
        {"omni, negative level", kOmni, -1, false, "", 0, 6},
        {"omni, shadowless", kOmni, kShadowLod, true, "", 0, 6},
        {"omni, no shadow map", kOmni, kNoShadowLod, false, "", 0, 6},
        {"projective", kProjective, kShadowLod, false, "--- Rendering projective shadowMap ---", 1, 0},
        {"directional, 2 splits", kDirectional, 0, false, "--- Rendering directional shadowMap ---", 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LightScene scene;
        sceneLight_t& light = FloorLight(scene, row.type);
        light.shadowLod = row.shadowLod;
        light.shadowless = row.shadowless;
        scene.Publish(config.vidWidth, config.vidHeight);
        // Set for every row, though only the sun has splits, and after Publish, which clears them.
        SetSplitFrustums(backEnd.viewParms, 2);
        RecordingUniformGL recording;
        Cvar_Set("r_logFile", "1");
        RB_RenderInteractionsShadowMapped();
        Cvar_Set("r_logFile", "0");
        const std::vector<std::string> lines = LoggedLines(RecordingUniformGL::Comments());
        for (size_t side = 0; side < 6; ++side) {
            const std::string skip = Str::Format("----- Skipping shadowCube side: %i -----", static_cast<int>(side));
            // The number of skipped sides is compared side by side: with 6 each side must be
            // logged as skipped exactly once, with 0 none may be.
            EXPECT_EQ(Count(lines, skip), side < row.skipped ? 1u : 0u) << skip;
        }
        size_t passes = 0;
        for (size_t side = 0; side < 6; ++side)
            passes += Count(lines, Str::Format(row.pass, static_cast<int>(side)));
        // A line without a side number would be counted again in each of the six rounds above, so
        // the sun's 3 maps would come out as 18. Outside the cube the line is counted once
        // instead.
        if (row.type != kOmni)
            passes = Count(lines, row.pass);
        EXPECT_EQ(passes, row.passes);
        // Lit all the same.
        EXPECT_EQ(Count(lines, "----- Beginning Light Interaction: 0 -----"), 1u);
    }
}

TEST_F(ShadowPasses, ClipOnlyCastersAreDrawnInTheClipPassAloneAndBatchesFollowEntityAndAlphaTest)
{
    trRefEntity_t entity {};
    entity.e.reType = 2;
    struct Row {
        const char* name;
        int secondType;
        bool alphaTested;
        bool otherEntity;
        std::vector<std::string> passes;
    };
    const std::string map = "--- Rendering projective shadowMap ---";
    const std::string begin0 = "----- Beginning Shadow Interaction: 0 -----";
    const std::string begin1 = "----- Beginning Shadow Interaction: 1 -----";
    const std::string lit = "----- Beginning Light Interaction: 0 -----";
    const std::string lighting = "--- Rendering lighting ---";
    // Interaction 0 is the floor, lit and shadowing; interaction 1 only casts, so it does not
    // appear after the lighting line. The clip-only row has the map line twice, the floor drawn
    // after the first and the quad after the second. Two plain shaders share a batch, while alpha
    // test or another entity starts a new one.
    const Row rows[] = {
        {"clip pass only", kInteractionClipShadow, false, false, {map, begin0, map, begin1, lighting, lit}},
        {"two shaders, neither alpha-tested", kInteractionShadow, false, false,
            {map, begin0, "----- Batching Shadow Interaction: 1 -----", lighting, lit}},
        {"an alpha-tested shader", kInteractionShadow, true, false, {map, begin0, begin1, lighting, lit}},
        {"another entity", kInteractionShadow, false, true, {map, begin0, begin1, lighting, lit}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LightScene scene;
        FloorLight(scene, kProjective);
        shader_t* second = row.alphaTested ? &scene.AlphaTestedShader() : &scene.OtherShader();
        // The quad hovers at height 32, between the light at 128 and the floor. A null entity
        // means the world, the same as the floor's.
        scene.AddQuad({{{-10, -10, 32}, {10, -10, 32}, {10, 10, 32}, {-10, 10, 32}}}, row.secondType, second,
            row.otherEntity ? &entity : nullptr);
        EXPECT_EQ(PassLines(RenderLogged(scene)), row.passes);
    }
}

TEST_F(ShadowPasses, SoftShadowsBlurTheProjectiveAndSunMapsOnly)
{
    ASSERT_NE(gl_blurXShader, nullptr);
    struct Row {
        const char* name;
        int type;
        bool inverted;
        size_t blurs; // each way
    };
    // The sun's count is the 2 splits plus one, with one draw of each blur program a map. An
    // inverted light is expected to get none even when projective.
    const Row rows[] = {
        {"omni", kOmni, false, 0},
        {"projective", kProjective, false, 1},
        {"directional, 2 splits", kDirectional, false, 3},
        {"inverted projective", kProjective, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LightScene scene;
        FloorLight(scene, row.type).inverted = row.inverted;
        scene.Publish(config.vidWidth, config.vidHeight);
        SetSplitFrustums(backEnd.viewParms, 2);
        // Made anew for each row, after the scene is set up, so the counts hold this row's render
        // alone.
        DrawPrograms draws;
        RB_RenderInteractionsShadowMapped();
        glFinish();
        EXPECT_EQ(DrawPrograms::Of(*gl_blurXShader), row.blurs);
        EXPECT_EQ(DrawPrograms::Of(*gl_blurYShader), row.blurs);
        // The shadow fill drew the floor into every map.
        EXPECT_GE(DrawPrograms::Of(*gl_shadowFillShader), 1u);
    }
}

TEST_F(ShadowPasses, SunSplitsAreCroppedToTheirCastersAndWithoutCastersOrReceiversToThemselves)
{
    // Along the view's x axis the box covers depths 40 to 56. The first split ends at 32 and the
    // second runs from 32 to 128, so only the second contains it.
    const Box caster = {40.0f, -8.0f, 0.0f, 56.0f, 8.0f, 16.0f};
    const Box receiver = {0.0f, -200.0f, -1.0f, 200.0f, 200.0f, 0.0f};
    struct Row {
        const char* name;
        bool caster, receiver;
    };
    const Row rows[] = {{"no caster", false, false}, {"a caster in the splits", true, true},
        {"a caster but nothing it could shadow", true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A crop is expected only when there is both a caster and something to receive its shadow.
        // The floor quad from FloorLight is flagged for both, yet the expectations do not count
        // it: the row without a caster still expects the whole split.
        const bool cropped = row.caster && row.receiver;
        LightScene scene;
        FloorLight(scene, kDirectional);
        if (row.caster)
            scene.AddBoundedFace(caster, kInteractionShadow);
        if (row.receiver)
            scene.AddBoundedFace(receiver, kInteractionLight);
        scene.Publish(config.vidWidth, config.vidHeight);
        SetSplitFrustums(backEnd.viewParms, 2);
        // This is the scene's own light record, into which the render writes the light-space
        // matrices that are checked below.
        sceneLight_t& light = *backEnd.viewParms.interactions[0].light;
        // The bounded faces are never drawn: only the crop reads them.
        for (interaction_t& interaction : scene.Interactions())
            if (*interaction.surface == static_cast<int>(SurfaceType::Face))
                interaction.shader = nullptr;
        RB_RenderInteractionsShadowMapped();
        // The caster lies in the second split alone, the receiver under both.
        for (int split = cropped ? 1 : 0; split < 2; ++split) {
            SCOPED_TRACE(split);
            // Matrix and frustum share the split's index. Only splits 0 and 1 are checked; the
            // third frustum just has to be there for the last map.
            const auto corners = FrustumCorners(backEnd.viewParms.frustums[split]);
            const std::array<float, 6> bounds
                = ClipBounds(light.shadowLightSpace[split], {corners.begin(), corners.end()});
            const std::array<float, 6> casterBounds = ClipBounds(light.shadowLightSpace[split], BoxCorners(caster));
            // Across, the map spans the caster where there is one, the split otherwise; in
            // depth, from the nearer of the two to the split's far end.
            const std::array<float, 6>& across = cropped ? casterBounds : bounds;
            // The first two axes run from -1 to 1 across the map, while the depth checked below
            // runs from 0 to 1.
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_NEAR(across[k], -1.0f, 1e-4f) << k;
                EXPECT_NEAR(across[k + 3], 1.0f, 1e-4f) << k;
            }
            // A caster nearer the sun than the split must still fall into the map, so the near end
            // is the smaller of the two depths. Cutting it at the split would lose the shadows it
            // throws inwards.
            EXPECT_NEAR(cropped ? std::min(bounds[2], casterBounds[2]) : bounds[2], 0.0f, 1e-4f);
            EXPECT_NEAR(bounds[5], 1.0f, 1e-4f);
            if (cropped) {
                EXPECT_LE(casterBounds[5], 1.0f + 1e-4f);
            }
        }
    }
}

TEST_F(ShadowPasses, ShownSunMapsAreInsetsOfTwoHundredPixelsAlongTheBottom)
{
    Cvar_Set("r_showShadowMaps", "1");
    LightScene scene;
    FloorLight(scene, kDirectional);
    scene.Publish(config.vidWidth, config.vidHeight);
    SetSplitFrustums(backEnd.viewParms, 2);
    // Framebuffer 0 is the one the fixture made current. It is cleared to black first, so any red
    // read back later was drawn by the render.
    R_BindFBO(rendererFBOs.mainFBO[0]);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The sun's maps see only the floor's shadow side: far depths, near white.
    RB_RenderInteractionsShadowMapped();
    Cvar_Set("r_showShadowMaps", "0");
    // Bound again because the reads take whatever framebuffer is bound, which need not be this one
    // after the passes.
    R_BindFBO(rendererFBOs.mainFBO[0]);
    auto red = [](int x, int y) {
        std::array<uint8_t, 4> pixel {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
        return static_cast<int>(pixel[0]);
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Insets are 200 wide with a gap of 5, so they start at 0, 205 and 410. The first covers
        // columns 0 to 199 and rows 70 to 269.
        const int x = 205 * i;
        // Inside each inset's corners, and not past them.
        for (auto [px, py] : {std::pair {x, 70}, std::pair {x + 199, 70}, std::pair {x, 269}, std::pair {x + 199, 269}})
            EXPECT_GT(red(px, py), 0) << px << " " << py;
        // One point in the gap to the right, one just under the inset and one just above it, each
        // a few pixels outside so that a size or position slightly too large shows.
        for (auto [px, py] : {std::pair {x + 202, 170}, std::pair {x + 100, 68}, std::pair {x + 100, 271}})
            EXPECT_EQ(red(px, py), 0) << px << " " << py;
    }
    // Column 625 would lie inside a fourth inset, which would start at 615. The frame has to be
    // wider than that for the read to mean anything.
    EXPECT_EQ(red(3 * 205 + 10, 170), 0) << "one inset a split";
}

// Post-processed EVSM keeps the sun's depth in depth images, straight from the first pass.
class DepthSunMaps : public ShadowPasses {
protected:
    std::map<std::string, std::string> StartSettings() const override
    {
        // One split, so two sun maps. Blurring is asked for, so that its absence in the test is
        // not merely due to the setting.
        return {{"cg_shadows", "6"}, {"r_evsmPostProcess", "1"}, {"r_softShadowsPP", "1"},
            {"r_parallelShadowSplits", "1"}};
    }
};

TEST_F(DepthSunMaps, AreDrawnIntoAsTheirOwnDepthAndNotBlurred)
{
    LightScene scene;
    FloorLight(scene, kDirectional);
    scene.Publish(config.vidWidth, config.vidHeight);
    SetSplitFrustums(backEnd.viewParms, 1);
    // Errors left from earlier calls are drained first, so the check after the render reports only
    // what the render caused.
    while (glGetError() != GL_NO_ERROR) {
    }
    DrawPrograms draws;
    RB_RenderInteractionsShadowMapped();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(DrawPrograms::Of(*gl_blurXShader), 0u);
    // At least one fill draw for each of the two maps.
    EXPECT_GE(DrawPrograms::Of(*gl_shadowFillShader), 2u);
    // The floor's depth went into the first split's map, below the clear's far depth.
    const image_t& map = *builtinImages.sunShadowMapFBOImage[0];
    // One float a texel, since the image is read back as depth and not as colour.
    std::vector<float> depths(static_cast<size_t>(map.uploadWidth) * map.uploadHeight);
    glBindTexture(GL_TEXTURE_2D, map.glTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_LT(*std::min_element(depths.begin(), depths.end()), 1.0f);
}

// r_parallelShadowSplits is read at the start, within 0 to 4.
class SunSplits : public ShadowStart<testing::TestWithParam<std::pair<const char*, size_t>>> {
protected:
    // The parameter stays text, as a console variable takes it, which lets a negative number be
    // tried as well.
    std::map<std::string, std::string> StartSettings() const override
    {
        return {{"cg_shadows", "4"}, {"r_parallelShadowSplits", GetParam().first}};
    }
};

TEST_P(SunSplits, GiveOneMapMoreThanTheirCount)
{
    R_WorldState().sunDirection[2] = 1.0f;
    LightScene scene;
    sceneLight_t& light = scene.Light(kDirectional);
    light.radius = 300.0f;
    scene.AddQuad({{{-150, -150, 0}, {150, -150, 0}, {150, 150, 0}, {-150, 150, 0}}});
    scene.Publish(config.vidWidth, config.vidHeight);
    // Frustums for the largest count, five in all, whatever the setting. The number of maps then
    // depends on the setting and not on how many frustums there are.
    SetSplitFrustums(backEnd.viewParms, 4);
    Cvar_Set("r_logFile", "1");
    RecordingUniformGL recording;
    RB_RenderInteractionsShadowMapped();
    Cvar_Set("r_logFile", "0");
    EXPECT_EQ(Count(LoggedLines(RecordingUniformGL::Comments()), "--- Rendering directional shadowMap ---"),
        GetParam().second);
}

// A negative setting is held at 0 and still gives one map, as 0 itself does; 4, the upper limit,
// gives five.
INSTANTIATE_TEST_SUITE_P(Settings, SunSplits,
    testing::Values(std::pair {"3", size_t {4}}, std::pair {"-5", size_t {1}}, std::pair {"0", size_t {1}},
        std::pair {"4", size_t {5}}),
    [](const testing::TestParamInfo<std::pair<const char*, size_t>>& info) {
        // Test names may not contain a minus sign, so it is spelled out and skipped by moving the
        // pointer one character on: "-5" becomes splitsMinus5 and "3" becomes splits3.
        return std::string("splits") + (info.param.first[0] == '-' ? "Minus" : "") + (info.param.first + (info.param.first[0] == '-'));
    });

} // namespace
