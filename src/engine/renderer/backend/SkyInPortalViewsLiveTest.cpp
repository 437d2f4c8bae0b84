// The sky of a view seen through a portal, under the test command's display: the projection
// each of its draws is made with, noted at the draw call.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/SwappedEntryPoint.h"
#include "engine/renderer/world/SkyBox.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using Projection = std::array<float, 16>;

// The draw hooks are lambdas without captures, as they must convert to plain function pointers, so
// what they record goes through this static list. The test clears it before each row.
std::vector<Projection>& DrawnWith()
{
    static std::vector<Projection> projections;
    return projections;
}

// Holds the entry point as it was before any swap, so that a hook can pass the draw on to it.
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

// Copies the matrix on top of the projection stack at the moment of the draw. A pointer would not
// do, since the sky code may put another matrix there before the test looks.
void NoteProjection()
{
    Projection projection;
    std::copy_n(glState.projectionMatrix[glState.stackIndex], 16, projection.begin());
    DrawnWith().push_back(projection);
}

class SkyInPortalViews : public Renderer::Test::StartedRenderer {
protected:
    // The base class goes first: the entry points and the GL context used below exist only once
    // the renderer has started. After that the view state is cleared, so that nothing left from
    // starting up affects the draw.
    void SetUp() override
    {
        Renderer::Test::StartedRenderer::SetUp();
        // Saved before the test swaps in its hooks; saved later, the hook would be stored as the
        // real function and call itself without end.
        RealDrawRangeElements() = __glewDrawRangeElements;
        RealMultiDrawElements() = __glewMultiDrawElements;
        R_BindNullFBO();
        glDrawBuffer(GL_BACK);
        backEnd.projection2D = false;
        backEnd.currentEntity = nullptr;
        backEnd.refdef = {};
        backEnd.viewParms = {};
        // The view was just zeroed, which leaves axes of no length; ones on the diagonal make them
        // the identity.
        backEnd.viewParms.orientation.axis[0][0] = backEnd.viewParms.orientation.axis[1][1]
            = backEnd.viewParms.orientation.axis[2][2] = 1.0f;
        R_WorldState().skyboxSurface = R_CreateSkyboxSurface();
    }
    void TearDown() override
    {
        R_WorldState().skyboxSurface = nullptr;
        Renderer::Test::StartedRenderer::TearDown();
    }
};

// In a portal view the sky is drawn with the view's projection, not the one clipped at the
// portal's plane that the view loaded, which is back afterwards; in the main view it keeps the
// loaded one.
TEST_F(SkyInPortalViews, ThePortalViewsSkyTakesTheViewsProjectionWithoutThePortalsClipping)
{
    ASSERT_NE(R_WorldState().skyboxSurface, nullptr);
    shaderStage_t cloud;
    cloud.stageType = ST_COLORMAP;
    cloud.glStateBits = GLS_DEPTHTEST_DISABLE;
    cloud.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
    shader_t shader {};
    shader.cullMode = CT_TWO_SIDED;
    shader.hasSkyParms = true;
    shader.stageList = &cloud;
    // The stage list is a half-open range, so one past the single stage ends it.
    shader.stageEnd = &cloud + 1;

    matrix_t view, clipped;
    // 73.74 degrees is the vertical angle that goes with 90 across at 4:3: 2 * atan(0.75).
    MatrixPerspectiveProjection(view, 90.0f, 73.74f, 4.0f, 2048.0f);
    MatrixCopy(view, backEnd.viewParms.projectionMatrix);
    // Only elements 2, 6 and 14 are changed below. In column-major order they belong to the row
    // that yields clip-space z, so the two matrices place a point at the same x and y and differ
    // in depth alone.
    MatrixCopy(view, clipped);
    // A near plane leaning across the view, as a portal's plane makes it.
    clipped[2] = 0.3f;
    clipped[6] = -0.2f;
    clipped[14] = -9.0f;

    struct Row {
        int portalLevel;
        const float* drawnWith;
    };
    // Both rows load the clipped matrix and differ only in the portal level, so a difference in
    // what is drawn comes from that level: 1 expects the view's matrix, 0 the loaded one.
    for (const Row& row : {Row {1, view}, Row {0, clipped}}) {
        SCOPED_TRACE(row.portalLevel);
        backEnd.viewParms.portalLevel = row.portalLevel;
        GL_SetProjectionMatrix(clipped);
        DrawnWith().clear();
        {
            // Both indexed draw calls are hooked, so the draw is noted whichever of them the batch
            // goes out through.
            SwappedEntryPoint<PFNGLDRAWRANGEELEMENTSPROC> noting {__glewDrawRangeElements,
                [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indexes) {
                    NoteProjection();
                    RealDrawRangeElements()(mode, start, end, count, type, indexes);
                }};
            SwappedEntryPoint<PFNGLMULTIDRAWELEMENTSPROC> notingRanges {__glewMultiDrawElements,
                [](GLenum mode, const GLsizei* counts, GLenum type, const void* const* indexes, GLsizei ranges) {
                    NoteProjection();
                    RealMultiDrawElements()(mode, counts, type, indexes, ranges);
                }};
            Tess_Begin(Tess_StageIteratorColor, &shader, nullptr, false, -1, 0, false);
            const vec3_t origin = {0.0f, 0.0f, 0.0f};
            const vec3_t left = {-0.5f, 0.0f, 0.0f};
            const vec3_t up = {0.0f, 0.5f, 0.0f};
            const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
            Tess_AddQuadStampExt(origin, left, up, white);
            Tess_End();
            glFinish();
        }
        // Fatal on purpose, as the loop below reads the first entry.
        ASSERT_EQ(DrawnWith().size(), 1u) << "the cloud layer";
        for (int i = 0; i < 16; ++i) {
            // Compared exactly, without a tolerance: the matrix should arrive as a copy, not as
            // the result of a new calculation.
            EXPECT_EQ(DrawnWith()[0][static_cast<size_t>(i)], row.drawnWith[i]) << i;
            EXPECT_EQ(glState.projectionMatrix[glState.stackIndex][i], clipped[i]) << i;
        }
    }
}

} // namespace
