// The view commands' passes and batches on the CPU arrays with no GL context: the front end's
// list builds and sorts the view, the state calls are recorded, and each batch's one stage
// notes what it was drawn with among them.

#include "engine/renderer/backend/ViewRendering.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <tuple>
#include <string>
#include <vector>

#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/DrawSurfaceList.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/RecordedTessellation.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/sys/GLimp.h"

namespace {

// Must equal the constant of the same name in ViewRendering.cpp, which is local to that file.
constexpr int kDepthHack = 0x8;

// Declared ahead because RecordStage needs it before the entities it looks up are defined.
std::string EntityName(const trRefEntity_t* entity);

// "batch <shader> fog <n> lightmap <n> entity <name> vertexes <n>", among the state calls.
void RecordStage(shaderStage_t*)
{
    // Reads tess and backEnd at the moment of drawing, so the line shows the state the batch was
    // really drawn with, not the state its surfaces were added under. A line that does not fit is
    // cut short by snprintf.
    char line[160];
    std::snprintf(line, sizeof(line), "batch %s fog %d lightmap %d entity %s vertexes %d", tess.surfaceShader->name,
        tess.fogNum, tess.lightmapNum, EntityName(backEnd.currentEntity).c_str(), tess.numVertexes);
    RecordingStateGL::Calls().push_back(line);
}

// A shader with a single stage that records instead of drawing. The shader points at the stage
// inside the same object, so a copied TestShader would still refer to the original's stage.
struct TestShader {
    TestShader(const char* name, float sort, int sortPosition, bool entityMergable = false)
    {
        std::snprintf(shader.name, sizeof(shader.name), "%s", name);
        stage.drawFunction = RecordStage;
        shader.stageList = &stage;
        // One past the only stage, the end of a list of one.
        shader.stageEnd = &stage + 1;
        // The sort decides which pass and range draw the shader.
        shader.shaderSort = sort;
        shader.sortPosition = sortPosition;
        shader.entityMergable = entityMergable;
    }
    shader_t shader;
    shaderStage_t stage;
};

// An entity's index here is its name in the recorded lines. The constructor gives entity 2 the
// depth hack and leaves the others without it.
trRefEntity_t entities[3];

std::string EntityName(const trRefEntity_t* entity)
{
    if (entity == &R_WorldEntity())
        return "world";
    for (int i = 0; i < 3; ++i) {
        if (entity == &entities[i])
            return std::to_string(i);
    }
    // Null or a stray pointer shows up in the recorded line and fails the comparison there.
    return "?";
}

// Plays the front end on the global tr: Add appends surfaces, Draw sorts them and executes a view
// command. The constructor resets the globals and points them at storage the fixture owns.
class ViewRendering : public testing::Test {
protected:
    ViewRendering()
        : frame(kMaxDrawSurfaces)
    {
        backEnd.projection2D = false;
        backEnd.currentMainFBO = 0;
        for (trRefEntity_t& entity : entities)
            entity = {};
        // Follows the loop that resets all three entities, which would otherwise wipe the flag.
        entities[2].e.renderFlags = kDepthHack;
        tr.refdef = {};
        tr.viewParms = {};
        tr.refdef.drawSurfaces = frame.data();
        tr.sceneDrawSurfStart = 0;
        tr.refdef.entities = entities;
        tr.refdef.numEntities = 3;
        tr.viewParms.viewportWidth = tr.viewParms.scissorWidth = 640;
        tr.viewParms.viewportHeight = tr.viewParms.scissorHeight = 480;
        // Elements 0, 5, 10 and 15 are the diagonal, which makes an identity matrix.
        for (int i = 0; i < 4; ++i)
            tr.viewParms.world.modelViewMatrix[5 * i] = 1.0f;
        // An x translation that marks the world's matrix, so a test can tell whether it was put
        // back.
        tr.viewParms.world.modelViewMatrix[12] = 7.0f;
        for (polyVert_t& vertex : triangle)
            vertex = {};
        // Three vertices for each added surface: a batch of two surfaces reports 6.
        polygon = {static_cast<int>(SurfaceType::Poly), 0, 0, 3, triangle};
        ++tr.frameCount;
    }
    ~ViewRendering() override
    {
        // The draw surface list these records point to dies with the fixture, so the globals must
        // let go of it.
        tr.refdef = {};
        tr.viewParms = {};
        tr.currentEntity = nullptr;
    }

    // A triangle of the shader for the entity, with fog and lightmap.
    void Add(TestShader& shader, trRefEntity_t* entity, int fog = 0, int lightmap = -1)
    {
        // R_AppendDrawSurface is not handed the entity; it is taken from tr.currentEntity, which
        // has to be set first.
        tr.currentEntity = entity;
        R_AppendDrawSurface(&polygon.surfaceType, &shader.shader, lightmap, fog, entity == &R_WorldEntity());
    }

    // The view as the front end queues it; the batches and depth ranges it drew.
    std::vector<std::string> Draw(ViewPass pass, int viewFlags = 0, int timeMs = 0)
    {
        // The sort works on tr.viewParms, so the list and its count go in first, and the command
        // is built only after the sort. The list itself is kept, so a test may draw the same
        // surfaces several times.
        tr.viewParms.drawSurfaces = tr.refdef.drawSurfaces;
        tr.viewParms.drawSurfaceCount = tr.refdef.numDrawSurfaces;
        R_SortDrawSurfaces();
        // A copy, so the flags and time of one call do not stick to the next.
        trRefdef_t refdef = tr.refdef;
        refdef.viewFlags = viewFlags;
        refdef.timeMs = timeMs;
        DrawViewCommand command(refdef, tr.viewParms, 0, pass);
        // Drops what the setup recorded; only calls made by the command remain.
        RecordingStateGL::Calls().clear();
        (void)command.ExecuteSelf();
        std::vector<std::string> drawn;
        for (const std::string& call : RecordingStateGL::Calls()) {
            // Each test is for a prefix. The space after glClear keeps out longer names such as
            // glClearColor.
            if (call.rfind("batch", 0) == 0 || call.rfind("glDepthRange", 0) == 0 || call.rfind("glClear ", 0) == 0)
                drawn.push_back(call);
        }
        return drawn;
    }

    RecordedTessellation tessellation;
    std::vector<drawSurf_t> frame;
    polyVert_t triangle[3];
    srfPoly_t polygon {};
    // Sort 2 belongs to the depth pass, 3 and 4 to the opaque range and 9 to the translucent one.
    // The rising positions order the shaders that share a sort, so opaque comes before other.
    TestShader depth {"depth", 2, 1};
    TestShader opaque {"opaque", 3, 2};
    TestShader other {"other", 3, 3};
    TestShader mergable {"mergable", 4, 4, true};
    TestShader blended {"blended", 9, 5};
};

// The rows after the first vary one key at a time, so a missing break points at the comparison
// that failed.
TEST_F(ViewRendering, BatchesBreakOnShaderFogLightmapAndEntityUnlessMergable)
{
    trRefEntity_t* world = &R_WorldEntity();
    struct Row {
        const char* name;
        std::vector<std::tuple<TestShader*, trRefEntity_t*, int, int>> added; // shader, entity, fog, lightmap
        std::vector<std::string> batches;
    };
    const Row rows[] = {
        {"one batch", {{&opaque, world, 0, 2}, {&opaque, world, 0, 2}},
            {"batch opaque fog 0 lightmap 2 entity world vertexes 6"}},
        {"fog", {{&opaque, world, 1, -1}, {&opaque, world, 2, -1}},
            {"batch opaque fog 1 lightmap -1 entity world vertexes 3", "batch opaque fog 2 lightmap -1 entity world vertexes 3"}},
        {"lightmap", {{&opaque, world, 0, 0}, {&opaque, world, 0, 1}},
            {"batch opaque fog 0 lightmap 0 entity world vertexes 3", "batch opaque fog 0 lightmap 1 entity world vertexes 3"}},
        {"shader", {{&opaque, world, 0, -1}, {&other, world, 0, -1}},
            {"batch opaque fog 0 lightmap -1 entity world vertexes 3", "batch other fog 0 lightmap -1 entity world vertexes 3"}},
        {"entity", {{&opaque, &entities[0], 0, -1}, {&opaque, &entities[1], 0, -1}},
            {"batch opaque fog 0 lightmap -1 entity 0 vertexes 3", "batch opaque fog 0 lightmap -1 entity 1 vertexes 3"}},
        // The batch goes on across entities; it is drawn as the last one's.
        {"mergable", {{&mergable, &entities[0], 0, -1}, {&mergable, &entities[1], 0, -1}},
            {"batch mergable fog 0 lightmap -1 entity 1 vertexes 6"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the list, or each row would also draw the surfaces of the rows before it.
        tr.refdef.numDrawSurfaces = 0;
        for (const auto& [shader, entity, fog, lightmap] : row.added)
            Add(*shader, entity, fog, lightmap);
        // Draw keeps depth range calls too, so equality also shows that entities without the hack
        // cause none.
        EXPECT_EQ(Draw(ViewPass::Full), row.batches);
    }
}

// Follows the range across two calls of RB_RenderDrawSurfaces. In the opaque one the world entity
// itself brings back the full range; the translucent one ends on entity 2, which leaves that to
// RB_EndEntities.
TEST_F(ViewRendering, DepthHackEntitiesDrawInFrontAndTheRangeIsAlwaysRestored)
{
    Add(opaque, &entities[2]);
    Add(other, &R_WorldEntity());
    Add(blended, &entities[2]);
    const std::vector<std::string> expected = {
        "glDepthRange 0 0.3",
        "batch opaque fog 0 lightmap -1 entity 2 vertexes 3",
        "glDepthRange 0 1",
        "batch other fog 0 lightmap -1 entity world vertexes 3",
        // The translucent range ends hacked: its end puts the range back.
        "glDepthRange 0 0.3",
        "batch blended fog 0 lightmap -1 entity 2 vertexes 3",
        "glDepthRange 0 1",
    };
    EXPECT_EQ(Draw(ViewPass::Full), expected);
    // The world's model-view matrix is left behind.
    EXPECT_EQ(glState.modelViewMatrix[0][12], 7.0f);
}

// Surfaces are added out of order on purpose: the expected lines come from the sort. All three
// draws use the same four surfaces, so each must also leave out what belongs to the other pass.
TEST_F(ViewRendering, TheDepthPassDrawsSortTwoAndTheMainPassTheRestInOrder)
{
    Add(blended, &entities[0]);
    Add(opaque, &entities[2]);
    Add(depth, &R_WorldEntity());
    Add(other, &entities[1]);
    // The other three surfaces are queued as well, but their sorts lie outside the range 2 to 2.
    EXPECT_EQ(Draw(ViewPass::DepthPrepass), (std::vector<std::string> {"batch depth fog 0 lightmap -1 entity world vertexes 3"}));
    const std::vector<std::string> sharp = {
        "glDepthRange 0 0.3",
        "batch opaque fog 0 lightmap -1 entity 2 vertexes 3",
        "glDepthRange 0 1",
        "batch other fog 0 lightmap -1 entity 1 vertexes 3",
        "batch blended fog 0 lightmap -1 entity 0 vertexes 3",
    };
    EXPECT_EQ(Draw(ViewPass::Full), sharp);

    // With a blur vector the depth-hack entities' opaque surfaces come after the rest, past
    // the blur.
    tr.refdef.motionBlurVector[1] = 0.5f;
    // The first opaque round admits only the world and ordinary entities, so other is drawn and
    // opaque on entity 2 waits for the second. That round ends hacked, hence the full range before
    // blended.
    const std::vector<std::string> blurred = {
        "batch other fog 0 lightmap -1 entity 1 vertexes 3",
        "glDepthRange 0 0.3",
        "batch opaque fog 0 lightmap -1 entity 2 vertexes 3",
        "glDepthRange 0 1",
        "batch blended fog 0 lightmap -1 entity 0 vertexes 3",
    };
    EXPECT_EQ(Draw(ViewPass::Full), blurred);
}

// Surfaces for both passes are queued, so a flash view that went on to draw would add batch lines
// to the single clear.
TEST_F(ViewRendering, AFlashViewOnlyClearsToTheGreyOfItsTime)
{
    Add(depth, &R_WorldEntity());
    Add(opaque, &R_WorldEntity());
    struct Row {
        ViewPass pass;
        int timeMs;
        float grey;
    };
    // 300 & 255 is 44, 255 is full white and 512 wraps to black. The middle row takes the depth
    // pass to show that the flash does not depend on the pass.
    const Row rows[] = {{ViewPass::Full, 300, 44 / 255.0f}, {ViewPass::DepthPrepass, 255, 1.0f}, {ViewPass::Full, 512, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timeMs);
        // GL_COLOR_BUFFER_BIT 0x4000.
        EXPECT_EQ(Draw(row.pass, 0x4, row.timeMs), (std::vector<std::string> {"glClear 16384"}));
        // Draw filters out the call that sets the clear colour, so the grey is read from glState.
        EXPECT_EQ(glState.clearColor, (std::array<float, 3> {row.grey, row.grey, row.grey}));
    }
}

TEST_F(ViewRendering, AnEmptyRangeOnlyRestoresTheWorldMatrix)
{
    // This view is drawn for its side effect: it leaves backEnd.viewParms with a sorted list
    // holding sort 9 only, so sorts 3 to 4 are empty.
    Add(blended, &entities[0]);
    (void)Draw(ViewPass::Full);
    matrix_t other {};
    // Loads an all-zero matrix, so the 7 checked below can only have come from RB_EndEntities.
    GL_SetModelViewMatrix(other);
    RecordingStateGL::Calls().clear();
    RB_RenderDrawSurfaces(3, 4, kDrawAllEntities);
    EXPECT_EQ(glState.modelViewMatrix[0][12], 7.0f);
    // With no surface admitted there is no batch to flush and no hacked range to undo.
    EXPECT_TRUE(RecordingStateGL::Calls().empty());
}

} // namespace
