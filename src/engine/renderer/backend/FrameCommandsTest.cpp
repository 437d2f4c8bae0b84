/*
 * Runs the 2-D, clear and viewport commands against recorded GL and checks the batches, colours,
 * matrices and state they leave behind. A picture goes into the shared tess arrays and waits there
 * until something ends the batch: a picture with another shader, a scissor or transform command,
 * or Tess_End. Ending it runs the test shader's stage, RecordStage, which copies the batch into
 * Drawn() for the test to inspect. The globals outlive a test, so the fixture resets the back
 * end's 2-D flags and the cvars around each one.
 */
#include "engine/renderer/backend/FrameCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/RecordedTessellation.h"
#include "engine/sys/GLimp.h"

namespace {

// A batch as its one stage saw it when it was drawn.
struct DrawnBatch {
    // Everything here is a copy, because tess is refilled by later batches and a command may put
    // the shader's cull mode back after the draw.
    std::string shader;
    int cullMode;
    std::vector<uint32_t> indexes;
    std::vector<shaderVertex_t> vertexes;
};

std::vector<DrawnBatch>& Drawn()
{
    static std::vector<DrawnBatch> drawn;
    return drawn;
}

void RecordStage(shaderStage_t*)
{
    Drawn().push_back({tess.surfaceShader->name, tess.surfaceShader->cullMode,
        std::vector<uint32_t>(tess.indexes, tess.indexes + tess.numIndexes),
        std::vector<shaderVertex_t>(tess.verts, tess.verts + tess.numVertexes)});
}

struct TestShader {
    explicit TestShader(const char* name)
    {
        std::snprintf(shader.name, sizeof(shader.name), "%s", name);
        stage.drawFunction = RecordStage;
        // The list points into this object itself and is one stage long, so a copied TestShader
        // would still refer to the stage of the original.
        shader.stageList = &stage;
        shader.stageEnd = &stage + 1;
        shader.cullMode = CT_FRONT_SIDED;
    }
    shader_t shader;
    shaderStage_t stage;
};

std::string Position(const shaderVertex_t& vertex)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g %g %g", vertex.xyz[0], vertex.xyz[1], vertex.xyz[2]);
    return text;
}

std::string Color(const shaderVertex_t& vertex)
{
    return std::to_string(vertex.color[0]) + ' ' + std::to_string(vertex.color[1]) + ' '
        + std::to_string(vertex.color[2]) + ' ' + std::to_string(vertex.color[3]);
}

std::vector<std::string> Positions(const DrawnBatch& batch)
{
    std::vector<std::string> positions;
    for (const shaderVertex_t& vertex : batch.vertexes)
        positions.push_back(Position(vertex));
    return positions;
}

// The 2-D commands on the CPU arrays with no GL context: the GL they call is recorded, the
// batches go to the test shaders' stage, which keeps what it was given.
class PictureCommands : public testing::Test {
protected:
    PictureCommands()
    {
        backEnd.projection2D = false;
        backEnd.transform2D = false;
        backEnd.viewParms = {};
        for (uint8_t& channel : backEnd.color2D)
            channel = 255;
        Drawn().clear();
        Cvar_Get("r_finish", "0", 0);
        // r_clear is a cheat.
        Cvar::SetCheatsAllowed(true);
    }
    ~PictureCommands() override
    {
        backEnd.projection2D = false;
        backEnd.transform2D = false;
        // The cvars go back to 0 while cheats are still allowed; the other way round, r_clear
        // could keep the value a test gave it.
        for (const char* name : {"r_finish", "r_clear", "r_fastsky"})
            Cvar_Set(name, "0");
        Cvar::SetCheatsAllowed(false);
    }

    static void Picture(shader_t& shader, float x, float y, float w = 10, float h = 20)
    {
        StretchPicCommand command(&shader, {x, y, w, h, 0.0f, 0.25f, 1.0f, 0.75f});
        (void)command.ExecuteSelf();
    }

    RecordedTessellation tessellation;
    TestShader a {"a"};
    TestShader b {"b"};
};

TEST_F(PictureCommands, PicturesOfOneShaderShareABatchThatAnotherShaderDraws)
{
    Picture(a.shader, 1, 2);
    Picture(a.shader, 100, 200);
    EXPECT_TRUE(Drawn().empty());
    // Pictures of one shader only fill the arrays; the change of shader draws them. The picture of
    // b itself stays pending, so one batch is recorded and not two.
    Picture(b.shader, 0, 0);
    ASSERT_EQ(Drawn().size(), 1u);
    const DrawnBatch& batch = Drawn()[0];
    EXPECT_EQ(batch.shader, "a");
    // Each quad is two triangles over four corners. The second repeats the first's pattern, moved
    // up by the four vertexes before it: 3 0 2 becomes 7 4 6.
    EXPECT_EQ(batch.indexes, (std::vector<uint32_t> {3, 0, 2, 2, 0, 1, 7, 4, 6, 6, 4, 5}));
    EXPECT_EQ(Positions(batch), (std::vector<std::string> {"1 2 0", "11 2 0", "11 22 0", "1 22 0", "100 200 0",
                                    "110 200 0", "110 220 0", "100 220 0"}));
    const float texCoords[4][2] = {{0, 0.25f}, {1, 0.25f}, {1, 0.75f}, {0, 0.75f}};
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_EQ(batch.vertexes[corner].texCoords[0], texCoords[corner][0]) << corner;
        EXPECT_EQ(batch.vertexes[corner].texCoords[1], texCoords[corner][1]) << corner;
    }
    // The first picture set 2-D drawing up once: the window, y downwards, blending, no culling.
    EXPECT_TRUE(backEnd.projection2D);
    EXPECT_EQ(glState.viewport, (std::array<int, 4> {0, 0, 640, 480}));
    EXPECT_EQ(glState.glStateBits, GLS_DEPTHTEST_DISABLE | GLS_SRCALPHA_ONE_MINUS_SRCALPHA);
    EXPECT_EQ(glState.projectionMatrix[0][5], -2.0f / 480);
}

TEST_F(PictureCommands, AScissorBetweenPicturesOfOneShaderEndsTheBatch)
{
    Picture(a.shader, 0, 0);
    // The pending picture has to be drawn before the scissor changes, because GL clips with the
    // rectangle that is set at the time of the draw.
    ScissorSetCommand scissor(5, 6, 70, 80);
    RecordingStateGL::Calls().clear();
    (void)scissor.ExecuteSelf();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].vertexes.size(), 4u);
    EXPECT_EQ(RecordingStateGL::Calls().back(), "glScissor 5 6 70 80");
    Picture(a.shader, 0, 0);
    Picture(b.shader, 0, 0);
    ASSERT_EQ(Drawn().size(), 2u);
    EXPECT_EQ(Drawn()[1].vertexes.size(), 4u) << "a batch of its own";
}

TEST_F(PictureCommands, TheColourIsTruncatedAndNotClamped)
{
    SetColorCommand command;
    const float components[4] = {1.0f, 0.999f, 1.5f, 0.0f};
    std::copy(components, components + 4, command.color);
    (void)command.ExecuteSelf();
    // Each component is multiplied by 255, cut to a whole number and kept modulo 256: 0.999 gives
    // 254.745 and so 254; 1.5 gives 382.5, then 382, then 382 - 256 = 126.
    EXPECT_EQ(std::vector<int>(backEnd.color2D, backEnd.color2D + 4), (std::vector<int> {255, 254, 126, 0}));

    // Gradients take their own colour at the bottom.
    const uint8_t bottom[4] = {1, 2, 3, 4};
    GradientPicCommand gradient(&a.shader, {0, 0, 8, 8, 0, 0, 1, 1}, bottom, 0);
    (void)gradient.ExecuteSelf();
    Picture(b.shader, 0, 0);
    ASSERT_EQ(Drawn().size(), 1u);
    std::vector<std::string> colors;
    for (const shaderVertex_t& vertex : Drawn()[0].vertexes)
        colors.push_back(Color(vertex));
    EXPECT_EQ(colors, (std::vector<std::string> {"255 254 126 0", "255 254 126 0", "1 2 3 4", "1 2 3 4"}));
}

TEST_F(PictureCommands, RotatedPicturesTurnAboutTheirCentre)
{
    struct Row {
        float angle;
        std::vector<std::string> positions;
    };
    // At 90 degrees an offset (dx, dy) from the centre becomes (dy, -dx): corner (10, 20) lies
    // (-20, -10) from (30, 30), so it moves to (-10, 20) from it, which is (20, 50).
    const Row rows[] = {
        {0, {"10 20 0", "50 20 0", "50 40 0", "10 40 0"}},
        // A quarter turn: the 40 × 20 picture stands 20 × 40 about (30, 30).
        {90, {"20 50 0", "20 10 0", "40 10 0", "40 50 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.angle);
        Drawn().clear();
        RotatedPicCommand command(&a.shader, {10, 20, 40, 20, 0, 0, 1, 1}, row.angle);
        (void)command.ExecuteSelf();
        Tess_End();
        ASSERT_EQ(Drawn().size(), 1u);
        std::vector<std::string> rounded;
        for (const shaderVertex_t& vertex : Drawn()[0].vertexes) {
            char text[64];
            std::snprintf(text, sizeof(text), "%g %g %g", std::round(vertex.xyz[0] * 1000) / 1000,
                std::round(vertex.xyz[1] * 1000) / 1000, vertex.xyz[2]);
            rounded.push_back(text);
        }
        EXPECT_EQ(rounded, row.positions);
    }
}

TEST_F(PictureCommands, PolygonsAreFansAndTooFewVerticesAddNothing)
{
    polyVert_t verts[5] {};
    for (int i = 0; i < 5; ++i) {
        verts[i].xyz[0] = static_cast<float>(i);
        verts[i].xyz[1] = static_cast<float>(10 * i);
        verts[i].modulate[0] = static_cast<uint8_t>(i);
    }
    struct Row {
        int count;
        std::vector<uint32_t> indexes;
        size_t vertexes;
    };
    // A fan of n vertexes has n - 2 triangles, each starting at vertex 0: five give 0 1 2, 0 2 3
    // and 0 3 4. Two vertexes are stored but form no triangle.
    const Row rows[] = {
        {5, {0, 1, 2, 0, 2, 3, 0, 3, 4}, 5},
        {3, {0, 1, 2}, 3},
        {2, {}, 2},
        // The cgame may send any count; below two there is no polygon, and play goes on.
        {1, {}, 0},
        {0, {}, 0},
        {-4, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        Tess_Reset();
        tess.surfaceShader = nullptr;
        Poly2dCommand command(verts, row.count, &a.shader);
        EXPECT_NO_THROW((void)command.ExecuteSelf());
        EXPECT_EQ(std::vector<uint32_t>(tess.indexes, tess.indexes + tess.numIndexes), row.indexes);
        EXPECT_EQ(static_cast<size_t>(tess.numVertexes), row.vertexes);
    }
    // The rows after the three-vertex one write at most vertexes 0 and 1, and the reset leaves the
    // array contents in place, so vertex 2 is still there to check.
    EXPECT_EQ(Position(tess.vertsBuffer[2]), "2 20 0");
}

TEST_F(PictureCommands, IndexedPolygonsAreTranslatedAndDrawnTwoSidedOnlyInsideTheirOwnCommand)
{
    polyVert_t verts[3] {};
    for (int i = 0; i < 3; ++i)
        verts[i].xyz[0] = verts[i].xyz[1] = static_cast<float>(i);
    int indexes[3] = {2, 1, 0};
    // This quad takes vertexes 0 to 3, so the polygon's start at 4: its indexes 2 1 0 become 6 5
    // 4, and its vertex 1 at (1, 1) lands in slot 5, moved by (100, 200).
    Picture(a.shader, 0, 0);
    Poly2dIndexedCommand command(verts, 3, indexes, 3, &a.shader, 100, 200);
    (void)command.ExecuteSelf();
    // The command changes the cull mode in the shared shader itself, so without the restore
    // everything drawn later with that shader would be two-sided too.
    EXPECT_EQ(a.shader.cullMode, CT_FRONT_SIDED) << "put back";
    Tess_End();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].cullMode, CT_FRONT_SIDED) << "a batch drawn later culls as the shader says";
    EXPECT_EQ(Drawn()[0].indexes, (std::vector<uint32_t> {3, 0, 2, 2, 0, 1, 6, 5, 4}));
    EXPECT_EQ(Position(Drawn()[0].vertexes[5]), "101 201 0");

    // A batch that overflows inside the command draws two-sided.
    Drawn().clear();
    Picture(a.shader, 0, 0);
    // There is no room left for three more vertexes, so the command has to draw the full arrays
    // before adding its own, while the two-sided mode is in force.
    tess.numVertexes = kTessMaxVertexes - 2;
    (void)command.ExecuteSelf();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].cullMode, CT_TWO_SIDED);
}

TEST_F(PictureCommands, TransformsPushOnceAndAResetWithoutOneDoesNothing)
{
    ResetMatrixTransformCommand reset;
    (void)reset.ExecuteSelf();
    EXPECT_EQ(glState.stackIndex, 0);

    // This sets up 2-D drawing beforehand, so the transform commands find it done and leave the
    // projection given below alone. It also leaves a batch pending.
    Picture(a.shader, 0, 0);
    const matrix_t projection = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    GL_SetProjectionMatrix(projection);
    SetMatrixTransformCommand first;
    SetMatrixTransformCommand second;
    for (float* matrix : {first.matrix, second.matrix}) {
        for (int i = 0; i < 16; ++i)
            matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    }
    first.matrix[12] = 5.0f;
    second.matrix[13] = 7.0f;
    (void)first.ExecuteSelf();
    EXPECT_EQ(Drawn().size(), 1u) << "the picture before is drawn untransformed";
    (void)second.ExecuteSelf();
    // The second transform replaces the top level, neither pushing again nor multiplying, so the
    // first one's 5 in x is gone.
    EXPECT_EQ(glState.stackIndex, 1);
    EXPECT_EQ(std::vector<float>(glState.modelViewMatrix[1], glState.modelViewMatrix[1] + 16),
        std::vector<float>(second.matrix, second.matrix + 16));
    EXPECT_EQ(std::vector<float>(glState.projectionMatrix[1], glState.projectionMatrix[1] + 16),
        std::vector<float>(projection, projection + 16));
    // The top's product holds the level below's projection: x' = 2x - 1, y' = 3(y + 7) + 1.
    EXPECT_EQ(glState.modelViewProjectionMatrix[1][13], 22.0f);
    EXPECT_EQ(tess.surfaceShader, nullptr) << "the next picture begins a batch";

    (void)reset.ExecuteSelf();
    EXPECT_EQ(glState.stackIndex, 0);
    EXPECT_FALSE(backEnd.transform2D);
    (void)reset.ExecuteSelf();
    EXPECT_EQ(glState.stackIndex, 0);
}

TEST_F(PictureCommands, ClearsClearDepthAndStencilAndColourOnlyWhenAsked)
{
    struct Row {
        const char* setting;
        std::vector<std::string> calls;
    };
    // GL_DEPTH_BUFFER_BIT 0x100, GL_STENCIL_BUFFER_BIT 0x400, GL_COLOR_BUFFER_BIT 0x4000.
    const Row rows[] = {
        {"", {"glClear 1280"}},
        {"r_clear", {"glClear 17664"}},
        {"r_fastsky", {"glClear 17664"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        if (*row.setting)
            Cvar_Set(row.setting, "1");
        ClearBufferCommand clear(trRefdef_t {}, viewParms_t {});
        RecordingStateGL::Calls().clear();
        (void)clear.ExecuteSelf();
        std::vector<std::string> clears;
        for (const std::string& call : RecordingStateGL::Calls()) {
            if (call.rfind("glClear ", 0) == 0)
                clears.push_back(call);
        }
        EXPECT_EQ(clears, row.calls);
        EXPECT_FALSE(backEnd.projection2D);
        // glClear leaves the depth buffer alone while depth writes are masked off, so the command
        // must have them on.
        EXPECT_EQ(glState.glStateBits, GLS_DEPTHMASK_TRUE);
        if (*row.setting)
            Cvar_Set(row.setting, "0");
    }
}

TEST_F(PictureCommands, FinishOneRunsGLFinishOnceAFrame)
{
    Cvar_Set("r_finish", "1");
    int finishes = 0;
    for (int frame = 0; frame < 2; ++frame) {
        DrawBufferCommand drawBuffer(GL_BACK);
        ClearBufferCommand clear(trRefdef_t {}, viewParms_t {});
        RecordingStateGL::Calls().clear();
        (void)drawBuffer.ExecuteSelf();
        (void)clear.ExecuteSelf();
        (void)clear.ExecuteSelf();
        for (const std::string& call : RecordingStateGL::Calls())
            finishes += call == "glFinish";
    }
    // Two frames with two clears each still give 2 and not 4: one finish serves the whole frame,
    // and the draw buffer command starts the next one.
    EXPECT_EQ(finishes, 2);
}

TEST_F(PictureCommands, APortalViewStartsAtItsPlane)
{
    viewParms_t view {};
    const matrix_t projection = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.0005f, -1, 0, 0, -8.002f, 0};
    std::copy(projection, projection + 16, view.projectionMatrix);
    // The plane (0.6, -0.8, 0, -64) as a x + b y + c z + d.
    view.portalClipPlanes[4] = {{0.6f, -0.8f, 0.0f}, 64.0f, 3, 0, {0, 0}};
    view.viewportWidth = view.scissorWidth = 64;
    view.viewportHeight = view.scissorHeight = 48;
    // numpy in float32, from the rule: q = sign(a)/P0 a + sign(b)/P5 b + (P10 + 1)/P14 d - c, k = 2/q.
    const std::vector<float> clipped = {1.2000000476837158f, 0, 1.204817771911621f, 0, 0, 1.600000023841858f,
        -1.6064236164093018f, 0, 0, 0, 1, -1, 0, 0, -128.51388549804688f, 0};
    // The plane is filled in for both rounds, so the portal level alone decides whether the
    // projection is clipped.
    for (int portalLevel : {0, 1}) {
        SCOPED_TRACE(portalLevel);
        view.portalLevel = portalLevel;
        backEnd.viewParms = view;
        RB_SetViewport();
        for (int i = 0; i < 16; ++i) {
            const float expected = portalLevel ? clipped[i] : projection[i];
            // The tolerance scales with the expected value, so an element expected to be 0 must be
            // exactly 0.
            EXPECT_NEAR(glState.projectionMatrix[0][i], expected, std::abs(expected) * 1e-6f) << i;
        }
    }
    EXPECT_EQ(glState.viewport, (std::array<int, 4> {0, 0, 64, 48}));
    EXPECT_EQ(glState.scissor, (std::array<int, 4> {0, 0, 64, 48}));
}

} // namespace
