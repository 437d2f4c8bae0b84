/*
 * Checks the state cache by comparing the exact list of GL calls each setter makes with the list
 * expected. Two fixtures record calls instead of relying on a context: one for vertex arrays, one
 * for the state word, culling, rectangles and matrices. A third runs on a started renderer and
 * asks GL itself what was applied. The tables follow one pattern: reset the globals, run a
 * preparation, clear the recorded calls, make the call under test, compare. As glState, tess and
 * backEnd are globals, the recording fixtures save what they change and put it back.
 */
#include "engine/renderer/gl/GLState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/RecordingStateGL.h"
#include "engine/renderer/testing/RecordingVertexAttribGL.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/testing/FakeGLDriver.h"

namespace {

// Pairs an attribute index with its layout. The layout's values are, in order: components, type,
// normalised, stride, byte offset and the distance in bytes between frames.
struct Layout {
    int index;
    vboAttributeLayout_t layout;
};

VBO_t MakeVBO(const char* name, GLuint buffer, uint32_t attribBits, std::initializer_list<Layout> layouts)
{
    // Zeroed first, so an attribute that is not listed has an all-zero layout. The test of a
    // missing attribute expects exactly those zeros.
    VBO_t vbo {};
    std::snprintf(vbo.name, sizeof(vbo.name), "%s", name);
    vbo.vertexesVBO = buffer;
    vbo.attribBits = attribBits;
    for (const Layout& l : layouts)
        vbo.attribs[l.index] = l.layout;
    return vbo;
}

// Each test starts from the state of a new context, with the tessellator's buffer and the
// GL entry points recorded; what it changes is put back.
class VertexAttribPointers : public testing::Test {
protected:
    VertexAttribPointers()
    {
        // The saved copies below are member initialisers, so they were taken before this body
        // clears the globals.
        glState = {};
        tess = {};
        // Makes the tessellator's buffer the batch buffer. Binding it therefore takes the path
        // where pointers are set again at each call.
        tess.vbo = &tessVBO;
    }
    ~VertexAttribPointers() override
    {
        glState = savedState;
        tess = savedTess;
        GLimp_Config2().hasVertexSkinning = skinning;
        // One test turns the log on; switching it off here keeps its markers out of the tests that
        // follow.
        Cvar_Set("r_logFile", "0");
    }

    // These must be initialised from the globals before the constructor's body runs, which member
    // initialisers guarantee.
    const glstate_t savedState = glState;
    const TessState savedTess = tess;
    const bool skinning = GLimp_Config2().hasVertexSkinning;
    RecordingVertexAttribGL gl;

    // Types as GL numbers them: 5126 float, 5131 half float, 5122 short, 5123 unsigned short,
    // 5121 unsigned byte.
    VBO_t mesh = MakeVBO("mesh", 1, 0x7,
        {{0, {3, GL_FLOAT, false, 24, 0, 0}}, {1, {2, GL_HALF_FLOAT, false, 24, 12, 0}},
            {2, {4, GL_SHORT, true, 24, 16, 0}}});
    // Two frames of positions and frames at 1000 bytes from one another, and bone factors.
    VBO_t model = MakeVBO("model", 2, 0x75,
        {{0, {3, GL_FLOAT, false, 16, 0, 1000}}, {2, {4, GL_SHORT, true, 16, 8, 1000}},
            {4, {4, GL_UNSIGNED_SHORT, false, 8, 5000, 0}}, {5, {3, GL_FLOAT, false, 16, 0, 1000}},
            {6, {4, GL_SHORT, true, 16, 8, 1000}}});
    // The tessellator's 40-byte vertices.
    VBO_t tessVBO = MakeVBO("tess", 3, 0xf,
        {{0, {3, GL_FLOAT, false, 40, 0, 0}}, {1, {2, GL_FLOAT, false, 40, 24, 0}},
            {2, {4, GL_SHORT, true, 40, 16, 0}}, {3, {4, GL_UNSIGNED_BYTE, true, 40, 12, 0}}});
};

// Call it after R_BindVBO, since binding another buffer forgets the animation. A negative
// interpolation means none; 0 already counts as animating.
void Animate(float interpolation, int oldFrame, int newFrame)
{
    glState.vertexAttribsInterpolation = interpolation;
    glState.vertexAttribsOldFrame = oldFrame;
    glState.vertexAttribsNewFrame = newFrame;
}

// Runs the pointer and enable rules as a table. The expected lists are compared in order, so they
// also fix that pointers are set before arrays are enabled.
TEST_F(VertexAttribPointers, SetPointersOnlyWhenNeededAndEnableExactlyTheBits)
{
    struct Row {
        const char* name;
        // Runs first; the calls it makes are not looked at.
        std::function<void()> before;
        uint32_t bits;
        std::vector<std::string> calls;
    };
    // In the last row, 0xffffff81 has bit 0 and bits 7 to 31 set. Only the low seven bits count,
    // so it acts like 0x1.
    const Row rows[] = {
        {"a first call points and enables each array", [&] { R_BindVBO(&mesh); }, 0x3,
            {"glVertexAttribPointer 0 3 5126 0 24 0", "glVertexAttribPointer 1 2 5131 0 24 12",
                "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 1"}},
        {"the same bits again call nothing",
            [&] {
                // The first call does all the work, so the one looked at finds its pointers set
                // and its arrays enabled.
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x3);
            },
            0x3, {}},
        {"bits 0 after 0x7 disable arrays 0, 1 and 2 and set no pointer",
            [&] {
                // Dropping every bit disables arrays but needs no pointers, since only requested
                // attributes get one.
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x7);
            },
            0,
            {"glDisableVertexAttribArray 0", "glDisableVertexAttribArray 1", "glDisableVertexAttribArray 2"}},
        {"more bits set only the new pointers",
            [&] {
                // Attribute 0 is ready after this, so asking for 0x7 leaves work for attributes 1
                // and 2 alone.
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x1);
            },
            0x7,
            {"glVertexAttribPointer 1 2 5131 0 24 12", "glVertexAttribPointer 2 4 5122 1 24 16",
                "glEnableVertexAttribArray 1", "glEnableVertexAttribArray 2"}},
        {"another VBO sets its pointers again and leaves the arrays enabled",
            [&] {
                // Binding the model forgets which pointers are set but not which arrays are
                // enabled, so array 0 is pointed again without another enable.
                R_BindVBO(&mesh);
                GL_VertexAttribPointers(0x1);
                R_BindVBO(&model);
            },
            0x1, {"glVertexAttribPointer 0 3 5126 0 16 0"}},
        {"binding another VBO forgets the animation, so pointers are kept again",
            [&] {
                // The call at interpolation 0.5 would make every later call set pointers. Going to
                // the mesh and back ends that: the next call sets static pointers, and the one
                // looked at has nothing left to do.
                R_BindVBO(&model);
                Animate(0.5f, 1, 2);
                GL_VertexAttribPointers(0x21);
                R_BindVBO(&mesh);
                R_BindVBO(&model);
                GL_VertexAttribPointers(0x21);
            },
            0x21, {}},
        {"while animating every call sets the pointers, the second frame's from the new frame",
            [&] {
                // 0x65 asks for attributes 0, 2, 5 and 6. The first two use old frame 1 (1000 and
                // 1008), the last two new frame 2 (2000 and 2008). The arrays are enabled by this
                // earlier call, so only pointers are expected.
                R_BindVBO(&model);
                Animate(0.5f, 1, 2);
                GL_VertexAttribPointers(0x65);
            },
            0x65,
            {"glVertexAttribPointer 0 3 5126 0 16 1000", "glVertexAttribPointer 2 4 5122 1 16 1008",
                "glVertexAttribPointer 5 3 5126 0 16 2000", "glVertexAttribPointer 6 4 5122 1 16 2008"}},
        {"interpolation 0 takes the old frame for both",
            [&] {
                // Frame 4 must not show up: attribute 5 takes the new frame only above
                // interpolation 0, so both offsets are 3 * 1000.
                R_BindVBO(&model);
                Animate(0.0f, 3, 4);
            },
            0x21,
            {"glVertexAttribPointer 0 3 5126 0 16 3000", "glVertexAttribPointer 5 3 5126 0 16 3000",
                "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 5"}},
        {"the tessellator's buffer is pointed again at each call, from the batch's vertex base",
            [&] {
                // Ten vertices of 40 bytes put the batch at byte 400, and attribute 3, at offset
                // 12, at 412. The arrays stay enabled from the first call.
                R_BindVBO(&tessVBO);
                GL_VertexAttribPointers(0x9);
                tess.vertexBase = 10;
            },
            0x9, {"glVertexAttribPointer 0 3 5126 0 40 400", "glVertexAttribPointer 3 4 5121 1 40 412"}},
        {"a batch skinned on the GPU adds the bone factors",
            [&] {
                // The call asks for 0x1 only; attribute 4 has to come from the two skinning flags
                // set here.
                R_BindVBO(&model);
                GLimp_Config2().hasVertexSkinning = true;
                tess.vboVertexSkinning = true;
            },
            0x1,
            {"glVertexAttribPointer 0 3 5126 0 16 0", "glVertexAttribPointer 4 4 5123 0 8 5000",
                "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 4"}},
        {"without GPU skinning the batch's flag adds nothing",
            [&] {
                // The batch's flag is on but the hardware's is off, so the request stays at 0x1.
                R_BindVBO(&model);
                GLimp_Config2().hasVertexSkinning = false;
                tess.vboVertexSkinning = true;
            },
            0x1, {"glVertexAttribPointer 0 3 5126 0 16 0", "glEnableVertexAttribArray 0"}},
        {"bits above the seven attributes are never looked at", [&] { R_BindVBO(&mesh); }, 0xffffff81u,
            {"glVertexAttribPointer 0 3 5126 0 24 0", "glEnableVertexAttribArray 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so each starts from cleared globals. Clearing tess also
        // drops its buffer, which has to be set again.
        glState = {};
        tess = {};
        tess.vbo = &tessVBO;
        GLimp_Config2().hasVertexSkinning = false;
        row.before();
        // Clears after the preparation, so that its calls do not count.
        RecordingVertexAttribGL::Calls().clear();
        GL_VertexAttribPointers(row.bits);
        EXPECT_EQ(RecordingVertexAttribGL::Calls(), row.calls);
    }
}

// The shader reads whatever the buffer holds there, so this is only a warning.
TEST_F(VertexAttribPointers, AnAttributeTheBufferLacksWarnsAndIsPointedAnyway)
{
    // The mesh has attributes 0 to 2 (0x7), so 0x9 asks for one it has and one it lacks.
    R_BindVBO(&mesh);
    RecordingVertexAttribGL::Calls().clear();
    const std::string log = CapturedLog([] { GL_VertexAttribPointers(0x9); });
    EXPECT_EQ(Renderer::Test::Occurrences(log, "GL_VertexAttribPointers: mesh does not have attr_Color"), 1);
    // Counts every such warning, so a second one for attribute 0 would fail the test.
    EXPECT_EQ(Renderer::Test::Occurrences(log, "does not have"), 1);
    EXPECT_EQ(RecordingVertexAttribGL::Calls(),
        (std::vector<std::string> {"glVertexAttribPointer 0 3 5126 0 24 0", "glVertexAttribPointer 3 0 0 0 0 0",
            "glEnableVertexAttribArray 0", "glEnableVertexAttribArray 3"}));
    // Attribute 3 is marked as set although the buffer lacks it, so repeating the call with this
    // buffer neither points it nor warns again.
    EXPECT_EQ(glState.vertexAttribPointersSet, 0x9u);
}

// With the log on, a marker is written before each pointer call but after each enable or disable,
// and the expected lists fix that order.
TEST_F(VertexAttribPointers, LogFileMarksTheCallAndEachArray)
{
    {
        // The fake driver offers the debug output extension while the extension list is read,
        // which the expected markers depend on. The block ends its life before any call under
        // test.
        FakeGLDriver driver;
        driver.extensions = {"GL_ARB_debug_output"};
        GLimp_ReadExtensionList();
    }
    R_BindVBO(&mesh);
    // Prepares attribute 1 while the log is still off. The logged call then has work for attribute
    // 0 only, and attribute 1 leaves no marker.
    GL_VertexAttribPointers(0x2);
    Cvar_Set("r_logFile", "1");
    RecordingVertexAttribGL::Calls().clear();
    GL_VertexAttribPointers(0x3);
    EXPECT_EQ(RecordingVertexAttribGL::Calls(),
        (std::vector<std::string> {"marker --- GL_VertexAttribPointers( mesh ) ---\n",
            "marker glVertexAttribPointer( attr_Position )\n", "glVertexAttribPointer 0 3 5126 0 24 0",
            "glEnableVertexAttribArray 0", "marker glEnableVertexAttribArray( attr_Position )\n"}));
    RecordingVertexAttribGL::Calls().clear();
    // Attribute 0 keeps its pointer and array, so apart from the opening marker only the disabling
    // of attribute 1 is logged.
    GL_VertexAttribPointers(0x1);
    EXPECT_EQ(RecordingVertexAttribGL::Calls(),
        (std::vector<std::string> {"marker --- GL_VertexAttribPointers( mesh ) ---\n", "glDisableVertexAttribArray 1",
            "marker glDisableVertexAttribArray( attr_TexCoord0 )\n"}));
}

TEST_F(VertexAttribPointers, WithoutABoundVBOTheProcessEnds)
{
    // The fixture has cleared glState, so no buffer is bound. The statement runs in a child
    // process, so its exit does not end the test run.
    EXPECT_EXIT(GL_VertexAttribPointers(0x1), testing::ExitedWithCode(1), "GL_VertexAttribPointers: no VBO bound");
}

} // namespace

namespace {

// Each test starts from a cache that knows the default state's word with nothing else cached,
// and sees the GL calls of the cache recorded; what it changes is put back.
class StateCache : public testing::Test {
protected:
    // The members that save the globals are initialised before this body runs, so they hold the
    // state from before the reset.
    StateCache() { Reset(); }
    ~StateCache() override
    {
        glState = savedState;
        backEnd.viewParms.mirrorCount = savedMirrorLevel;
    }

    // The separate fields have to agree with the state word, or a setter would make calls the rows
    // do not expect. Blend factors, rectangles and the polygon offset keep their impossible start
    // values, so their first set reaches GL.
    static void Reset()
    {
        glState = {};
        glState.glStateBits = GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE;
        // Depth field 0 in the word means GL_LEQUAL, so this is the matching value.
        glState.depthFunc = GL_LEQUAL;
        glState.depthMask = 1;
        glState.polygonMode = GL_FILL;
        glState.colorMask = {1, 1, 1, 1};
        // Starting with culling off means that the first other type has to enable it.
        glState.faceCulling = CT_TWO_SIDED;
        glState.frontFace = GL_CCW;
        backEnd.viewParms.mirrorCount = 0;
    }

    const glstate_t savedState = glState;
    const int savedMirrorLevel = backEnd.viewParms.mirrorCount;
    RecordingStateGL gl;
};

// The word Reset stores, 0xa0000. A row that combines it with its own bits changes only those
// bits.
constexpr uint32_t kDefaultBits = GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE;

// Checks both results of GL_State: the calls it makes and the word it leaves cached, which differs
// from the requested one when bits are forced.
TEST_F(StateCache, TheStateWordCallsGLForWhatChangedOnly)
{
    struct Row {
        const char* name;
        // Words applied in order before the call under test, while no bit is forced yet.
        std::vector<uint32_t> before;
        // Goes into glStateBitsMask: GL_State must leave these bits as they are.
        uint32_t forced;
        uint32_t bits;
        std::vector<std::string> calls;
        uint32_t cached;
    };
    // 0x4010 is source alpha with one minus source alpha; 0x402 is one with one. 0x300000 sets the
    // less and equal bits together, which matches neither and gives lequal. 0xc3800000 is the two
    // free bits and the alpha test, which differ from the cached word but belong to no GL call.
    const Row rows[] = {
        {"the same bits twice call nothing", {0x4010}, 0, 0x4010, {}, 0x4010},
        {"a forced bit alone calls nothing and keeps its cached value", {}, GLS_DEPTHTEST_DISABLE, GLS_DEPTHMASK_TRUE,
            {}, kDefaultBits},
        {"a forced bit is kept among others that change", {}, GLS_DEPTHTEST_DISABLE, GLS_POLYMODE_LINE,
            {"glDepthMask 0", "glPolygonMode GL_FRONT_AND_BACK GL_LINE"}, GLS_DEPTHTEST_DISABLE | GLS_POLYMODE_LINE},
        {"blending off disables it, on again enables it without a new factor pair", {0x4010, 0}, 0, 0x4010,
            {"glEnable GL_BLEND"}, 0x4010},
        {"turning blending off", {0x4010}, 0, 0, {"glDisable GL_BLEND"}, 0},
        {"the first pair reaches GL even when it is zero and zero", {}, 0, GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ZERO,
            {"glEnable GL_BLEND", "glBlendFunc GL_ZERO GL_ZERO", "glDepthMask 0", "glEnable GL_DEPTH_TEST"},
            GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ZERO},
        {"another pair enables blending again and sets the pair", {0x4010}, 0, 0x402,
            {"glEnable GL_BLEND", "glBlendFunc GL_ONE GL_ONE"}, 0x402},
        {"every factor pair", {}, 0, GLS_SRCBLEND_ALPHA_SATURATE | GLS_DSTBLEND_ONE_MINUS_DST_ALPHA | kDefaultBits,
            {"glEnable GL_BLEND", "glBlendFunc GL_SRC_ALPHA_SATURATE GL_ONE_MINUS_DST_ALPHA"},
            GLS_SRCBLEND_ALPHA_SATURATE | GLS_DSTBLEND_ONE_MINUS_DST_ALPHA | kDefaultBits},
        {"depth function less", {}, 0, GLS_DEPTHFUNC_LESS | kDefaultBits, {"glDepthFunc GL_LESS"},
            GLS_DEPTHFUNC_LESS | kDefaultBits},
        {"depth function field 0x300000 is lequal", {GLS_DEPTHFUNC_ALWAYS}, 0, 0x300000,
            {"glDepthFunc GL_LEQUAL"}, 0x300000},
        {"a new field value of the same function calls nothing", {}, 0, 0x300000 | kDefaultBits, {},
            0x300000 | kDefaultBits},
        {"colour masks", {}, 0, GLS_REDMASK_FALSE | GLS_ALPHAMASK_FALSE | kDefaultBits, {"glColorMask 0 1 1 0"},
            GLS_REDMASK_FALSE | GLS_ALPHAMASK_FALSE | kDefaultBits},
        {"state word 0: depth test on, no depth writes", {}, 0, 0, {"glDepthMask 0", "glEnable GL_DEPTH_TEST"}, 0},
        {"bits with no meaning to the cache are stored and call nothing", {}, 0, 0xc3800000u | kDefaultBits, {},
            0xc3800000u | kDefaultBits},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        for (uint32_t bits : row.before)
            GL_State(bits);
        // Set after the preparing words, which would otherwise be held back by it.
        glState.glStateBitsMask = row.forced;
        RecordingStateGL::Calls().clear();
        GL_State(row.bits);
        EXPECT_EQ(RecordingStateGL::Calls(), row.calls);
        EXPECT_EQ(glState.glStateBits, row.cached);
    }
}

// Sys::Drop throws, so each row catches the error and then checks that neither the cached word,
// the source factor nor GL has changed.
TEST_F(StateCache, ABlendFieldWithoutExactlyOneFactorDropsAndLeavesTheCache)
{
    struct Row {
        uint32_t bits;
        const char* message;
    };
    // The five rows cover a missing destination, a missing source, two sources, two destinations,
    // and a field pair that is wrong on both sides.
    const Row rows[] = {
        {GLS_SRCBLEND_SRC_ALPHA, "GL_State: invalid dst blend state bits"},
        {GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA, "GL_State: invalid src blend state bits"},
        {GLS_SRCBLEND_ONE | GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE, "GL_State: invalid src blend state bits"},
        {GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DSTBLEND_ZERO, "GL_State: invalid dst blend state bits"},
        // The source field is looked at first.
        {GLS_SRCBLEND_ONE | GLS_SRCBLEND_ZERO, "GL_State: invalid src blend state bits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        Reset();
        // Gives the cache a valid blend word that differs from the rows only in blend bits. No
        // depth or mask call can then hide among the expected none.
        GL_State(GLS_SRCALPHA_ONE_MINUS_SRCALPHA);
        RecordingStateGL::Calls().clear();
        try {
            GL_State(row.bits);
            // Reached only if nothing was thrown. It records a failure without leaving the test,
            // so the checks below still run.
            ADD_FAILURE() << "no drop";
        } catch (const Sys::DropErr& drop) {
            EXPECT_EQ(drop.message(), row.message);
        }
        EXPECT_EQ(glState.glStateBits, GLS_SRCALPHA_ONE_MINUS_SRCALPHA);
        EXPECT_EQ(glState.blendSrc, static_cast<GLenum>(GL_SRC_ALPHA));
        EXPECT_TRUE(RecordingStateGL::Calls().empty());
    }
}

// Covers the two things GL_SetCull decides: the culled face from the type, and the winding from
// whether the mirror level is odd or even.
TEST_F(StateCache, CullingFollowsTheTypeAndTheFrontFaceTheMirrorLevel)
{
    struct Row {
        const char* name;
        std::vector<int> before;
        int mirrorLevel;
        int type;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"back after front culls the other face without enabling", {CT_FRONT_SIDED}, 0, CT_BACK_SIDED,
            {"glCullFace GL_BACK"}},
        {"back after two-sided enables culling first", {}, 0, CT_BACK_SIDED,
            {"glEnable GL_CULL_FACE", "glCullFace GL_BACK"}},
        {"front after two-sided", {}, 0, CT_FRONT_SIDED, {"glEnable GL_CULL_FACE", "glCullFace GL_FRONT"}},
        {"two-sided disables culling", {CT_BACK_SIDED}, 0, CT_TWO_SIDED, {"glDisable GL_CULL_FACE"}},
        {"the same type calls nothing", {CT_BACK_SIDED}, 0, CT_BACK_SIDED, {}},
        {"an odd mirror level sets GL_CW even for the same type", {}, 1, CT_TWO_SIDED, {"glFrontFace GL_CW"}},
        {"an even one goes back to GL_CCW", {}, 2, CT_FRONT_SIDED,
            {"glEnable GL_CULL_FACE", "glCullFace GL_FRONT"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        for (int type : row.before)
            GL_SetCull(type);
        // Changed after the preparing calls, so the call under test is the first to see the new
        // level.
        backEnd.viewParms.mirrorCount = row.mirrorLevel;
        RecordingStateGL::Calls().clear();
        GL_SetCull(row.type);
        EXPECT_EQ(RecordingStateGL::Calls(), row.calls);
        // The type is remembered even when culling is off, or the next call could not tell whether
        // to enable it.
        EXPECT_EQ(glState.faceCulling, row.type);
    }

    // In a mirrored view every call asks for GL_CW; the cache keeps GL from hearing it twice.
    Reset();
    RecordingStateGL::Calls().clear();
    backEnd.viewParms.mirrorCount = 3;
    // Two-sided is already cached, so this call changes only the front face. The next one finds
    // GL_CW cached and goes straight to enabling culling.
    GL_SetCull(CT_TWO_SIDED);
    GL_SetCull(CT_BACK_SIDED);
    EXPECT_EQ(RecordingStateGL::Calls(),
        (std::vector<std::string> {"glFrontFace GL_CW", "glEnable GL_CULL_FACE", "glCullFace GL_BACK"}));
    EXPECT_EQ(glState.frontFace, static_cast<GLenum>(GL_CW));
}

TEST_F(StateCache, RectanglesAndOffsetsCallGLOnlyWhenTheyChange)
{
    // The repeated viewport is silent. The two scissors differ in height alone, which is enough,
    // as the rectangle is compared as a whole.
    GL_SetViewport(0, 0, 64, 48);
    GL_SetViewport(0, 0, 64, 48);
    GL_SetScissor(1, 2, 3, 4);
    GL_SetScissor(1, 2, 3, 5);
    // The cached offset starts as NaN, so the first call gets through; the second compares equal
    // and does not.
    GL_SetPolygonOffset(-1.0f, -2.0f);
    GL_SetPolygonOffset(-1.0f, -2.0f);
    EXPECT_EQ(RecordingStateGL::Calls(),
        (std::vector<std::string> {"glViewport 0 0 64 48", "glScissor 1 2 3 4", "glScissor 1 2 3 5",
            "glPolygonOffset -1.000000 -2.000000"}));
}

const std::vector<float> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::vector<float> Values(const matrix_t m)
{
    // As a parameter matrix_t is a bare pointer, so the sixteen floats are copied into a vector
    // that EXPECT_EQ can compare by value, without tolerance.
    return std::vector<float>(m, m + 16);
}

TEST_F(StateCache, TheMatrixStackClampsItsIndexAndDrops)
{
    // Turns a drop into its message and a normal return into "no drop", so both outcomes can be
    // compared as strings.
    auto dropOf = [](void (*operation)()) -> std::string {
        try {
            operation();
        } catch (const Sys::DropErr& drop) {
            return drop.message();
        }
        return "no drop";
    };
    // Levels run from 0 to 4, so four pushes fit and the fifth is the first to drop. Its message
    // shows the index after clamping, hence 4.
    for (int push = 1; push <= 4; ++push)
        EXPECT_EQ(dropOf(GL_PushMatrix), "no drop");
    EXPECT_EQ(glState.stackIndex, 4);
    EXPECT_EQ(dropOf(GL_PushMatrix), "GL_PushMatrix: stack overflow = 4");
    EXPECT_EQ(glState.stackIndex, 4);

    // Goes straight to the bottom instead of popping four times; the next pop would reach -1.
    glState.stackIndex = 0;
    EXPECT_EQ(dropOf(GL_PopMatrix), "GL_PushMatrix: stack underflow");
    EXPECT_EQ(glState.stackIndex, 0);
}

TEST_F(StateCache, TheModelViewProjectionIsTheProductOfTheTopLevelOnlyForANewMatrix)
{
    // With identities everywhere, the product is meaningful as soon as one factor is set, and a
    // write to the wrong level would show.
    for (auto* stack : {glState.modelViewMatrix, glState.projectionMatrix, glState.modelViewProjectionMatrix}) {
        for (int level = 0; level < kMatrixStackDepth; ++level)
            std::copy(kIdentity.begin(), kIdentity.end(), stack[level]);
    }
    const matrix_t projection = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0.25f, -0.5f, -1.002f, -1, 0, 0, -2.002f, 0};
    const matrix_t modelView = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 10, -20, 30, 1};
    // Works on level 1, so that level 0 can be checked for stray writes.
    GL_PushMatrix();
    // Each setter recomputes the product, the first with the identity as the other factor. After
    // the second it is projection times model-view: its x translation is 1.5 * 10 + 0.25 * 30 =
    // 22.5.
    GL_SetProjectionMatrix(projection);
    GL_SetModelViewMatrix(modelView);
    // numpy, in float32: (P.reshape(4, 4).T @ MV.reshape(4, 4).T).T.flatten()
    const std::vector<float> product = {-0.25f, 0.5f, 1.0019999742507935f, 1.0f, -1.5f, 0, 0, 0, 0, 2, 0, 0, 22.5f,
        -55.0f, -32.0620002746582f, -30.0f};
    EXPECT_EQ(Values(glState.modelViewProjectionMatrix[1]), product);
    // The level below is untouched.
    EXPECT_EQ(Values(glState.modelViewProjectionMatrix[0]), kIdentity);

    // An equal matrix is no change: a product spoilt on purpose stays spoilt.
    glState.modelViewProjectionMatrix[1][0] = 99.0f;
    GL_SetModelViewMatrix(modelView);
    GL_SetProjectionMatrix(projection);
    EXPECT_EQ(glState.modelViewProjectionMatrix[1][0], 99.0f);
    // A different matrix makes the product be computed again, which replaces the spoilt value.
    // With the identity as model-view it equals the projection.
    GL_SetModelViewMatrix(kIdentity.data());
    EXPECT_EQ(Values(glState.modelViewProjectionMatrix[1]), Values(projection));
}

// The cache on a real context: what it applied is what GL reports.
class StateCacheOnGL : public Renderer::Test::StartedRenderer {};

// The recorded calls show what was asked of GL; this test reads the state back, so a wrong
// constant or a swapped argument would show as well.
TEST_F(StateCacheOnGL, WhatTheWordAppliesIsWhatGLReports)
{
    auto integer = [](GLenum name) {
        // Starts at -1, which none of the expected values equals, so a query that writes nothing
        // fails the comparison.
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    struct Row {
        uint32_t bits;
        bool blend;
        GLint source, destination, depthFunction;
        bool depthWrite, depthTest;
        GLint polygonMode;
        std::vector<GLboolean> colorMask;
    };
    // The rows run in order without a reset between them. The third has blending off yet still
    // expects the second row's factors, since disabling does not touch the pair GL holds.
    const Row rows[] = {
        {GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO | GLS_DEPTHFUNC_EQUAL, true, GL_DST_COLOR, GL_ZERO, GL_EQUAL,
            false, true, GL_FILL, {1, 1, 1, 1}},
        {GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR | GLS_DEPTHMASK_TRUE | GLS_POLYMODE_LINE
                | GLS_GREENMASK_FALSE | GLS_BLUEMASK_FALSE,
            true, GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_LEQUAL, true, true, GL_LINE, {1, 0, 0, 1}},
        {GLS_DEPTHTEST_DISABLE | GLS_DEPTHFUNC_ALWAYS, false, GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ALWAYS, false, false,
            GL_FILL, {1, 1, 1, 1}},
        {GLS_DEPTHFUNC_LESS | GLS_SRCBLEND_ONE_MINUS_DST_ALPHA | GLS_DSTBLEND_DST_ALPHA, true,
            GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_LESS, false, true, GL_FILL, {1, 1, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        try {
            GL_State(row.bits);
        } catch (const Sys::DropErr& drop) {
            // FAIL leaves the test at once, as later rows build on the state this one should have
            // set.
            FAIL() << drop.message();
        }
        EXPECT_EQ(glIsEnabled(GL_BLEND), row.blend);
        EXPECT_EQ(integer(GL_BLEND_SRC_RGB), row.source);
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), row.destination);
        EXPECT_EQ(integer(GL_DEPTH_FUNC), row.depthFunction);
        EXPECT_EQ(integer(GL_DEPTH_WRITEMASK), row.depthWrite ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), row.depthTest);
        // Room for two values, because GL can report the front and back modes separately; the
        // setter gives both the same mode, so the first is compared.
        GLint polygon[2] {};
        glGetIntegerv(GL_POLYGON_MODE, polygon);
        EXPECT_EQ(polygon[0], row.polygonMode);
        GLboolean mask[4] {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_EQ(std::vector<GLboolean>(mask, mask + 4), row.colorMask);
        // Catches a call GL refused, which would otherwise leave the old value and might still
        // match by chance.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Culling back faces needs the enable as well as the face, and the front face stays GL_CCW for
    // a view that is not mirrored.
    GL_SetCull(CT_BACK_SIDED);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integer(GL_FRONT_FACE), GL_CCW);
    GL_SetViewport(3, 4, 50, 60);
    GLint viewport[4] {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint> {3, 4, 50, 60}));
}

} // namespace
