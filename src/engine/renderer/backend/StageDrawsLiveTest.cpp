/*
 * Draws small scenes with a started renderer and checks what reaches GL: the program, state bits,
 * uniforms and texture units of each draw, and the pixels read back. Most tests build a shader
 * with MakeShader, open a batch with an iterator, let Tess_End run it, and then look at the draws
 * noted through exchanged GL entry points or at the stages noted by a renderer that draws nothing.
 * Fog, heat haze and liquid pictures are handed to Python references through work files. Settings
 * read at the start are set before the renderer starts, so groups needing other ones have fixtures
 * of their own.
 */
#include "engine/renderer/backend/StageIterators.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/string/Color.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/backend/DebugOverlays.h"
#include "engine/renderer/backend/ScreenSpacePasses.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageCreate.h"
#include "engine/renderer/image/testing/ImageReaderFixture.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/RecordingUniformGL.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/ViewSetup.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/SkyBox.h"
#include "engine/renderer/world/WorldState.h"

namespace {

// What each draw of a batch was made with.
struct Draw {
    // The program and the state bits come from the renderer's own record in glState; the depth
    // range and the polygon offset are asked of GL itself.
    GLuint program;
    uint32_t stateBits;
    float depthRange[2];
    bool polygonOffset;
};

// Reached through a function with a static, because the functions put in place of the GL entry
// points are lambdas without captures and cannot hold a reference to the fixture.
std::vector<Draw>& Draws()
{
    static std::vector<Draw> draws;
    return draws;
}

Draw Now()
{
    Draw draw {glState.currentProgram, glState.glStateBits, {}, glIsEnabled(GL_POLYGON_OFFSET_FILL) != GL_FALSE};
    glGetFloatv(GL_DEPTH_RANGE, draw.depthRange);
    return draw;
}

// The driver's function, kept aside while its pointer is exchanged, so that the noting function
// can still make the real draw.
PFNGLDRAWRANGEELEMENTSPROC& RealDrawRangeElements()
{
    static PFNGLDRAWRANGEELEMENTSPROC real = nullptr;
    return real;
}

PFNGLMULTIDRAWELEMENTSPROC& RealMultiDrawElements()
{
    static PFNGLMULTIDRAWELEMENTSPROC real = nullptr;
    return real;
}

// The stages of the condition and culling tables draw nothing themselves: they note the
// stage and the state they were drawn with.
std::vector<int>& DrawnStages()
{
    static std::vector<int> drawn;
    return drawn;
}
// Records the stage under the number Noting put into its constant colour, and the state at that
// moment. Since it makes no GL call, the entry it adds to Draws() is the only one for such a
// stage.
void NotingStage(shaderStage_t* stage)
{
    DrawnStages().push_back(stage->constColor[0]);
    Draws().push_back(Now());
}

// The stage iterators and stage renderers under the test command's display, drawing 3-D
// batches straight into the window with identity matrices: a batch's positions are clip coordinates.
class StageDraws : public Renderer::Test::StartedRendererOn<ImageTest::ImageReaderFixture> {
protected:
    // The settings the start reads, by name: by default those that build the programs the
    // defaults leave out.
    virtual std::map<std::string, std::string> StartSettings() const
    {
        return {{"r_reflectionMapping", "1"}, {"r_liquidMapping", "1"}, {"r_bloom", "1"}};
    }

    void SetUp() override
    {
        // Each setting's value is saved before it is changed, and all are changed before the
        // renderer starts below, since some are read at the start and not again.
        for (const auto& [name, value] : StartSettings()) {
            m_previousSettings[name] = Cvar_VariableString(name.c_str());
            Cvar_Set(name.c_str(), value.c_str());
        }
        StartedRendererOn::SetUp();
        // The pointers are taken after the start, because GLEW fills them in once a context
        // exists.
        RealDrawRangeElements() = __glewDrawRangeElements;
        RealMultiDrawElements() = __glewMultiDrawElements;
        // Both lists are static and outlive a test, so the draws of the one before are dropped.
        Draws().clear();
        DrawnStages().clear();

        // The pixel checks read the window's back buffer, so both drawing and reading are pointed
        // there; tests that need a main framebuffer bind it themselves.
        R_BindNullFBO();
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        backEnd.projection2D = false;
        backEnd.currentEntity = nullptr;
        backEnd.refdef = {};
        backEnd.viewParms = {};
        backEnd.viewParms.orientation.axis[0][0] = backEnd.viewParms.orientation.axis[1][1] = backEnd.viewParms.orientation.axis[2][2] = 1.0f;
        // With identity projection and model-view a vertex at (0.5, 0.5) lands three quarters
        // across and up the window, which lets the tests work out pixels by hand.
        matrix_t identity;
        MatrixIdentity(identity);
        GL_SetProjectionMatrix(identity);
        GL_SetModelViewMatrix(identity);
        GL_SetViewport(0, 0, config.vidWidth, config.vidHeight);
        GL_SetScissor(0, 0, config.vidWidth, config.vidHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        R_WorldState().world = nullptr;
    }
    void TearDown() override
    {
        // Tests hang worlds with the lifetime of a local variable on this pointer, so it is
        // cleared before the base fixture shuts the renderer down.
        R_WorldState().world = nullptr;
        R_WorldState().skyboxSurface = nullptr;
        StartedRendererOn::TearDown();
        // Put back after the shutdown, so the next fixture starts from the values that were there
        // before, not from this one's.
        for (const auto& [name, value] : m_previousSettings)
            Cvar_Set(name.c_str(), value.c_str());
    }

    // A shader of those stages, each drawn by the stage's renderer.
    shader_t& MakeShader(std::vector<shaderStage_t> stages)
    {
        // The shader points into this vector, so the stages are moved into a member that lives as
        // long as the fixture. There is one shader and one stage list: a second call replaces what
        // an earlier returned reference shows.
        m_stages = std::move(stages);
        m_shader = {};
        std::snprintf(m_shader.name, sizeof(m_shader.name), "test/stages");
        // Two-sided, so that a quad is drawn whichever way its corners run.
        m_shader.cullMode = CT_TWO_SIDED;
        m_shader.stageList = m_stages.data();
        m_shader.stageEnd = m_stages.data() + m_stages.size();
        return m_shader;
    }

    // A stage of the noting renderer, told apart by its number.
    static shaderStage_t Noting(int number)
    {
        // The number travels in the first byte of the constant colour, so it has to lie between 0
        // and 255. The white image is there for iterators that ignore the stage's renderer and
        // draw it with a program of their own.
        shaderStage_t stage;
        stage.drawFunction = NotingStage;
        stage.constColor[0] = static_cast<uint8_t>(number);
        stage.glStateBits = GLS_DEPTHTEST_DISABLE;
        stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
        return stage;
    }

    // The middle half of the window as one quad: s rightwards, t downwards.
    void DrawQuad(shader_t& shader, stageIterator_t iterator = Tess_StageIteratorColor, int fogNum = 0,
        int lightmapNum = -1, bool bspSurface = false)
    {
        // Within this call the two indexed draw functions note the state and then pass the draw
        // on. The exchange is tied to the scope, so draws made outside DrawQuad are not noted this
        // way.
        SwappedEntryPoint<PFNGLDRAWRANGEELEMENTSPROC> noting {__glewDrawRangeElements,
            [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indexes) {
                Draws().push_back(Now());
                RealDrawRangeElements()(mode, start, end, count, type, indexes);
            }};
        // Batches whose indexes lie in several ranges take this entry point; one call counts as
        // one draw however many ranges it has.
        SwappedEntryPoint<PFNGLMULTIDRAWELEMENTSPROC> notingRanges {__glewMultiDrawElements,
            [](GLenum mode, const GLsizei* counts, GLenum type, const void* const* indexes, GLsizei ranges) {
                Draws().push_back(Now());
                RealMultiDrawElements()(mode, counts, type, indexes, ranges);
            }};
        Tess_Begin(iterator, &shader, nullptr, false, lightmapNum, fogNum, bspSurface);
        const vec3_t origin = {0.0f, 0.0f, 0.0f};
        // The left vector points to -x, so that texture s grows to the right. With the half-sides
        // of 0.5 the quad covers clip coordinates from -0.5 to 0.5 in both directions.
        const vec3_t left = {-0.5f, 0.0f, 0.0f};
        const vec3_t up = {0.0f, 0.5f, 0.0f};
        const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
        Tess_AddQuadStampExt(origin, left, up, white);
        // Ending the batch is what runs the iterator, and with it the stages; until then nothing
        // is drawn.
        Tess_End();
        glFinish();
    }

    shader_t m_shader;
    std::vector<shaderStage_t> m_stages;
    std::map<std::string, std::string> m_previousSettings;
};

// An expression with one operation that pushes the number. A numOps of 0 would mean that no
// expression was given, which is a different case from the constant 0.
shaderExpression_t Constant(float value)
{
    shaderExpression_t expression;
    expression.ops[0] = {OP_NUM, value};
    expression.numOps = 1;
    return expression;
}

TEST_F(StageDraws, StagesWhoseConditionIsZeroOrNotANumberAreSkipped)
{
    struct Row {
        const char* name;
        shaderExpression_t condition;
        bool drawn;
    };
    // Any value other than 0 lets a stage draw, negative ones included. NaN compares unequal to 0
    // and would pass a plain test against it, so it has a row of its own.
    const Row rows[] = {
        {"no condition", {}, true},
        {"0", Constant(0.0f), false},
        {"not a number", Constant(NAN), false},
        {"2", Constant(2.0f), true},
        {"-1", Constant(-1.0f), true},
    };
    std::vector<shaderStage_t> stages;
    std::vector<int> expected;
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        stages.push_back(Noting(i));
        stages.back().ifExpression = rows[i].condition;
        if (rows[i].drawn)
            expected.push_back(i);
    }
    shader_t& shader = MakeShader(stages);
    // The portal iterator draws every drawn stage with the generic program, whatever its renderer.
    for (stageIterator_t iterator : {Tess_StageIteratorColor, Tess_StageIteratorPortal}) {
        DrawnStages().clear();
        Draws().clear();
        DrawQuad(shader, iterator);
        // The colour iterator calls the stages' renderer, so the numbers 0, 3 and 4 are noted. The
        // portal iterator does not call it, so the list stays empty and the three draws are seen
        // through the exchanged GL function instead.
        if (iterator == Tess_StageIteratorColor) {
            EXPECT_EQ(DrawnStages(), expected);
        } else {
            EXPECT_TRUE(DrawnStages().empty());
            EXPECT_EQ(Draws().size(), expected.size());
        }
    }
}

TEST_F(StageDraws, MirroredEntitiesSwapFrontAndBackCullingAndPolygonOffsetHoldsForTheStages)
{
    struct Row {
        int cullMode;
        int renderFlags;
        int culling;
    };
    // The bit 0x800 exchanges front and back and leaves two-sided shaders alone. The last row sets
    // all the bits below it at once, to show that none of those has the same effect.
    const Row rows[] = {
        {CT_FRONT_SIDED, 0, CT_FRONT_SIDED},
        {CT_BACK_SIDED, 0, CT_BACK_SIDED},
        {CT_TWO_SIDED, 0, CT_TWO_SIDED},
        {CT_FRONT_SIDED, 0x800, CT_BACK_SIDED},
        {CT_BACK_SIDED, 0x800, CT_FRONT_SIDED},
        {CT_TWO_SIDED, 0x800, CT_TWO_SIDED},
        // Other flags leave the culling alone.
        {CT_BACK_SIDED, 0x7ff, CT_BACK_SIDED},
    };
    trRefEntity_t entity {};
    backEnd.currentEntity = &entity;
    shader_t& shader = MakeShader({Noting(0)});
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "cull " << row.cullMode << " flags " << row.renderFlags);
        shader.cullMode = row.cullMode;
        entity.e.renderFlags = row.renderFlags;
        DrawQuad(shader);
        // The culling last set is read from the renderer's record after the batch, since the
        // noting stage does not change it.
        EXPECT_EQ(glState.faceCulling, row.culling);
    }

    Cvar_Set("r_offsetFactor", "-3");
    Cvar_Set("r_offsetUnits", "-5");
    for (bool offset : {false, true}) {
        Draws().clear();
        shader.polygonOffset = offset;
        DrawQuad(shader);
        // The single entry is the noting stage's own, taken while the batch was being drawn; that
        // is when the offset must be on.
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].polygonOffset, offset);
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL)) << "off again after the batch";
    }
    // Factor and units arrive in that order, and the renderer's record keeps them even after the
    // offset is switched off.
    EXPECT_EQ(glState.polygonOffset[0], -3.0f);
    EXPECT_EQ(glState.polygonOffset[1], -5.0f);
}

// A world of two fogs beside the "no fog" entry: a fog volume and a global fog.
struct FogWorld {
    // The record holds a pointer to its own fog array, and the renderer a pointer to the record.
    // It must therefore stay where it was made and outlive the batches; StageDraws clears the
    // renderer's pointer at the end.
    bspWorld_t world {};
    fogVolume_t fogs[3] {};

    FogWorld()
    {
        // Three counts the entry 0, which stands for no fog. Valid fog numbers are 1 and 2, and 3
        // is the first one past the end.
        world.numFogs = 3;
        world.fogs = fogs;
        fogs[1].brushNumber = 7;
        fogs[1].tcScale = 0.125f;
        fogs[1].color[0] = 0.5f;
        fogs[1].color[3] = 1.0f;
        // A brush number of -1 makes this the global fog, which obeys an extra rule about the
        // shader's sort; the fog above has a brush and does not.
        fogs[2].brushNumber = -1;
        fogs[2].tcScale = 0.25f;
        R_WorldState().world = &world;
    }
};

TEST_F(StageDraws, TheFogPassFollowsItsSixConditionsAndGlobalFogSkipsOpaqueSorts)
{
    FogWorld fogWorld;
    // The fog program's permutation without macros, which is the one the fog pass is expected to
    // bind.
    const GLuint fogProgram = gl_fogBrume3Shader->GetProgram(0);
    struct Row {
        const char* name;
        int fogNum;
        int fogPassMode;
        bool noFog;
        float sort;
        const char* setting; // set to its value for the row, back to its default after
        const char* value;
        const char* defaultValue;
        bool fogged;
    };
    // A row starts from a case that is fogged and changes one condition. The two rows that name a
    // setting leave out the last member, which is then false: no fog is expected there.
    const Row rows[] = {
        {"a fog volume", 1, 2, false, 3, nullptr, nullptr, nullptr, true},
        {"opaque fog pass: depth equal", 1, 1, false, 3, nullptr, nullptr, nullptr, true},
        {"fog number 0", 0, 2, false, 3, nullptr, nullptr, nullptr, false},
        {"no fog pass", 1, 0, false, 3, nullptr, nullptr, nullptr, false},
        {"shader's no-fog flag", 1, 2, true, 3, nullptr, nullptr, nullptr, false},
        {"r_noFog", 1, 2, false, 3, "r_noFog", "1", "0"},
        {"r_lyndFog 0", 1, 2, false, 3, "r_lyndFog", "0", "1"},
        {"a fog number past the world's", 3, 2, false, 3, nullptr, nullptr, nullptr, false},
        {"global fog, sort 4", 2, 2, false, 4, nullptr, nullptr, nullptr, false},
        {"global fog, sort 5", 2, 2, false, 5, nullptr, nullptr, nullptr, true},
    };
    // The one stage notes itself in Draws(), so a batch without fog gives one entry and a fogged
    // one gives two, the fog pass coming last.
    shader_t& shader = MakeShader({Noting(0)});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shader.fogPassMode = row.fogPassMode;
        shader.noFog = row.noFog;
        shader.shaderSort = row.sort;
        if (row.setting)
            Cvar_Set(row.setting, row.value);
        Draws().clear();
        DrawQuad(shader, Tess_StageIteratorColor, row.fogNum);
        // Restored before the checks, because a failed assert leaves the test at once and would
        // otherwise leave the setting changed for others.
        if (row.setting)
            Cvar_Set(row.setting, row.defaultValue);
        ASSERT_EQ(Draws().size(), row.fogged ? 2u : 1u);
        if (!row.fogged)
            continue;
        EXPECT_EQ(Draws()[1].program, fogProgram);
        // The fog is blended by its alpha. For fog pass mode 1 the depth test is for equality as
        // well, so that fog lands exactly on the surface already drawn.
        EXPECT_EQ(Draws()[1].stateBits,
            GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA
                | (row.fogPassMode == 1 ? GLS_DEPTHFUNC_EQUAL : 0));
    }

    // Without the world model there is no fog either.
    backEnd.refdef.viewFlags = 1;
    // The same mode and sort as the first row, which was fogged, so the missing fog can be due to
    // the view flag alone.
    shader.fogPassMode = 2;
    shader.shaderSort = 3;
    Draws().clear();
    DrawQuad(shader, Tess_StageIteratorColor, 1);
    EXPECT_EQ(Draws().size(), 1u);
}

// The values the float uniforms of the bound permutation of the program hold, by name, as a
// stream writes them (a matrix: its first column).
std::map<std::string, std::string> UniformValues(const GLShader& program)
{
    // Values are read from the program's uniform storage rather than from GL, which means they are
    // those of the last draw with the program, not of each draw in turn.
    std::map<std::string, std::string> values;
    for (const GLUniform* uniform : program.uniforms) {
        const std::string& type = uniform->type;
        // The number of floats to show. Types not listed, such as integers and samplers, count 0
        // and are left out of the result.
        const int count = type == "float"      ? 1
            : type == "vec2"                   ? 2
            : type == "vec3"                   ? 3
            : type == "vec4" || type == "mat4" ? 4
                                               : 0;
        // A uniform the bound permutation keeps no room for has no value to show.
        if (uniform->storageOffset + 4u * count > program.currentProgram->uniformStorage.size())
            continue;
        // Default stream formatting, six significant digits. Expected values must be written the
        // same way, so 0.001953125 added to -2.5 reads -2.49805.
        std::ostringstream text;
        for (int i = 0; i < count; ++i) {
            float value;
            // The storage is plain bytes, so the value is copied out; offsets and sizes are in
            // bytes, four to a float.
            std::memcpy(&value, program.currentUniformStorage + uniform->storageOffset + 4 * i, sizeof(value));
            text << (i ? " " : "") << value;
        }
        if (count)
            values[uniform->name] = text.str();
    }
    return values;
}

TEST_F(StageDraws, RenderFogTakesTheDistanceAndDepthVectorsOfTheView)
{
    FogWorld fogWorld;
    // The view at (10, 20, 30) looking along +y; the model-view matrix's third row is (0.5, -2, 4).
    backEnd.viewParms.orientation.origin[0] = 10.0f;
    // The origin's three coordinates differ, so that taking the wrong one shows: along the view
    // direction +y it is the 20 that counts.
    backEnd.viewParms.orientation.origin[1] = 20.0f;
    backEnd.viewParms.orientation.origin[2] = 30.0f;
    backEnd.viewParms.orientation.axis[0][0] = 0.0f;
    backEnd.viewParms.orientation.axis[0][1] = 1.0f;
    matrix_t modelView;
    MatrixIdentity(modelView);
    // Matrices are stored by column, so elements 2, 6 and 10 make up the third row, the one that
    // gives depth in view space.
    modelView[2] = 0.5f;
    modelView[6] = -2.0f;
    modelView[10] = 4.0f;
    GL_SetModelViewMatrix(modelView);

    struct Row {
        const char* name;
        bool hasSurface;
        const char* depthVector;
        const char* eyeT;
    };
    // With the plane z = 8 facing up: depth (0, 0, 1, 0 - 8), eye 30 - 8 = 22.
    const Row rows[] = {
        {"without a fog surface", false, "0 0 0 1", "1"},
        {"with one", true, "0 0 1 -8", "22"},
    };
    shader_t& shader = MakeShader({Noting(0)});
    shader.fogPassMode = 2;
    shader.shaderSort = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The plane is filled in for both rows; in the first one hasSurface is false and the plane
        // must have no influence.
        fogWorld.fogs[1].hasSurface = row.hasSurface;
        fogWorld.fogs[1].surface[2] = 1.0f;
        fogWorld.fogs[1].surface[3] = 8.0f;
        DrawQuad(shader, Tess_StageIteratorColor, 1);
        std::map<std::string, std::string> values = UniformValues(*gl_fogBrume3Shader);
        // (-0.5, 2, -4, dot((0, 0, 0) - (10, 20, 30), (0, 1, 0)) = -20) times 1/8, w + 1/512.
        std::ostringstream distance;
        // Built with a stream so that it rounds just as UniformValues does. The row is negated
        // because view depth runs towards -z, and everything is scaled by the fog's tcScale of
        // 1/8.
        distance << -0.0625f << ' ' << 0.25f << ' ' << -0.5f << ' ' << -2.5f + 1.0f / 512.0f;
        EXPECT_EQ(values["u_FogDistanceVector"], distance.str());
        EXPECT_EQ(values["u_FogDepthVector"], row.depthVector);
        EXPECT_EQ(values["u_FogEyeT"], row.eyeT);
        EXPECT_EQ(values["u_Color"], "0.5 0 0 1");
    }
}

// The eye at the world's origin looking along +x (left +y, up +z), fovX 90 over the window,
// as both the GL matrices and the back end's view (its unprojection included) have it.
void LookAlongX(int width, int height)
{
    // By columns: world x goes to GL -z, world y to -x and world z to y. A point ahead of the eye
    // at (100, 0, 0) therefore becomes (0, 0, -100).
    const matrix_t worldToGL = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    GL_SetModelViewMatrix(worldToGL);
    // The vertical angle that goes with 90 degrees across. The tangent of half of 90 degrees is 1,
    // so half the vertical angle has the tangent height / width: about 73.7 degrees in all for a 4
    // to 3 window.
    const float fovY
        = 2.0f * std::atan(static_cast<float>(height) / static_cast<float>(width)) * 180.0f / std::numbers::pi_v<float>;
    matrix_t projection;
    MatrixPerspectiveProjection(projection, 90.0f, fovY, 4.0f, 16384.0f);
    GL_SetProjectionMatrix(projection);
    // Passes that turn depth back into positions take the matrices from the view and not from the
    // GL state, so both have to hold the same ones.
    MatrixCopy(projection, backEnd.viewParms.projectionMatrix);
    MatrixCopy(worldToGL, backEnd.viewParms.world.viewMatrix);
    // Comes last, since it is handed the view whose matrices were just set; a later change of
    // either matrix would need another call.
    R_SetupUnprojection(backEnd.viewParms, width, height);
}

// One batch of the shader: a quad of the corners centre +- left +- up, facing against the
// view's forward axis.
void DrawStamp(shader_t& shader, const vec3_t centre, const vec3_t left, const vec3_t up, int fogNum = 0)
{
    // Unlike DrawQuad this leaves the GL entry points as they are, so the draws made here do not
    // reach Draws(). It is meant for tests that look at pixels.
    Tess_Begin(Tess_StageIteratorColor, &shader, nullptr, false, -1, fogNum, false);
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    Tess_AddQuadStampExt(centre, left, up, white);
    Tess_End();
    glFinish();
}

// The floor of the fog and liquid views: z = -64 or lower, x from 32 to 4096, y from -4096 to
// 4096.
void DrawFloor(shader_t& shader, float z, int fogNum = 0)
{
    // The centre at 2064 with a half-side of 2032 gives x from 32 to 4096. The near edge stays in
    // front of the near plane of 4, so the floor never passes under the eye.
    const vec3_t centre = {2064.0f, 0.0f, z};
    const vec3_t left = {0.0f, 4096.0f, 0.0f};
    const vec3_t up = {2032.0f, 0.0f, 0.0f};
    DrawStamp(shader, centre, left, up, fogNum);
}

// The RGBA bytes of the bound draw framebuffer, bottom row first.
std::string ReadColour(int width, int height)
{
    std::string rgba(static_cast<size_t>(width) * height * 4, '\0');
    // Rows are packed without padding, which the size of the string and the references' reading of
    // the file both assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// Fills an image of the window's size with RGBA bytes, bottom row first.
void FillImage(const image_t& image, const std::string& rgba, int width, int height)
{
    // The texture is bound behind the renderer's back, so the binding found here is put back at
    // the end; the renderer would otherwise skip a bind it believes is already made.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, image.glTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Replaces the texels of an existing image, so the image must already be at least width by
    // height at its base level.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The renderer's texture cache trusts the binding it left.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

std::string TestDataCommand(const std::string& script, const std::string& words)
{
    // Standard error is joined to the output, so that a Python failure shows in the test's
    // message. The words go into the shell command as they are, so callers have to quote paths.
    return "/usr/bin/python3 " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/" + script + " " + words + " 2>&1";
}

// A white floor 64 units below the eye, looking along +x through a perspective, in a fog of
// (0.5 0.25 0.125) 512: with the eye inside a fog without a visible side, and seen from above
// the fog's surface at two heights, against the independent reference of the fog image and
// its sampling (testdata/fog_reference.py).
TEST_F(StageDraws, AFoggedFloorMatchesTheReferenceOfTheFogImage)
{
    FogWorld fogWorld;
    fogVolume_t& fog = fogWorld.fogs[1];
    fog.color[0] = 0.5f;
    fog.color[1] = 0.25f;
    fog.color[2] = 0.125f;
    // The scale is 1 / (8 * 512): at a distance of 512, where the fog becomes opaque, the
    // coordinate reaches 1/8.
    fog.tcScale = 0.125f / 512.0f;
    // A precondition of the reference, which takes the fog colour as given. With another light
    // scale the drawn colour would be a different one.
    ASSERT_EQ(R_WorldState().mapInverseLightScale, 1.0f);

    LookAlongX(config.vidWidth, config.vidHeight);

    // A white floor without any lighting, so the picture shows the fog's colour and density alone.
    // It writes depth, as an opaque surface does.
    shaderStage_t floor;
    floor.drawFunction = Render_generic3D;
    floor.stageType = ST_COLORMAP;
    floor.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    floor.rgbGen = CGEN_IDENTITY;
    floor.alphaGen = AGEN_IDENTITY;
    floor.glStateBits = GLS_DEPTHMASK_TRUE;
    shader_t& shader = MakeShader({floor});
    shader.fogPassMode = 2;
    shader.shaderSort = 3;

    struct Row {
        const char* name;
        const char* surfaceHeight; // the fog below it, "none" without a visible side
    };
    // Heights are measured from the eye at 0 and the floor lies at -64. A surface at -32 therefore
    // puts 32 units of fog over the floor, and one at -48 puts 16.
    const Row rows[] = {{"inside", "none"}, {"32 below the surface", "-32"}, {"16 below the surface", "-48"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The text goes to the script as it stands, so the word "none" has to be told apart from a
        // number before it is converted here.
        const bool visibleSide = std::strcmp(row.surfaceHeight, "none") != 0;
        fog.hasSurface = visibleSide;
        // The top side's plane turned to face into the fog: -z - (-height).
        fog.surface[2] = -1.0f;
        // For a surface at -32 the plane is -z = 32, so the distance is the height with its sign
        // turned.
        fog.surface[3] = visibleSide ? -std::stof(row.surfaceHeight) : 0.0f;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawFloor(shader, -64.0f, 1);
        WriteWork("floor.rgba", ReadColour(config.vidWidth, config.vidHeight));
        // Starts as a failure, so that a command that could not be run at all is not taken for a
        // match.
        int status = -1;
        const std::string report = FS::Test::RunCommand(
            TestDataCommand("fog_reference.py",
                "compare " + std::to_string(config.vidWidth) + " " + std::to_string(config.vidHeight) + " -64 "
                    + row.surfaceHeight + " 0.5 0.25 0.125 " + FS::Test::Quote(Work("floor.rgba"))),
            &status);
        // The script compares the pictures itself and answers by its exit status; its text is only
        // used as the message and kept as a property of the test.
        EXPECT_EQ(status, 0) << report;
        RecordProperty(row.name, report);
    }
}

// Both draws of the haze, the distorted one into the other main framebuffer and the copy back,
// with a flat normal map sample the frame at its own pixels: it comes back byte for byte.
TEST_F(StageDraws, HeatHazeWithAFlatNormalMapLeavesTheFrameUnchanged)
{
    const int width = config.vidWidth;
    const int height = config.vidHeight;
    std::string pattern(static_cast<size_t>(width) * height * 4, '\0');
    // A fixed seed gives the same noise in every run. Noise makes a shift by even one pixel change
    // nearly every byte, which a smooth picture would not.
    std::mt19937 random(98);
    for (char& byte : pattern)
        byte = static_cast<char>(random() & 255);
    // The haze uses the two main framebuffers in turn, so the one holding the frame is named here
    // as well as bound; otherwise it might read the other one.
    backEnd.currentMainFBO = 0;
    R_BindFBO(rendererFBOs.mainFBO[0]);
    FillImage(*builtinImages.currentRenderImage[0], pattern, width, height);
    // Read back through the framebuffer instead of taking the pattern itself, so that whatever the
    // image's format does to the bytes is in both pictures.
    const std::string before = ReadColour(width, height);

    shaderStage_t stage;
    stage.drawFunction = Render_heatHaze;
    stage.stageType = ST_HEATHAZEMAP;
    stage.bundles[TB_NORMALMAP].images[0] = builtinImages.flatImage;
    // A magnitude that would shift the frame visibly if the normal were tilted, so an unchanged
    // picture is due to the flat normal map.
    stage.deformMagnitudeExpression = Constant(8.0f);
    stage.glStateBits = GLS_DEPTHTEST_DISABLE;
    shader_t& shader = MakeShader({stage});
    DrawQuad(shader);
    const std::string after = ReadColour(width, height);
    R_BindNullFBO();

    // The distorted draw moves to the other framebuffer and the copy returns from it, so the
    // current one has to be the first again.
    EXPECT_EQ(backEnd.currentMainFBO, 0);
    size_t changed = 0;
    // Differences are counted and checked once; a check for each byte would print millions of
    // lines on a failure.
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_EQ(changed, 0u);
}

// A quad facing the eye with a constant tilted normal map moves the frame behind it along the
// tilt's screen direction, by the magnitude over the distance: the shifts found by
// cross-correlation against testdata/heat_haze_reference.py. A magnitude that is not a number
// reaches the program as the default of 1.
TEST_F(StageDraws, HeatHazeWithATiltedNormalMapShiftsTheFrameByMagnitudeOverDistance)
{
    const int width = config.vidWidth;
    const int height = config.vidHeight;
    // Blocks of 4 x 4 pixels of one grey: a pattern whose correlation peak a parabola refines.
    std::string pattern(static_cast<size_t>(width) * height * 4, '\0');
    std::mt19937 random(98);
    // The number of blocks is rounded up in both directions, so that a window whose size is not a
    // multiple of 4 still finds a block for its last pixels.
    std::vector<char> blocks(static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4));
    for (char& block : blocks)
        block = static_cast<char>(random() & 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* pixel = &pattern[(static_cast<size_t>(y) * width + x) * 4];
            // All three channels get the block's grey, and the row length of the block grid is the
            // same rounded-up width as above.
            pixel[0] = pixel[1] = pixel[2] = blocks[static_cast<size_t>(y / 4) * ((width + 3) / 4) + x / 4];
            pixel[3] = static_cast<char>(255);
        }
    WriteWork("before.rgba", pattern);

    // The normal (0.48, 0.36, 0.8) to a byte.
    const uint8_t tilt[3] = {189, 173, 230};
    std::vector<uint8_t> texels;
    for (int i = 0; i < 8 * 8; ++i)
        texels.insert(texels.end(), {tilt[0], tilt[1], tilt[2], 255});
    const uint8_t* levels[] = {texels.data()};
    image_t* tilted = R_CreateImage("test/tilted", levels, 8, 8, 1,
        {IMAGE_NO_PICMIP | IMAGE_NORMAL_MAP, FILTER_LINEAR, {WRAP_REPEAT, WRAP_REPEAT}});
    ASSERT_NE(tilted, nullptr);

    struct Row {
        float distance;
        float magnitude;
        float expectedMagnitude;
    };
    // Twice the distance halves the shift and twice the magnitude doubles it, so the second and
    // third rows differ by a factor of four. The last row's NaN is compared with the shift for a
    // magnitude of 1.
    const Row rows[] = {{128, 4, 4}, {128, 8, 8}, {256, 4, 4}, {256, 8, 8}, {128, NAN, 1}};
    LookAlongX(width, height);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "distance " << row.distance << " magnitude " << row.magnitude);
        // Each row starts from the first framebuffer with the pattern filled in again, since the
        // row before left a shifted frame there.
        backEnd.currentMainFBO = 0;
        R_BindFBO(rendererFBOs.mainFBO[0]);
        FillImage(*builtinImages.currentRenderImage[0], pattern, width, height);

        shaderStage_t stage;
        stage.drawFunction = Render_heatHaze;
        stage.stageType = ST_HEATHAZEMAP;
        stage.bundles[TB_NORMALMAP].images[0] = tilted;
        // Set to 1 so that the tilt reaches the program as the texels have it.
        stage.normalScale[0] = stage.normalScale[1] = stage.normalScale[2] = 1.0f;
        stage.deformMagnitudeExpression = Constant(row.magnitude);
        stage.glStateBits = GLS_DEPTHTEST_DISABLE;
        // Wider than the view at its distance: the whole window is behind the haze.
        const vec3_t centre = {row.distance, 0.0f, 0.0f};
        // At 90 degrees across, the view is as wide to each side as it is far away. A half-side of
        // twice the distance therefore reaches past the window's edges.
        const vec3_t left = {0.0f, 2.0f * row.distance, 0.0f};
        const vec3_t up = {0.0f, 0.0f, 2.0f * row.distance};
        DrawStamp(MakeShader({stage}), centre, left, up);
        WriteWork("after.rgba", ReadColour(width, height));
        R_BindNullFBO();

        int status = -1;
        // The tilt is passed as the stored bytes and not as the normal meant, so the reference has
        // the same rounding as the texture.
        const std::string report = FS::Test::RunCommand(
            TestDataCommand("heat_haze_reference.py",
                "compare " + std::to_string(width) + " " + std::to_string(height) + " "
                    + std::to_string(row.distance) + " " + std::to_string(row.expectedMagnitude) + " "
                    + std::to_string(tilt[0]) + " " + std::to_string(tilt[1]) + " " + std::to_string(tilt[2]) + " "
                    + FS::Test::Quote(Work("before.rgba")) + " " + FS::Test::Quote(Work("after.rgba"))),
            &status);
        EXPECT_EQ(status, 0) << report;
        RecordProperty("distance " + std::to_string(row.distance) + " magnitude " + std::to_string(row.magnitude), report);
    }
}

// A liquid surface 32 units below the eye over a floor 64 deeper, drawn into the main framebuffer
// whose colour and depth it samples, with a portal image of one colour: against the reference
// of the fogged scene behind, the Fresnel term and the portal (testdata/liquid_reference.py).
TEST_F(StageDraws, ALiquidSurfaceMixesTheFoggedSceneBehindWithThePortalByFresnel)
{
    const int width = config.vidWidth;
    const int height = config.vidHeight;
    std::string portal;
    // One colour over the whole portal image, so it does not matter which of its pixels the
    // surface looks up, only how much of it is mixed in.
    for (int i = 0; i < width * height; ++i)
        portal += std::string {26, static_cast<char>(230), 77, static_cast<char>(255)};
    FillImage(*builtinImages.portalRenderImage, portal, width, height);
    backEnd.currentMainFBO = 0;
    R_BindFBO(rendererFBOs.mainFBO[0]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set after the framebuffer is bound and before anything is drawn: both the floor and the
    // liquid need the same view, and the liquid also unprojects depth with it.
    LookAlongX(width, height);

    shaderStage_t floor;
    floor.drawFunction = Render_generic3D;
    floor.stageType = ST_COLORMAP;
    floor.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    floor.rgbGen = CGEN_CONST;
    floor.alphaGen = AGEN_CONST;
    // The bytes are 0.8, 0.6 and 0.4 of 255. The reference script is given just the window's size
    // and the picture, so the colours and terms of this scene have to agree with what it has built
    // in.
    floor.constColor[0] = 204;
    floor.constColor[1] = 153;
    floor.constColor[2] = 102;
    floor.constColor[3] = 255;
    floor.glStateBits = GLS_DEPTHMASK_TRUE;
    // The floor has to be drawn before the liquid, which samples the colour and depth it leaves
    // behind.
    DrawFloor(MakeShader({floor}), -96.0f);

    // The fog colour is the stage's colour.
    shaderStage_t liquid;
    liquid.drawFunction = Render_liquid;
    liquid.stageType = ST_LIQUIDMAP;
    liquid.bundles[TB_NORMALMAP].images[0] = builtinImages.flatImage;
    liquid.rgbGen = CGEN_CONST;
    liquid.alphaGen = AGEN_CONST;
    liquid.constColor[0] = 51;
    liquid.constColor[1] = 102;
    liquid.constColor[2] = 204;
    liquid.constColor[3] = 255;
    // Constant terms with values different from the stage's defaults, so that a term which does
    // not reach the program changes the picture.
    liquid.fresnelBiasExpression = Constant(0.1f);
    liquid.fresnelScaleExpression = Constant(0.8f);
    liquid.fresnelPowerExpression = Constant(2.0f);
    liquid.fogDensityExpression = Constant(1.0f / 128.0f);
    liquid.glStateBits = 0;
    // A quad stamp faces against the view's forward axis: pointed down, the surface faces up.
    backEnd.viewParms.orientation.axis[0][0] = 0.0f;
    // Pointed along -z for the stamp's normal. The GL matrices stay as they were, so the picture
    // is still seen along +x.
    backEnd.viewParms.orientation.axis[0][2] = -1.0f;
    // MakeShader reuses the one shader, which is possible because the floor's batch has already
    // been drawn. At -32 the surface leaves 64 units of depth above the floor at -96.
    DrawFloor(MakeShader({liquid}), -32.0f);
    WriteWork("liquid.rgba", ReadColour(width, height));
    R_BindNullFBO();

    int status = -1;
    const std::string report
        = FS::Test::RunCommand(TestDataCommand("liquid_reference.py",
                                   "compare " + std::to_string(width) + " " + std::to_string(height) + " "
                                       + FS::Test::Quote(Work("liquid.rgba"))),
            &status);
    EXPECT_EQ(status, 0) << report;
    RecordProperty("figures", report);
}

// The world's global fog laid over a white floor's colour and depth in the main framebuffer, by
// each pixel's distance from the viewer, against the fog image's reference; r_noFog and a
// view without world leave the floor as it is.
TEST_F(StageDraws, TheGlobalFogCoversTheDrawnSceneByItsDistance)
{
    const int width = config.vidWidth;
    const int height = config.vidHeight;
    FogWorld fogWorld;
    fogVolume_t& fog = fogWorld.fogs[1];
    fog.color[0] = 0.5f;
    fog.color[1] = 0.25f;
    fog.color[2] = 0.125f;
    fog.tcScale = 0.125f / 512.0f;
    // The world names its global fog by number. Here it is entry 1, whose colour and scale were
    // just set, and not the entry with brush number -1.
    fogWorld.world.globalFog = 1;
    backEnd.viewParms.viewportWidth = width;
    backEnd.viewParms.viewportHeight = height;
    LookAlongX(width, height);
    // The same matrix LookAlongX uses, put into the view as the model-view as well, since that is
    // a separate field which the helper does not set.
    const matrix_t worldToGL = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    MatrixCopy(worldToGL, backEnd.viewParms.world.modelViewMatrix);

    shaderStage_t floor;
    floor.drawFunction = Render_generic3D;
    floor.stageType = ST_COLORMAP;
    floor.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    floor.rgbGen = CGEN_IDENTITY;
    floor.alphaGen = AGEN_IDENTITY;
    floor.glStateBits = GLS_DEPTHMASK_TRUE;
    // No fog pass is set on this shader, so the floor is drawn without fog and all the fog in the
    // picture comes from RB_RenderGlobalFog.
    shader_t& shader = MakeShader({floor});

    struct Row {
        const char* name;
        int viewFlags;
        const char* noFog;
        bool fogged;
    };
    const Row rows[] = {{"fogged", 0, "0", true}, {"r_noFog", 0, "1", false}, {"no world", 0x1, "0", false}};
    backEnd.currentMainFBO = 0;
    R_BindFBO(rendererFBOs.mainFBO[0]);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_Set("r_noFog", row.noFog);
        backEnd.refdef.viewFlags = row.viewFlags;
        // Colour and depth are both cleared for each row, because the fog takes its distances from
        // the depth and covers the colour in place.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawFloor(shader, -64.0f);
        // Taken before the global fog runs, this is what the two rows without fog must still show
        // afterwards.
        const std::string unfogged = ReadColour(width, height);
        RB_RenderGlobalFog();
        glFinish();
        const std::string picture = ReadColour(width, height);
        if (!row.fogged) {
            // Compared inside EXPECT_TRUE, so that a failure does not print two whole pictures.
            EXPECT_TRUE(picture == unfogged);
            continue;
        }
        WriteWork("global.rgba", picture);
        int status = -1;
        // The script is told there is no visible side, since the global fog fills the whole view,
        // and the last word selects its global form.
        const std::string report = FS::Test::RunCommand(
            TestDataCommand("fog_reference.py",
                "compare " + std::to_string(width) + " " + std::to_string(height) + " -64 none 0.5 0.25 0.125 "
                    + FS::Test::Quote(Work("global.rgba")) + " global"),
            &status);
        EXPECT_EQ(status, 0) << report;
        RecordProperty("figures", report);
    }
    R_BindNullFBO();
    Cvar_Set("r_noFog", "0");
}

TEST_F(StageDraws, TheSkyDrawsOnTheFarPlaneAndItsCloudLayersOnlyFromColourMapStages)
{
    // The sky is drawn with this surface, made by the renderer itself; the fixture clears the
    // pointer at the end.
    R_WorldState().skyboxSurface = R_CreateSkyboxSurface();
    ASSERT_NE(R_WorldState().skyboxSurface, nullptr);
    shaderStage_t cloud = Noting(0);
    cloud.stageType = ST_COLORMAP;
    cloud.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    // A copy that differs in the stage type alone, set between two cloud stages, so that skipping
    // it must not end the list early.
    shaderStage_t other = cloud;
    other.stageType = ST_GLOWMAP;
    shader_t& shader = MakeShader({cloud, other, cloud});
    shader.hasSkyParms = true;
    const GLuint skyProgram = gl_skyboxShader->GetProgram(0);

    struct Row {
        const char* showSky;
        float depth;
    };
    // Normally the sky is pressed onto the far plane with a depth range of 1 to 1. With r_showSky
    // it goes to 0, in front of the scene.
    for (const Row& row : {Row {"0", 1.0f}, Row {"1", 0.0f}}) {
        SCOPED_TRACE(row.showSky);
        Cvar_Set("r_showSky", row.showSky);
        Draws().clear();
        // Tess_Begin takes a sky shader to the sky iterator whatever it is given.
        DrawQuad(shader, Tess_StageIteratorColor);
        // The noting renderer is never called here, or its entries would bring the count above
        // two.
        EXPECT_EQ(Draws().size(), 2u) << "the two colour-map stages, as cloud layers";
        for (const Draw& draw : Draws()) {
            EXPECT_EQ(draw.program, skyProgram);
            EXPECT_EQ(draw.depthRange[0], row.depth);
            EXPECT_EQ(draw.depthRange[1], row.depth);
        }
        // The range is asked of GL after the batch: a sky that left it at a single value would
        // flatten all later draws.
        float depthRange[2];
        glGetFloatv(GL_DEPTH_RANGE, depthRange);
        EXPECT_EQ(depthRange[0], 0.0f);
        EXPECT_EQ(depthRange[1], 1.0f);
    }
    Cvar_Set("r_showSky", "0");
}

// Looking straight up, the centre pixel samples the cloud layer's (0, 0) moved by the stage's
// texture matrix, whatever the cloud height: a 4 x 4 image of distinct texels, nearest-filtered,
// scrolled by whole texel centres (texel column floor(4 s), row floor(4 t)).
TEST_F(StageDraws, LookingStraightUpTheCloudLayerShowsOneTexelForEveryHeight)
{
    // Red tells the column and green the row, in steps of 64 with an offset of 32, so one pixel is
    // enough to say which texel was sampled: column 3 gives 224.
    std::string texels;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            texels += std::string {static_cast<char>(column * 64 + 32), static_cast<char>(row * 64 + 32),
                static_cast<char>(128), static_cast<char>(255)};
    imageParameters_t parameters;
    parameters.bits = IMAGE_NO_PICMIP;
    // Without blending between texels the centre pixel shows one texel's exact bytes.
    parameters.filterType = FILTER_NEAREST;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(texels.data());
    image_t* image = R_CreateImage("test/clouds", &pixels, 4, 4, 1, parameters);
    ASSERT_NE(image, nullptr);

    R_WorldState().skyboxSurface = R_CreateSkyboxSurface();
    // Forward up, left +y, up -x.
    axis_t& axis = backEnd.viewParms.orientation.axis;
    const axis_t lookingUp = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    // The sky follows the view's axes, so turning them is enough to look up; the model-view matrix
    // stays the identity.
    std::memcpy(axis, lookingUp, sizeof(axis_t));
    matrix_t projection;
    MatrixPerspectiveProjection(projection, 90.0f, 90.0f, 1.0f, 65536.0f);
    GL_SetProjectionMatrix(projection);

    texMod_t scroll;
    scroll.modType = TMOD_SCROLL;
    shaderStage_t cloud;
    cloud.drawFunction = Render_generic3D;
    cloud.stageType = ST_COLORMAP;
    cloud.bundles[TB_COLORMAP].images[0] = image;
    cloud.bundles[TB_COLORMAP].texModCount = 1;
    // The stage keeps a pointer to the modifier, so changing the scroll in the loop below takes
    // effect without building the shader again.
    cloud.bundles[TB_COLORMAP].texModList = &scroll;
    cloud.glStateBits = GLS_DEPTHTEST_DISABLE;
    shader_t& shader = MakeShader({cloud});
    shader.hasSkyParms = true;
    // At 1 s the shift equals the scroll speed, which lets the rows give the texture coordinates
    // directly.
    backEnd.refdef.timeSeconds = 1.0f;

    struct Row {
        float height;
        float scroll[2];
        int column;
        int row;
    };
    // With four texels to a side, 0.375 * 4 = 1.5 is column 1 and 0.625 * 4 = 2.5 is row 2. The
    // same scroll at different heights must give the same texel.
    const Row rows[] = {
        {128.0f, {0.125f, 0.125f}, 0, 0},
        {512.0f, {0.125f, 0.125f}, 0, 0},
        {2048.0f, {0.125f, 0.125f}, 0, 0},
        {128.0f, {0.375f, 0.625f}, 1, 2},
        {2048.0f, {0.375f, 0.625f}, 1, 2},
        {512.0f, {0.875f, 0.375f}, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(
            testing::Message() << "height " << row.height << ", scroll " << row.scroll[0] << " " << row.scroll[1]);
        shader.skyParms.skyHeight = row.height;
        scroll.scroll[0] = row.scroll[0];
        scroll.scroll[1] = row.scroll[1];
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawQuad(shader);
        uint8_t rgba[4] {};
        // The centre pixel looks along the view direction, where the cloud layer's own coordinates
        // are (0, 0) and the shift is all that remains.
        glReadPixels(config.vidWidth / 2, config.vidHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(rgba[0], row.column * 64 + 32);
        EXPECT_EQ(rgba[1], row.row * 64 + 32);
        EXPECT_EQ(rgba[2], 128);
    }
}

// Entity bounds over a view of no world, the world drawn a quarter of its size with identity
// projection: the blue outline of an entity's local bounds and the white box two units wide at
// its origin, looked for in the 3 x 3 pixels about where each edge projects; a third-person
// entity and one outside the view draw nothing; the world model-view is left in place.
TEST_F(StageDraws, TheEntityOverlayOutlinesTheBoundsInBlueAndTheOriginInWhite)
{
    matrix_t quarter;
    MatrixIdentity(quarter);
    // A quarter of the size brings the bounds into clip space: 3 units in x become 0.75 and 2 in y
    // become 0.5, which is where the rows below look for lines.
    quarter[0] = quarter[5] = quarter[10] = 0.25f;
    MatrixCopy(quarter, backEnd.viewParms.world.modelViewMatrix);
    MatrixIdentity(backEnd.viewParms.world.transformMatrix);
    trRefEntity_t entities[3] {};
    // Each entity has its own size, so a line tells whose it is. If the second or third were
    // drawn, their edges would show at 0.8 or 0.9, where black is expected.
    const float halfWidths[3][2] = {{3.0f, 2.0f}, {3.2f, 3.2f}, {3.6f, 3.6f}};
    for (int i = 0; i < 3; ++i) {
        // Not a model: drawn in the world's frame.
        entities[i].e.reType = 2;
        for (int k = 0; k < 3; ++k) {
            entities[i].localBounds[0][k] = -halfWidths[i][k < 2 ? k : 1];
            entities[i].localBounds[1][k] = halfWidths[i][k < 2 ? k : 1];
        }
    }
    // The second entity is skipped for its flag and the third for its cull result, so each has one
    // reason and is otherwise like the first.
    entities[1].e.renderFlags = 0x2;
    entities[2].cullResult = 2;
    backEnd.refdef.entities = entities;
    backEnd.refdef.numEntities = 3;
    backEnd.refdef.viewFlags = 0x1;

    Cvar_Set("r_showEntityTransforms", "1");
    RB_RenderDebugUtils();
    glFinish();
    Cvar_Set("r_showEntityTransforms", "0");
    // The entities are local to the test, so the view must let go of them before it ends.
    backEnd.refdef.entities = nullptr;
    backEnd.refdef.numEntities = 0;
    // The overlay changes the model-view for what it draws and has to leave the world's in place
    // for whatever comes after it.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(glState.modelViewMatrix[glState.stackIndex][i], quarter[i]) << i;

    using Colour = std::array<int, 3>;
    const Colour blue = {0, 0, 255};
    const Colour white = {255, 255, 255};
    const Colour black = {0, 0, 0};
    struct Row {
        float x, y; // clip coordinates
        Colour colour;
    };
    const Row rows[] = {
        {0.75f, 0.0f, blue},
        {-0.75f, 0.2f, blue},
        {0.3f, 0.5f, blue},
        {-0.6f, -0.5f, blue},
        {0.25f, 0.1f, white},
        {-0.1f, -0.25f, white},
        // Off the faces' diagonals, which the two triangles of each quad outline too.
        {0.15f, 0.0f, black},
        {0.5f, 0.1f, black},
        {0.8f, 0.0f, black},
        {0.0f, 0.8f, black},
        {0.9f, 0.0f, black},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        // From clip coordinates to pixels: 0.75 in a window 1000 wide is (0.75 + 1) / 2 * 1000 =
        // 875.
        const int column = static_cast<int>(std::lround((row.x + 1.0f) * 0.5f * static_cast<float>(config.vidWidth)));
        const int line = static_cast<int>(std::lround((row.y + 1.0f) * 0.5f * static_cast<float>(config.vidHeight)));
        uint8_t pixels[3 * 3 * 4] {};
        glReadPixels(column - 1, line - 1, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        int matching = 0;
        for (int p = 0; p < 9; ++p)
            matching += Colour {pixels[4 * p], pixels[4 * p + 1], pixels[4 * p + 2]} == row.colour;
        // A line may round to a neighbouring pixel, so one match among nine is enough for a
        // colour. Black has to hold for all nine, or a line passes close by.
        if (row.colour == black)
            EXPECT_EQ(matching, 9);
        else
            EXPECT_GT(matching, 0);
    }
}

// A pose of bones from a root at the origin, the world drawn a quarter of its size with
// identity projection: each bone's tetrahedra meet at its end in palette entry (number mod 32),
// looked for in the 5 x 5 pixels about where the end projects; zero-length bones draw nothing.
TEST_F(StageDraws, TheSkeletonOverlayColoursBoneKByPaletteEntryKModulo32)
{
    matrix_t quarter;
    MatrixIdentity(quarter);
    quarter[0] = quarter[5] = quarter[10] = 0.25f;
    MatrixCopy(quarter, backEnd.viewParms.world.modelViewMatrix);
    auto entity = std::make_unique<trRefEntity_t>();
    entity->e.reType = 2;
    refSkeleton_t& skeleton = entity->e.skeleton;
    skeleton.type = kSkeletonAbsolute;
    skeleton.scale = 1.0f;
    // Enough for the highest bone used, number 50. The bones that get no position below stay at
    // the root, so their length is zero.
    skeleton.numBones = 51;
    for (int k = 0; k < skeleton.numBones; ++k)
        skeleton.bones[k].parentIndex = 0;
    // Only the root has no parent; the loop above had made it its own.
    skeleton.bones[0].parentIndex = -1;
    struct Bone {
        int number;
        float end[2]; // world x, y
    };
    // Numbers 1 and 33 must share palette entry 1, and 50 takes entry 18. Their ends lie far
    // apart, so the colours are not confused.
    const Bone bones[] = {{1, {2.0f, 0.0f}}, {2, {0.0f, 2.4f}}, {33, {-2.0f, -2.0f}}, {50, {2.0f, -2.8f}}};
    for (const Bone& bone : bones) {
        skeleton.bones[bone.number].t.trans[0] = bone.end[0];
        skeleton.bones[bone.number].t.trans[1] = bone.end[1];
    }
    // The view gets the raw pointer while the test keeps ownership, so the pointer is taken back
    // below before the entity is freed.
    backEnd.refdef.entities = entity.get();
    backEnd.refdef.numEntities = 1;
    Cvar_Set("r_showSkeleton", "1");
    RB_RenderDebugUtils();
    glFinish();
    Cvar_Set("r_showSkeleton", "0");
    backEnd.refdef.entities = nullptr;
    backEnd.refdef.numEntities = 0;

    for (const Bone& bone : bones) {
        SCOPED_TRACE(bone.number);
        const Color::Rgba& entry = Color::Palette[static_cast<size_t>(bone.number % 32)];
        const int column
            = static_cast<int>(std::lround((0.25f * bone.end[0] + 1.0f) * 0.5f * static_cast<float>(config.vidWidth)));
        const int line
            = static_cast<int>(std::lround((0.25f * bone.end[1] + 1.0f) * 0.5f * static_cast<float>(config.vidHeight)));
        uint8_t pixels[5 * 5 * 4] {};
        glReadPixels(column - 2, line - 2, 5, 5, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        int matching = 0;
        // The palette's floats are cut to whole bytes, not rounded: 0.5 counts as 127. All three
        // channels have to agree in the same pixel.
        for (int p = 0; p < 25; ++p)
            matching += pixels[4 * p] == static_cast<int>(entry.red * 255.0f)
                && pixels[4 * p + 1] == static_cast<int>(entry.green * 255.0f)
                && pixels[4 * p + 2] == static_cast<int>(entry.blue * 255.0f);
        EXPECT_GT(matching, 0);
    }
    // Nothing where no bone reaches.
    uint8_t far[4] {};
    // This point is at -0.5 and 0.5 in clip space, or (-2, 2) in the world, away from all four
    // bones. Without it a picture filled with colour could pass.
    glReadPixels(config.vidWidth / 2 - config.vidWidth / 4, config.vidHeight / 2 + config.vidHeight / 4, 1, 1, GL_RGBA,
        GL_UNSIGNED_BYTE, far);
    EXPECT_EQ(far[0] + far[1] + far[2], 0);
}

// Omni lights of each shadow level of detail, one interaction each, the world drawn a quarter
// of its size with identity projection: with r_showShadowLod each volume's outline takes its
// level's colour (0 red to 5 cyan, others grey), with r_showLightTransforms alone blue, looked
// for in the 3 x 3 pixels about the middle of each box's right edge; the world model-view is
// left in place.
TEST_F(StageDraws, TheLightVolumeOverlayColoursOmniLightsByShadowLevelOfDetail)
{
    matrix_t quarter;
    MatrixIdentity(quarter);
    quarter[0] = quarter[5] = quarter[10] = 0.25f;
    MatrixCopy(quarter, backEnd.viewParms.world.modelViewMatrix);
    // The view matrix is set along with the model-view, so that the light volumes are scaled the
    // same way whichever of the two they are drawn with.
    MatrixCopy(quarter, backEnd.viewParms.world.viewMatrix);
    using Colour = std::array<int, 3>;
    struct Row {
        int lod;
        float x, y; // world
        Colour colour;
    };
    // The eight lights stand 2 units apart in x with half-sides of 0.4, so their outlines do not
    // touch. The levels 6 and -1 lie outside 0 to 5 on either side and must both come out grey.
    const Row rows[] = {
        {0, -3, -2, {255, 0, 0}},
        {1, -1, -2, {0, 255, 0}},
        {2, 1, -2, {0, 0, 255}},
        {3, 3, -2, {255, 255, 0}},
        {4, -3, 2, {255, 0, 255}},
        {5, -1, 2, {0, 255, 255}},
        {6, 1, 2, {127, 127, 127}},
        {-1, 3, 2, {127, 127, 127}},
    };
    constexpr int kLights = static_cast<int>(std::size(rows));
    auto lights = std::make_unique<sceneLight_t[]>(kLights);
    interaction_t interactions[kLights] {};
    for (int i = 0; i < kLights; ++i) {
        sceneLight_t& light = lights[i];
        light.rlType = 0;
        light.origin[0] = rows[i].x;
        light.origin[1] = rows[i].y;
        // The quaternion without rotation. Left at all zeros it would not describe a rotation, and
        // the box could collapse.
        light.rotation[3] = 1.0f;
        light.shadowLod = rows[i].lod;
        for (int k = 0; k < 3; ++k) {
            light.localBounds[0][k] = -0.4f;
            light.localBounds[1][k] = 0.4f;
        }
        // The overlay reaches the lights through the view's interactions, so each light needs one
        // of its own.
        interactions[i].light = &light;
    }
    backEnd.viewParms.interactions = interactions;
    backEnd.viewParms.interactionCount = kLights;

    // One setting at a time, with the window cleared between, so that the blue outlines of the
    // second pass are not mixed with the first pass's colours.
    for (const char* setting : {"r_showShadowLod", "r_showLightTransforms"}) {
        SCOPED_TRACE(setting);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Cvar_Set(setting, "1");
        RB_RenderDebugUtils();
        glFinish();
        Cvar_Set(setting, "0");
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(glState.modelViewMatrix[glState.stackIndex][i], quarter[i]) << i;
        const bool byLod = std::strcmp(setting, "r_showShadowLod") == 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.lod);
            const Colour expected = byLod ? row.colour : Colour {0, 0, 255};
            // The middle of the right edge: the light at x = -1 has it at 0.25 * (-1 + 0.4) =
            // -0.15.
            const float clipX = 0.25f * (row.x + 0.4f);
            const float clipY = 0.25f * row.y;
            const int column = static_cast<int>(std::lround((clipX + 1.0f) * 0.5f * static_cast<float>(config.vidWidth)));
            const int line = static_cast<int>(std::lround((clipY + 1.0f) * 0.5f * static_cast<float>(config.vidHeight)));
            uint8_t pixels[3 * 3 * 4] {};
            glReadPixels(column - 1, line - 1, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            int matching = 0;
            for (int p = 0; p < 9; ++p) {
                bool close = true;
                // One step of difference is allowed, because a half-bright grey can be stored as
                // 127 or as 128.
                for (int k = 0; k < 3; ++k)
                    close &= std::abs(pixels[4 * p + k] - expected[static_cast<size_t>(k)]) <= 1;
                matching += close;
            }
            EXPECT_GT(matching, 0);
        }
    }
    // The interactions and their lights belong to this test, so the view is emptied before they
    // go.
    backEnd.viewParms.interactions = nullptr;
    backEnd.viewParms.interactionCount = 0;
}

// Each interaction's scissor rectangle (x, y, width - 1, height - 1) outlined in white over the
// viewport, looked for in the 3 x 3 pixels about its edges, with nothing inside off the quad's
// diagonal.
TEST_F(StageDraws, TheScissorOverlayOutlinesEachInteractionsRectangleInWhite)
{
    backEnd.viewParms.viewportWidth = config.vidWidth;
    backEnd.viewParms.viewportHeight = config.vidHeight;
    interaction_t interactions[2] {};
    // The stored sizes are one more than the span between the edges: x 100 with width 301 runs to
    // 400. The window has to be larger than 900 by 450 for the second rectangle to be seen whole.
    const int16_t rectangles[2][4] = {{100, 200, 301, 101}, {700, 50, 201, 401}};
    for (int i = 0; i < 2; ++i) {
        interactions[i].scissorX = rectangles[i][0];
        interactions[i].scissorY = rectangles[i][1];
        interactions[i].scissorWidth = rectangles[i][2];
        interactions[i].scissorHeight = rectangles[i][3];
    }
    backEnd.viewParms.interactions = interactions;
    backEnd.viewParms.interactionCount = 2;
    Cvar_Set("r_showLightScissors", "1");
    RB_RenderDebugUtils();
    glFinish();
    // Switched off at once, so that no later draw in this process brings the overlay back.
    Cvar_Set("r_showLightScissors", "0");
    backEnd.viewParms.interactions = nullptr;
    backEnd.viewParms.interactionCount = 0;

    struct Row {
        int x, y;
        bool white;
    };
    // Edges at x, x + width - 1, y and y + height - 1.
    const Row rows[] = {
        {100, 250, true},
        {400, 230, true},
        {250, 200, true},
        {150, 300, true},
        {700, 100, true},
        {900, 300, true},
        {800, 50, true},
        {720, 450, true},
        {120, 280, false},
        {380, 250, false},
        {730, 300, false},
        {880, 70, false},
        {500, 500, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
        uint8_t pixels[3 * 3 * 4] {};
        glReadPixels(row.x - 1, row.y - 1, 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        int whites = 0;
        int blacks = 0;
        for (int p = 0; p < 9; ++p) {
            whites += pixels[4 * p] == 255 && pixels[4 * p + 1] == 255 && pixels[4 * p + 2] == 255;
            blacks += pixels[4 * p] == 0 && pixels[4 * p + 1] == 0 && pixels[4 * p + 2] == 0;
        }
        // An outline counts as found when one of the nine pixels is white, while an empty place
        // needs all nine black.
        if (row.white)
            EXPECT_GT(whites, 0);
        else
            EXPECT_EQ(blacks, 9);
    }
}

// r_fastsky takes effect at the start.
class FastSky : public StageDraws {
protected:
    // This replaces the base fixture's settings instead of adding to them, so the reflection,
    // liquid and bloom settings keep whatever values they had.
    std::map<std::string, std::string> StartSettings() const override { return {{"r_fastsky", "1"}}; }
};

TEST_F(FastSky, SkyBatchesDrawNothingButTheSkyIsNoLongerPending)
{
    R_WorldState().skyboxSurface = R_CreateSkyboxSurface();
    shader_t& shader = MakeShader({Noting(0)});
    shader.hasSkyParms = true;
    // Set by hand so that the test can see it cleared: the batch draws nothing, yet the sky must
    // count as done or it would stay pending.
    materialSystem.skyPending = true;
    DrawQuad(shader, Tess_StageIteratorSky);
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(materialSystem.skyPending);
}

TEST_F(StageDraws, ANonDrawingBatchThatOverflowedWarnsAndDrawsNothing)
{
    shader_t& shader = MakeShader({Noting(0)});
    // Geometry that reaches this iterator counts as overflow, so the quad's four vertexes are
    // enough to bring the warning.
    const std::string log = CapturedLog([&] { DrawQuad(shader, Tess_StageIteratorNoDraw); });
    EXPECT_NE(log.find("non-drawing tessellation overflow"), std::string::npos) << log;
    EXPECT_TRUE(DrawnStages().empty());
    EXPECT_TRUE(Draws().empty());
}

TEST_F(StageDraws, EachIteratorAndRendererLeavesItsMarkerWithTheLogFile)
{
    FogWorld fogWorld;
    // Drawn with the real generic renderer instead of the noting one, since the renderer's own
    // marker is among those looked for.
    shaderStage_t stage = Noting(0);
    stage.drawFunction = Render_generic3D;
    stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    shader_t& shader = MakeShader({stage});
    shader.fogPassMode = 2;
    shader.shaderSort = 3;
    // The markers are written only while this setting is on, and the recording object then catches
    // them as GL comments.
    Cvar_Set("r_logFile", "1");
    RecordingUniformGL recording;
    DrawQuad(shader, Tess_StageIteratorColor, 1);
    DrawQuad(shader, Tess_StageIteratorPortal);
    // Cleared here because the two batches before it drew as well, and the count below is meant
    // for the debug iterator alone.
    Draws().clear();
    DrawQuad(shader, Tess_StageIteratorDebug);
    EXPECT_EQ(Draws().size(), 1u) << "the debug iterator draws once, with what the caller bound";
    R_WorldState().skyboxSurface = R_CreateSkyboxSurface();
    // The flag is set late on purpose: Tess_Begin sends a sky shader to the sky iterator, so the
    // earlier batches had to come before it.
    shader.hasSkyParms = true;
    DrawQuad(shader, Tess_StageIteratorSky);
    Cvar_Set("r_logFile", "0");
    std::string comments;
    for (const std::string& comment : RecordingUniformGL::Comments())
        comments += comment;
    // The counts are those of one quad, 4 vertexes and 2 triangles. The fog marker carries the
    // fog's number and the brush number 7 that FogWorld gives it.
    for (const char* marker : {"--- Tess_StageIteratorColor( test/stages, 4 vertices, 2 triangles ) ---\n",
             "--- Render_generic3D ---\n", "--- Render_fog( fogNum = 1, originalBrushNumber = 7 ) ---\n",
             "--- Tess_StageIteratorPortal( test/stages, 4 vertices, 2 triangles ) ---\n",
             "--- Tess_StageIteratorDebug( 4 vertices, 2 triangles ) ---\n",
             "--- Tess_StageIteratorSky( test/stages, 4 vertices, 2 triangles ) ---\n"})
        EXPECT_NE(comments.find(marker), std::string::npos) << marker << comments;
}

// The names of the program's switched-on macros, in bit order.
std::vector<std::string> ActiveMacros(const GLShader& program)
{
    std::vector<std::string> names;
    // The program's macro list gives the order, so the names can be compared with a literal list.
    for (const GLCompileMacro* macro : program.compileMacros) {
        if (program.activeMacros & static_cast<uint32_t>(macro->bit))
            names.push_back(macro->GetName());
    }
    return names;
}

// The texture the renderer believes is bound to a unit, from its own record and not from GL.
GLuint Texture(int unit)
{
    return glState.currenttextures[unit];
}

TEST_F(StageDraws, EachRendererDrawsWithItsProgramMacrosUniformsAndUnits)
{
    image_t* map = builtinImages.redImage;
    image_t* normalMap = builtinImages.flatImage;
    // The macros are compared as the complete list, the uniforms and units only where a row names
    // them. A row without a program expects no draw.
    struct Row {
        const char* name;
        stageRenderer_t renderer;
        int stageType;
        GLShader* program;
        std::vector<std::string> macros;
        std::map<std::string, std::string> uniforms;
        std::vector<std::pair<int, image_t*>> units;
        size_t draws;
    };
    // Several values follow from the setup below: the depth scale is the stage's fade value 3, and
    // the portal's inverse range is 1 / 256 = 0.00390625. The style lightmap falls back to white
    // because no lightmap is loaded.
    const std::vector<Row> rows = {
        {"generic, environment-mapped with depth fade", Render_generic3D, ST_COLORMAP, gl_genericShader,
            {"USE_TCGEN_ENVIRONMENT", "USE_DEPTH_FADE"}, {{"u_DepthScale", "3"}, {"u_InverseLightFactor", "1"}},
            {{0, map}, {1, builtinImages.currentDepthImage}}, 1},
        {"a style lightmap without a lightmap", Render_generic3D, ST_STYLELIGHTMAP, gl_genericShader,
            {"USE_TCGEN_ENVIRONMENT", "USE_DEPTH_FADE"}, {}, {{0, builtinImages.whiteImage}}, 1},
        {"light mapping, unlit", Render_lightMapping, ST_COLLAPSE_COLORMAP, gl_lightMappingShader, {},
            {{"u_InverseLightFactor", "1"}},
            {{0, map}, {1, normalMap}, {4, builtinImages.whiteImage}, {5, builtinImages.blackImage}}, 1},
        {"reflection", Render_reflection_CB, ST_REFLECTIONMAP, gl_reflectionShader, {}, {},
            {{0, builtinImages.whiteCubeImage}, {1, normalMap}}, 1},
        {"sky box", Render_skybox, ST_SKYBOXMAP, gl_skyboxShader, {}, {{"u_AlphaThreshold", "1.5"}}, {{0, map}}, 1},
        {"screen", Render_screen, ST_SCREENMAP, gl_screenShader, {}, {}, {{0, map}}, 1},
        {"portal", Render_portal, ST_PORTALMAP, gl_portalShader, {}, {{"u_InversePortalRange", "0.00390625"}},
            {{0, map}}, 1},
        // The second draw copies the distorted pixels back, undistorted.
        {"heat haze", Render_heatHaze, ST_HEATHAZEMAP, gl_heatHazeShader, {}, {{"u_DeformMagnitude", "0"}},
            {{0, normalMap}, {1, builtinImages.currentRenderImage[1]}}, 2},
        {"liquid", Render_liquid, ST_LIQUIDMAP, gl_liquidShader, {},
            {{"u_RefractionIndex", "1"}, {"u_FresnelPower", "2"}, {"u_FresnelScale", "1"}, {"u_FresnelBias", "0.05"},
                {"u_FogDensity", "0.001"}, {"u_FogColor", "1 1 1"}},
            {{0, builtinImages.currentRenderImage[0]}, {1, builtinImages.portalRenderImage},
                {2, builtinImages.currentDepthImage}, {3, normalMap}},
            1},
        {"none", Render_none, ST_ATTENUATIONMAP_XY, nullptr, {}, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shaderStage_t stage = Noting(0);
        stage.drawFunction = row.renderer;
        stage.stageType = row.stageType;
        stage.bundles[TB_COLORMAP].images[0] = map;
        stage.bundles[TB_NORMALMAP].images[0] = normalMap;
        stage.rgbGen = CGEN_IDENTITY;
        // Environment mapping and depth fade are asked for in every row, although only the generic
        // program answers with macros; the other rows show that their renderers take no notice.
        stage.tcGenEnvironment = true;
        stage.depthFadeGiven = true;
        stage.depthFadeValue = 3.0f;
        shader_t& shader = MakeShader({stage});
        shader.portalRange = 256.0f;
        // Reset for each row, since the rows for heat haze and liquid name the image of one
        // particular main framebuffer.
        backEnd.currentMainFBO = 0;
        Draws().clear();
        DrawQuad(shader);
        ASSERT_EQ(Draws().size(), row.draws);
        if (!row.program)
            continue;
        ASSERT_NE(row.program->currentProgram, nullptr);
        for (const Draw& draw : Draws())
            EXPECT_EQ(draw.program, row.program->currentProgram->program);
        EXPECT_EQ(ActiveMacros(*row.program), row.macros);
        // These are the values after the batch's last draw. For the heat haze that is the copy
        // back, which explains its magnitude of 0 and the second render image.
        std::map<std::string, std::string> values = UniformValues(*row.program);
        for (const auto& [name, value] : row.uniforms)
            EXPECT_EQ(values[name], value) << name;
        for (const auto& [unit, image] : row.units)
            EXPECT_EQ(Texture(unit), image->glTexture) << "unit " << unit;
    }
}

// A script's terms that come out not finite reach the liquid program as the stage's defaults;
// a finite one, however odd, as it is.
TEST_F(StageDraws, LiquidTermsThatAreNotFiniteTakeTheStageDefaults)
{
    struct Row {
        const char* name;
        float value;
        const char* refractionIndex;
        const char* fresnelPower;
        const char* fresnelScale;
        const char* fresnelBias;
        const char* fogDensity;
    };
    // All five terms get the same value, so a row that is not finite must bring back five separate
    // defaults. The last row shows that a negative number is passed on without being clamped.
    const Row rows[] = {
        {"not a number", NAN, "1", "2", "1", "0.05", "0.001"},
        {"infinite", INFINITY, "1", "2", "1", "0.05", "0.001"},
        {"minus infinite", -INFINITY, "1", "2", "1", "0.05", "0.001"},
        {"finite", -3.5f, "-3.5", "-3.5", "-3.5", "-3.5", "-3.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shaderStage_t stage = Noting(0);
        stage.drawFunction = Render_liquid;
        stage.stageType = ST_LIQUIDMAP;
        stage.bundles[TB_NORMALMAP].images[0] = builtinImages.flatImage;
        // The terms are reached by pointer so that the stage's own members are changed; going over
        // copies would leave the stage as it was.
        for (shaderExpression_t* term : {&stage.refractionIndexExpression, &stage.fresnelPowerExpression,
                 &stage.fresnelScaleExpression, &stage.fresnelBiasExpression, &stage.fogDensityExpression})
            *term = Constant(row.value);
        shader_t& shader = MakeShader({stage});
        DrawQuad(shader);
        std::map<std::string, std::string> values = UniformValues(*gl_liquidShader);
        EXPECT_EQ(values["u_RefractionIndex"], row.refractionIndex);
        EXPECT_EQ(values["u_FresnelPower"], row.fresnelPower);
        EXPECT_EQ(values["u_FresnelScale"], row.fresnelScale);
        EXPECT_EQ(values["u_FresnelBias"], row.fresnelBias);
        EXPECT_EQ(values["u_FogDensity"], row.fogDensity);
    }
}

TEST_F(StageDraws, LightMappingTakesItsLightFromTheWorldsModesWithFallbacksForMissingMaps)
{
    // A reference to the renderer's own state, so what is set here stays until it is cleared at
    // the end.
    WorldState& world = R_WorldState();
    image_t* lightmap = builtinImages.redImage;
    image_t* deluxe = builtinImages.greenImage;
    // One image in each list makes 0 the only valid lightmap number; -1 lies before the list, 1
    // and 7 past it.
    world.lightmapImages = {lightmap};
    world.deluxemapImages = {deluxe};
    world.lightGrid1Image = builtinImages.blueImage;
    world.lightGrid2Image = builtinImages.flatImage;
    image_t* white = builtinImages.whiteImage;
    image_t* black = builtinImages.blackImage;
    struct Row {
        const char* name;
        bool noLightmap;
        int firstStageColorGen;
        int stageType;
        bool bspSurface;
        int colorMode, directionMode; // the world's, or the models'
        int lightmapNum;
        int expectedColor, expectedDirection;
        image_t* light;
        image_t* direction;
        bool grid, gridDirection, deluxeMapping;
    };
    // By the rows' results, colour mode 0 is unlit, 1 the vertexes, 2 the grid and 3 the
    // lightmaps; direction 1 is the grid and 2 the deluxe maps. A lightmap number past the list
    // sends a world surface to vertex light, while a model keeps its modes and gets the white and
    // black images instead.
    const Row rows[] = {
        {"nolightmap", true, CGEN_IDENTITY, ST_DIFFUSEMAP, true, 3, 2, 0, 0, 0, white, black, false, false, false},
        {"nolightmap, vertex-coloured first stage", true, CGEN_VERTEX, ST_DIFFUSEMAP, true, 3, 2, 0, 3, 2, lightmap,
            deluxe, false, false, true},
        {"collapsed colour map", false, CGEN_IDENTITY, ST_COLLAPSE_COLORMAP, true, 3, 2, 0, 0, 0, white, black, false,
            false, false},
        {"full bright", false, CGEN_IDENTITY, ST_DIFFUSEMAP, true, 0, 0, 0, 0, 0, white, black, false, false, false},
        {"vertex", false, CGEN_IDENTITY, ST_DIFFUSEMAP, true, 1, 0, 0, 1, 0, white, black, false, false, false},
        {"grid, grid direction", false, CGEN_IDENTITY, ST_DIFFUSEMAP, false, 2, 1, -1, 2, 1, builtinImages.blueImage,
            builtinImages.flatImage, true, true, false},
        {"light map, deluxe map", false, CGEN_IDENTITY, ST_LIGHTMAP, true, 3, 2, 0, 3, 2, lightmap, deluxe, false,
            false, true},
        {"world surface, lightmap -1: vertex light", false, CGEN_IDENTITY, ST_DIFFUSEMAP, true, 3, 2, -1, 1, 0, white,
            black, false, false, false},
        {"world surface, lightmap past the list", false, CGEN_IDENTITY, ST_DIFFUSEMAP, true, 3, 2, 1, 1, 0, white,
            black, false, false, false},
        {"model, lightmap past the list", false, CGEN_IDENTITY, ST_DIFFUSEMAP, false, 3, 2, 7, 3, 2, white, black,
            false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        (row.bspSurface ? world.worldLightingMode : world.modelLightingMode) = row.colorMode;
        (row.bspSurface ? world.worldDeluxeMode : world.modelDeluxeMode) = row.directionMode;
        shaderStage_t stage;
        stage.stageType = row.stageType;
        stage.rgbGen = row.firstStageColorGen;
        // The stage under test is also the shader's first one, and that one's colour generator
        // decides whether a shader without lightmaps still takes them.
        shader_t& shader = MakeShader({stage});
        shader.surfaceBits = row.noLightmap ? 0x400 : 0;
        // No batch is opened: the function reads its inputs from tess, so the few it needs are
        // filled in directly.
        tess.surfaceShader = &shader;
        tess.bspSurface = row.bspSurface;
        tess.lightmapNum = static_cast<int16_t>(row.lightmapNum);
        const LightMappingSource source = LightMappingSourceOf(m_stages[0]);
        EXPECT_EQ(source.colorMode, row.expectedColor);
        EXPECT_EQ(source.directionMode, row.expectedDirection);
        EXPECT_EQ(source.lightImage, row.light);
        EXPECT_EQ(source.directionImage, row.direction);
        EXPECT_EQ(source.gridLighting, row.grid);
        EXPECT_EQ(source.gridDirection, row.gridDirection);
        EXPECT_EQ(source.deluxeMapping, row.deluxeMapping);
    }
    // The renderer's state outlives this test, and a list left filled would give lightmaps to
    // tests that expect none.
    world.lightmapImages.clear();
    world.deluxemapImages.clear();
}

// Pictures lie in no place of the map: whatever the lighting of a loaded map, a diffuse-map
// picture (the default shader's, an implicit shader's) takes no light from its grid or maps.
TEST_F(StageDraws, PicturesInTwoDimensionalProjectionAreUnlitWhateverTheMapsLighting)
{
    WorldState& world = R_WorldState();
    world.lightmapImages = {builtinImages.redImage};
    world.deluxemapImages = {builtinImages.greenImage};
    world.lightGrid1Image = builtinImages.blueImage;
    world.lightGrid2Image = builtinImages.flatImage;
    shaderStage_t stage;
    stage.stageType = ST_DIFFUSEMAP;
    // Vertex colours in the first stage are the case in which even a shader marked as having no
    // lightmap stays lit, so here the projection alone has to turn the light off.
    stage.rgbGen = CGEN_VERTEX;
    tess.surfaceShader = &MakeShader({stage});
    tess.bspSurface = false;
    tess.lightmapNum = 0;
    backEnd.projection2D = true;
    // The pairs are vertex light, grid light with grid direction, and lightmap with deluxe map.
    // Each would give a mode other than 0 in a 3-D view.
    const std::pair<int, int> modes[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& [colorMode, directionMode] : modes) {
        SCOPED_TRACE(colorMode);
        world.modelLightingMode = colorMode;
        world.modelDeluxeMode = directionMode;
        const LightMappingSource source = LightMappingSourceOf(m_stages[0]);
        EXPECT_EQ(source.colorMode, 0);
        EXPECT_EQ(source.directionMode, 0);
        EXPECT_EQ(source.lightImage, builtinImages.whiteImage);
        EXPECT_EQ(source.directionImage, builtinImages.blackImage);
        EXPECT_FALSE(source.gridLighting || source.gridDirection || source.deluxeMapping);
    }
    world.lightmapImages.clear();
    world.deluxemapImages.clear();
}

// r_showLightMaps takes effect at the start.
class LightmapStages : public StageDraws, public testing::WithParamInterface<bool> {
protected:
    std::map<std::string, std::string> StartSettings() const override
    {
        // The test's parameter decides the setting, so each of the two runs starts the renderer
        // anew with its own value.
        return {{"r_showLightMaps", GetParam() ? "1" : "0"}};
    }
};

TEST_P(LightmapStages, VertexLightTakesTheColourFromTheVertexesAndShownLightmapsAreOpaque)
{
    WorldState& world = R_WorldState();
    world.lightmapImages = {builtinImages.redImage};
    shaderStage_t stage = Noting(0);
    stage.drawFunction = Render_lightMapping;
    stage.stageType = ST_DIFFUSEMAP;
    stage.rgbGen = CGEN_CONST;
    stage.constColor[0] = stage.constColor[1] = stage.constColor[2] = stage.constColor[3] = 255;
    // Blending, an alpha test and no depth test. The first two must go when lightmaps are shown,
    // while the last must stay.
    const uint32_t blended
        = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_ATEST_GE_128 | GLS_DEPTHTEST_DISABLE;
    stage.glStateBits = blended;
    shader_t& shader = MakeShader({stage});

    struct Row {
        const char* name;
        int lightmapNum;
        const char* color;
        const char* colorModulate;
        uint32_t stateBits;
    };
    const bool shown = GetParam();
    // With a lightmap the constant white arrives as the colour and the vertexes add nothing.
    // Without one the colour's rgb is 0 and the modulation 1, so rgb comes from the vertexes,
    // while alpha still comes from the constant.
    const Row rows[] = {
        {"its lightmap", 0, "1 1 1 1", "0 0 0 0", shown ? GLS_DEPTHTEST_DISABLE : blended},
        // No lightmap: the vertex colours, and no lightmap to show.
        {"no lightmap", -1, "0 0 0 1", "1 1 1 0", blended},
    };
    // Mode 3 asks for lightmaps on world surfaces; the second row's lightmap number of -1 is what
    // turns it to vertex light.
    world.worldLightingMode = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Draws().clear();
        DrawQuad(shader, Tess_StageIteratorColor, 0, row.lightmapNum, true);
        ASSERT_EQ(Draws().size(), 1u);
        EXPECT_EQ(Draws()[0].stateBits, row.stateBits);
        std::map<std::string, std::string> values = UniformValues(*gl_lightMappingShader);
        EXPECT_EQ(values["u_Color"], row.color);
        EXPECT_EQ(values["u_ColorModulate"], row.colorModulate);
        EXPECT_EQ(
            Texture(4), row.lightmapNum == 0 ? builtinImages.redImage->glTexture : builtinImages.whiteImage->glTexture);
    }
    world.lightmapImages.clear();
}
INSTANTIATE_TEST_SUITE_P(ShownOrNot, LightmapStages, testing::Bool());

// Shadow maps, and so the shadow-fill program, come with cg_shadows 2 at the start.
class ShadowFill : public StageDraws {
protected:
    std::map<std::string, std::string> StartSettings() const override { return {{"cg_shadows", "2"}}; }
};

TEST_F(ShadowFill, FillStagesDrawDepthWithoutBlendingAndSampleOnlyWhenAlphaTested)
{
    // Without the setting in StartSettings the program would not exist, and every row below would
    // fail for that reason alone.
    ASSERT_NE(gl_shadowFillShader, nullptr);
    image_t* map = builtinImages.redImage;
    const uint32_t blend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    struct Row {
        const char* name;
        bool fill;
        shaderExpression_t condition;
        uint32_t stateBits;
        size_t draws;
        uint32_t drawnBits;
        image_t* unit0;
    };
    // Blending is taken away in each case. A stage without an alpha test needs no texture and gets
    // the white image; one with it keeps the test bits and its own map, because the map's alpha
    // decides where depth is written.
    const Row rows[] = {
        {"blended", true, {}, blend | GLS_DEPTHTEST_DISABLE, 1, GLS_DEPTHTEST_DISABLE, builtinImages.whiteImage},
        {"alpha-tested", true, {}, blend | GLS_ATEST_GE_128, 1, GLS_ATEST_GE_128, map},
        {"not a fill stage", false, {}, blend, 0, 0, nullptr},
        {"condition 0", true, Constant(0.0f), blend, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shaderStage_t stage = Noting(0);
        stage.bundles[TB_COLORMAP].images[0] = map;
        stage.fillPassStage = row.fill;
        stage.ifExpression = row.condition;
        stage.glStateBits = row.stateBits;
        shader_t& shader = MakeShader({stage});
        // Set for every row, including those that draw nothing, so that the check for the offset
        // being off again covers both ways out.
        shader.polygonOffset = true;
        Draws().clear();
        DrawQuad(shader, Tess_StageIteratorShadowFill);
        EXPECT_TRUE(DrawnStages().empty()) << "the stage's own renderer is not used";
        ASSERT_EQ(Draws().size(), row.draws);
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        if (!row.draws)
            continue;
        EXPECT_EQ(Draws()[0].program, gl_shadowFillShader->currentProgram->program);
        EXPECT_EQ(Draws()[0].stateBits, row.drawnBits);
        EXPECT_TRUE(Draws()[0].polygonOffset);
        EXPECT_EQ(Texture(0), row.unit0->glTexture);
    }

    Cvar_Set("r_logFile", "1");
    RecordingUniformGL recording;
    // A second, plain fill stage, drawn once more with logging on to see the markers of the
    // iterator and of its renderer.
    shaderStage_t stage = Noting(0);
    stage.fillPassStage = true;
    DrawQuad(MakeShader({stage}), Tess_StageIteratorShadowFill);
    Cvar_Set("r_logFile", "0");
    std::string comments;
    for (const std::string& comment : RecordingUniformGL::Comments())
        comments += comment;
    for (const char* marker : {"--- Tess_StageIteratorShadowFill( test/stages, 4 vertices, 2 triangles ) ---\n",
             "--- Render_shadowFill ---\n"})
        EXPECT_NE(comments.find(marker), std::string::npos) << marker << comments;
}

// Without bloom, with r_fastsky and with r_noportals the screen, sky box and portal programs
// are not built.
class ProgramsLeftOut : public StageDraws {
protected:
    std::map<std::string, std::string> StartSettings() const override
    {
        // Three settings, each leaving out one program: r_fastsky the sky box, r_noportals the
        // portal and r_bloom 0 the screen program.
        return {{"r_fastsky", "1"}, {"r_noportals", "1"}, {"r_bloom", "0"}};
    }
};

TEST_F(ProgramsLeftOut, StagesOfProgramsNotBuiltDrawNothing)
{
    // The premise of the test. If a program were built after all, the batches below would draw and
    // say nothing about the missing case.
    ASSERT_EQ(gl_screenShader, nullptr);
    ASSERT_EQ(gl_skyboxShader, nullptr);
    ASSERT_EQ(gl_portalShader, nullptr);
    for (auto [renderer, type] : {std::pair<stageRenderer_t, int> {Render_screen, ST_SCREENMAP},
             {Render_skybox, ST_SKYBOXMAP}, {Render_portal, ST_PORTALMAP}}) {
        SCOPED_TRACE(type);
        shaderStage_t stage = Noting(0);
        stage.drawFunction = renderer;
        stage.stageType = type;
        shader_t& shader = MakeShader({stage});
        // Filled in so that the portal stage has a usable range, and the missing program is the
        // one thing that can keep it from drawing.
        shader.portalRange = 256.0f;
        Draws().clear();
        DrawQuad(shader);
        EXPECT_TRUE(Draws().empty());
    }
}

// The reference: the quad's texture coordinates at the pixel centres nearest the 16 block
// centres, moved by the scroll's translation, sampled bilinearly with repeat from the 4 x 4
// image and multiplied by the constant colour. Written from the texture-modifier and
// generic-program descriptions with numpy.
constexpr const char* kScrolledQuadReference = R"(
import numpy as np
W, H, time, speed_s, speed_t = [float(v) for v in open("quad.txt").read().split()]
W, H = int(W), int(H)
texels = np.frombuffer(open("blocks.rgba", "rb").read(), dtype=np.uint8).reshape(4, 4, 4) / 255.0
colour = np.array([128, 255, 64]) / 255.0
frac = lambda v: v - np.floor(v)
shift_s, shift_t = frac(time * speed_s), frac(time * speed_t)
def sample(s, t):
    u, v = s * 4 - 0.5, t * 4 - 0.5
    u0, v0 = int(np.floor(u)), int(np.floor(v))
    fu, fv = u - u0, v - v0
    at = lambda x, y: texels[y % 4, x % 4, :3]
    top = at(u0, v0) * (1 - fu) + at(u0 + 1, v0) * fu
    bottom = at(u0, v0 + 1) * (1 - fu) + at(u0 + 1, v0 + 1) * fu
    return top * (1 - fv) + bottom * fv
with open("expected.txt", "w") as out:
    for j in range(4):
        for i in range(4):
            x = int(W / 4 + (i + 0.5) * W / 8)
            y = int(H / 4 + (j + 0.5) * H / 8)  # rows from the top
            s = (x + 0.5 - W / 4) / (W / 2)
            t = (y + 0.5 - H / 4) / (H / 2)
            rgb = np.round(sample(s + shift_s, t + shift_t) * colour * 255).astype(int)
            out.write("%d %d %d %d %d\n" % (x, H - 1 - y, rgb[0], rgb[1], rgb[2]))
)";

TEST_F(StageDraws, AConstantColouredScrolledQuadMatchesNumpyAtItsBlockCentres)
{
    // 4 x 4 blocks, each of its own colour.
    std::string blocks;
    // The channels are column * 85, row * 85 and a checkerboard, so all sixteen blocks differ and
    // neighbours differ strongly, which makes a shift by one texel plain to see.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            for (int value : {column * 85, row * 85, (row + column) % 2 * 255, 255})
                blocks += static_cast<char>(value);
        }
    }
    WriteWork("blocks.rgba", blocks);
    imageParameters_t parameters;
    parameters.bits = IMAGE_NO_PICMIP;
    // Filtered on purpose: if the scroll were off by a part of a texel, the colours would be
    // blended and differ from the reference.
    parameters.filterType = FILTER_LINEAR;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(blocks.data());
    image_t* image = R_CreateImage("test/blocks", &pixels, 4, 4, 1, parameters);
    ASSERT_NE(image, nullptr);

    texMod_t scroll;
    scroll.modType = TMOD_SCROLL;
    // At 1 s the shifts are 0.25 and the fraction of -0.5, which is 0.5. In texels of the 4 x 4
    // image that is one column and two rows.
    scroll.scroll[0] = 0.25f;
    scroll.scroll[1] = -0.5f;
    shaderStage_t stage;
    stage.drawFunction = Render_generic2D;
    stage.bundles[TB_COLORMAP].images[0] = image;
    stage.bundles[TB_COLORMAP].texModCount = 1;
    stage.bundles[TB_COLORMAP].texModList = &scroll;
    stage.rgbGen = CGEN_CONST;
    stage.alphaGen = AGEN_IDENTITY;
    // The colour the reference multiplies by, 128, 255 and 64; the two have to be changed
    // together.
    stage.constColor[0] = 128;
    stage.constColor[1] = 255;
    stage.constColor[2] = 64;
    stage.constColor[3] = 255;
    stage.glStateBits = GLS_DEPTHTEST_DISABLE;
    shader_t& shader = MakeShader({stage});
    // Scrolled by (0.25, 0.5) of the image at 1 s: a whole number of texels, so block centres
    // land on texel centres.
    backEnd.refdef.timeSeconds = 1.0f;
    DrawQuad(shader);

    std::ostringstream quad;
    // The reference reads these by position: width, height, time, then the two scroll speeds.
    quad << config.vidWidth << ' ' << config.vidHeight << " 1 0.25 -0.5";
    WriteWork("quad.txt", quad.str());
    // The script works on the files written before, so both the block image and the quad's numbers
    // must be in place by now.
    Python(kScrolledQuadReference);
    std::istringstream expected(ReadWork("expected.txt"));
    int x, y, red, green, blue;
    int compared = 0;
    // Each line names a pixel and its colour. The script has already turned its rows from the top
    // into GL's rows from the bottom.
    while (expected >> x >> y >> red >> green >> blue) {
        uint8_t rgba[4] {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        // One step is allowed for the different rounding of the GPU and numpy.
        EXPECT_NEAR(rgba[0], red, 1);
        EXPECT_NEAR(rgba[1], green, 1);
        EXPECT_NEAR(rgba[2], blue, 1);
        ++compared;
    }
    // An empty or broken answer would end the loop early without a single failed check, so the
    // number of pixels is checked as well.
    EXPECT_EQ(compared, 16);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
