/*
 * Carries out one queued view. DrawViewCommand::ExecuteSelf copies the view's records into
 * backEnd, then clears to a grey or lets RB_RenderView run its depth pass or its main pass. Each
 * pass walks the sorted draw surfaces by shader sort range through RB_RenderDrawSurfaces, which
 * gathers them into batches in tess and switches entity with RB_BeginEntity. A batch is drawn with
 * whatever matrix and depth range are current when Tess_End runs, so the order of flushing and
 * switching matters throughout. Visibility tests belong to the depth pass and give their results
 * in a later frame.
 */
#include "engine/renderer/backend/ViewRendering.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/backend/DebugOverlays.h"
#include "engine/renderer/backend/ForwardLighting.h"
#include "engine/renderer/backend/FrameCommands.h"
#include "engine/renderer/backend/LightTiles.h"
#include "engine/renderer/backend/ScreenSpacePasses.h"
#include "engine/renderer/backend/ShadowMaps.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/backend/detail/MainViewPass.h"
#include "engine/renderer/backend/detail/PlainGenericProgram.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/renderer/gl/detail/GLStateCalls.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/ViewOrientation.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::NextCommand;
using Renderer::detail::RenderCommandKind;
using Renderer::detail::ReportedToNullBackEnd;
using Renderer::detail::StateCalls;

namespace {

// A bit of the view's viewFlags, while kDepthHack below is a bit of an entity's renderFlags.
constexpr int kFlashClear = 0x4;
constexpr int kDepthHack = 0x8;
// Depth-hack entities (the player's weapon) are drawn in front of everything else.
constexpr double kDepthHackFar = 0.3;

// The ranges are inclusive and adjoin: 2, 3 to 4 and 5 to 22. A surface with a sort from 2 to 22
// therefore falls into exactly one of them, and a gap or overlap would lose surfaces or draw them
// twice.
constexpr int kSortDepthPrepass = 2;
constexpr int kSortFirstOpaque = 3;
constexpr int kSortLastOpaque = 4;
constexpr int kSortFirstTranslucent = 5;
constexpr int kSortLastTranslucent = 22;

// Indexes into a slot's pair of queries, and into the matching availability flags.
constexpr int kVisTestDepthTested = 0;
constexpr int kVisTestUntested = 1;

// The world entity is recognised by its address, so its own renderFlags never count here.
bool IsDepthHacked(const trRefEntity_t& entity)
{
    return &entity != &R_WorldEntity() && (entity.e.renderFlags & kDepthHack);
}

// The filter is a mask of the kDraw bits. With kDrawWorldEntity | kDrawEntities, which is 3, a
// depth-hack entity tests 3 & 4 and is turned away.
bool Admitted(const trRefEntity_t& entity, int filter)
{
    if (&entity == &R_WorldEntity())
        return filter & kDrawWorldEntity;
    return filter & (IsDepthHacked(entity) ? kDrawDepthHackEntities : kDrawEntities);
}

void SetDepthRange(bool hacked)
{
    // Hacked depths are scaled into the front of the buffer: a fragment at 0.9 lands at 0.27,
    // nearer than anything beyond 0.3 drawn with the full range.
    StateCalls().depthRange(0.0, hacked ? kDepthHackFar : 1.0);
}

// What a view can answer at once: the queries of a test issued in an earlier frame are read
// when GL has both, and the test is drawn again, once untested and once against the depth.
void RunVisTest(visTestResult_t& test)
{
    // The slot indexes backEnd.visTestQueries; a test outside it keeps the result it had.
    if (test.slot < 0 || test.slot >= kMaxVisTests)
        return;
    visTestQueries_t& queries = backEnd.visTestQueries[test.slot];
    // Availability is polled rather than waited for. While either count is outstanding the test
    // keeps its old result and is not drawn again, because beginning a query anew would discard
    // the count still on its way.
    if (queries.running) {
        GLint available[2] = {0, 0};
        glGetQueryObjectiv(queries.query[kVisTestDepthTested], GL_QUERY_RESULT_AVAILABLE, &available[0]);
        glGetQueryObjectiv(queries.query[kVisTestUntested], GL_QUERY_RESULT_AVAILABLE, &available[1]);
        if (!available[0] || !available[1])
            return;
        GLint passed = 0;
        GLint drawn = 0;
        glGetQueryObjectiv(queries.query[kVisTestDepthTested], GL_QUERY_RESULT, &passed);
        glGetQueryObjectiv(queries.query[kVisTestUntested], GL_QUERY_RESULT, &drawn);
        // The share of the square's samples that passed the depth test: 50 of 200 gives 0.25. No
        // samples drawn, as for a square outside the view, gives 0.
        test.result = drawn ? static_cast<float>(passed) / static_cast<float>(drawn) : 0.0f;
        queries.running = false;
    }

    const viewParms_t& view = backEnd.viewParms;
    vec3_t centre;
    vec3_t towardsViewer;
    for (int i = 0; i < 3; ++i)
        towardsViewer[i] = view.orientation.origin[i] - test.position[i];
    const float length = std::sqrt(DotProduct(towardsViewer, towardsViewer));
    // Moves the centre depthAdjust units along the line to the viewer. With the viewer at the
    // origin, a test at x = 100 and an adjust of 4, the direction is -1 and the centre lands at
    // 96. A test exactly at the viewer has no direction and stays where it is.
    for (int i = 0; i < 3; ++i)
        centre[i] = test.position[i] + (length > 0.0f ? towardsViewer[i] / length : 0.0f) * test.depthAdjust;

    Tess_MapVBOs(false);
    const float* left = view.orientation.axis[1];
    const float* up = view.orientation.axis[2];
    // Factors for the view's left and up axes, so the square lies parallel to the view plane and,
    // with unit axes, measures twice halfSize on a side.
    const float corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int corner = 0; corner < 4; ++corner) {
        shaderVertex_t& vertex = tess.verts[corner];
        for (int i = 0; i < 3; ++i)
            vertex.xyz[i] = centre[i] + (corners[corner][0] * left[i] + corners[corner][1] * up[i]) * test.halfSize;
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        tess.indexes[i] = quad[i];
    tess.numVertexes = 4;
    tess.numIndexes = 6;
    Tess_UpdateVBOs();
    // Only positions come from the vertices; the colour is the constant u_Color below.
    GL_VertexAttribPointers(1u << ATTR_INDEX_POSITION);

    GLShader_generic& program = Renderer::detail::BindPlainGenericProgram();
    program.u_AlphaThreshold::SetValue(1.5f);
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    program.u_Color::SetValue(white);
    program.SetUniform_ColorModulate(CGEN_CONST, AGEN_CONST);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    // The corners are in world space, so the world's model-view matrix must be current.
    // RB_EndEntities has loaded it at the end of the surfaces drawn before the tests.
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    const uint64_t colorMap = GL_BindToTMU(0, builtinImages.whiteImage);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(colorMap);
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_TextureMatrix::SetValue(false, identity);

    // The same square is drawn twice and only the depth test differs, so the two sample counts can
    // be divided by each other.
    GL_State(GLS_COLORMASK_BITS | GLS_DEPTHTEST_DISABLE);
    glBeginQuery(GL_SAMPLES_PASSED, queries.query[kVisTestUntested]);
    Tess_DrawIndexed();
    glEndQuery(GL_SAMPLES_PASSED);
    GL_State(GLS_COLORMASK_BITS);
    glBeginQuery(GL_SAMPLES_PASSED, queries.query[kVisTestDepthTested]);
    Tess_DrawIndexed();
    glEndQuery(GL_SAMPLES_PASSED);
    Tess_Reset();
    // Set once both queries have been issued; the next call for this slot reads them before it
    // draws again.
    queries.running = true;
}

void RB_RenderVisTests()
{
    for (int i = 0; i < backEnd.refdef.numVisTests; ++i)
        RunVisTest(backEnd.refdef.visTests[i]);
}

// An exact comparison: the smallest non-zero component already counts as a blur.
bool IsZero(const vec3_t v)
{
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

// The world's materials are drawn before the surfaces of each range: those are only what the
// materials keep aside (autosprites, flares) and the entities.
void RenderMaterials(int firstSort, int lastSort)
{
    // Until the material system has culled once nothing is drawn here, and the range holds only
    // what RB_RenderDrawSurfaces draws.
    if (GLimp_Config2().hasMaterialSystem && materialSystem.culledOnce)
        materialSystem.RenderMaterials(firstSort, lastSort, static_cast<uint32_t>(backEnd.viewParms.materialViewIndex));
}

// The time once what was sent has been drawn: r_speeds 8 times passes by it.
int FinishedMilliseconds()
{
    // Blocks until GL has completed its commands, so the time includes their drawing. The stall is
    // why callers ask for it only when timing.
    glFinish();
    return ri.Milliseconds();
}

// The depth pass draws sort 2 alone and returns. The main pass draws the opaque range, lighting,
// global fog and the translucent range in that order, since each works on the picture the former
// ones left.
void RB_RenderView(bool depthPass)
{
    if (depthPass) {
        RenderMaterials(kSortDepthPrepass, kSortDepthPrepass);
        RB_RenderDrawSurfaces(kSortDepthPrepass, kSortDepthPrepass, kDrawAllEntities);
        Tess_End();
        // Must follow the surfaces above: the depth-tested squares are measured against the depth
        // those have written.
        RB_RenderVisTests();
        RB_RenderLightTiles();
        return;
    }
    const bool timed = R_BackEndSettings().speeds == 8;
    const int ambientStart = timed ? FinishedMilliseconds() : 0;
    RenderMaterials(kSortFirstOpaque, kSortLastOpaque);
    // The blur vector of the view's scene, in eye space: depth-hack entities stay sharp.
    if (IsZero(backEnd.refdef.motionBlurVector)) {
        RB_RenderDrawSurfaces(kSortFirstOpaque, kSortLastOpaque, kDrawAllEntities);
    } else {
        // The filters 1 | 2 and 4 share no bit, so each opaque surface is still drawn once, with
        // the blur between the two groups.
        RB_RenderDrawSurfaces(kSortFirstOpaque, kSortLastOpaque, kDrawWorldEntity | kDrawEntities);
        GLimp_LogComment("--- RB_RenderMotionBlur ---\n");
        RB_RenderMotionBlur();
        RB_RenderDrawSurfaces(kSortFirstOpaque, kSortLastOpaque, kDrawDepthHackEntities);
    }
    if (Cvar_VariableValueOr("r_ssao", 0.0f) != 0.0f)
        RB_RenderSSAO();
    // Ends the ambient interval, SSAO included, and starts the lighting one. Readings of 100, 104
    // and 110 add 4 to the ambient time and 6 to the lighting time.
    const int lightingStart = timed ? FinishedMilliseconds() : 0;
    if (timed)
        backEnd.pc.forwardAmbientTime += lightingStart - ambientStart;
    if (GLimp_Config2().shadowMapping)
        RB_RenderInteractionsShadowMapped();
    else
        RB_RenderInteractions();
    if (timed)
        backEnd.pc.forwardLightingTime += FinishedMilliseconds() - lightingStart;
    GLimp_LogComment("--- RB_RenderGlobalFog ---\n");
    // Comes before the translucent range, so the fog pass covers the lit opaque scene and not the
    // translucent surfaces drawn after it.
    RB_RenderGlobalFog();
    RenderMaterials(kSortFirstTranslucent, kSortLastTranslucent);
    RB_RenderDrawSurfaces(kSortFirstTranslucent, kSortLastTranslucent, kDrawAllEntities);
    GL_CHECK_ERRORS();
    GLimp_LogComment("--- RB_RenderBloom ---\n");
    RB_RenderBloom();
    RB_RenderDebugUtils();
}

} // namespace

void RB_SetupEntityOrientation(const trRefEntity_t& entity)
{
    // Only backEnd.orientation changes; whoever draws must still load its modelViewMatrix, as
    // RB_BeginEntity does.
    if (entity.e.reType == 0)
        R_RotateEntityForViewParms(entity.e, backEnd.viewParms, backEnd.orientation);
    else
        backEnd.orientation = backEnd.viewParms.world;
}

bool RB_BeginEntity(trRefEntity_t& entity, bool depthHacked)
{
    backEnd.currentEntity = &entity;
    if (&entity == &R_WorldEntity())
        backEnd.orientation = backEnd.viewParms.world;
    else
        RB_SetupEntityOrientation(entity);
    GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
    const bool hack = IsDepthHacked(entity);
    // GL is called only on a change: two hacked entities followed by the world cost two calls, not
    // three. The caller has to pass the returned state to the next call, or a needed change is
    // missed.
    if (hack != depthHacked)
        SetDepthRange(hack);
    return hack;
}

void RB_EndEntities(bool depthHacked)
{
    // The entities live in the frame's record, which the front end fills again two frames on:
    // nothing after the view may still point into it.
    backEnd.currentEntity = &R_WorldEntity();
    GL_SetModelViewMatrix(backEnd.viewParms.world.modelViewMatrix);
    // A pass whose last entity was not hacked already has the full range and makes no call.
    if (depthHacked)
        SetDepthRange(false);
}

void RB_RenderDrawSurfaces(int firstSort, int lastSort, int entityFilter)
{
    GLimp_LogComment("--- RB_RenderDrawSurfaces ---\n");
    const viewParms_t& view = backEnd.viewParms;
    // The surfaces of the sorts form the half-open run [first, end). For sorts 3 to 4 it ends
    // where sort 5 starts, so the table needs an entry one past the highest lastSort, 23 for the
    // translucent range.
    const int first = view.firstDrawSurfOfSort[firstSort];
    const int end = view.firstDrawSurfOfSort[lastSort + 1];

    const trRefEntity_t* oldEntity = nullptr;
    // The null shader is what makes the first admitted surface start a batch: -1 is also a real
    // lightmap number and would not show a difference.
    const shader_t* oldShader = nullptr;
    int oldFog = -1;
    int oldLightmap = -1;
    bool depthHacked = false;
    bool begun = false;
    for (int i = first; i < end; ++i) {
        drawSurf_t& surface = view.drawSurfaces[i];
        tess.currentDrawSurf = &surface;
        // A skipped surface leaves the old values alone, so the batch continues across it.
        if (!surface.surface || !Admitted(*surface.entity, entityFilter))
            continue;
        const int fog = R_SortKeyFog(surface.sort);
        const int lightmap = R_SortKeyLightmap(surface.sort);
        const bool newEntity = surface.entity != oldEntity;
        if (surface.shader != oldShader || fog != oldFog || lightmap != oldLightmap
            || (newEntity && !surface.shader->entityMergable)) {
            // The open batch is flushed before RB_BeginEntity below, while the matrix and depth
            // range are still those of its own entity.
            if (begun)
                Tess_End();
            Tess_Begin(Tess_StageIteratorColor, surface.shader, nullptr, false, lightmap, fog, surface.bspSurface);
            begun = true;
            oldShader = surface.shader;
            oldFog = fog;
            oldLightmap = lightmap;
        }
        // Also reached within an open batch when the shader is mergable: the matrix and depth
        // range then change before the gathered surfaces are drawn.
        if (newEntity) {
            depthHacked = RB_BeginEntity(*surface.entity, depthHacked);
            oldEntity = surface.entity;
        }
        Tess_Surface(reinterpret_cast<SurfaceType*>(surface.surface));
    }
    // The last batch must go out before RB_EndEntities puts back the world's matrix and the full
    // depth range.
    if (begun)
        Tess_End();
    RB_EndEntities(depthHacked);
    GL_CHECK_ERRORS();
}

const RenderCommand* DrawViewCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::DrawView))
        return NextCommand(this);
    GLimp_LogComment("--- DrawViewCommand::ExecuteSelf ---\n");
    // Flushes what an earlier command left in tess while backEnd still holds the view it belongs
    // to.
    Tess_End();
    backEnd.refdef = refdef;
    backEnd.viewParms = viewParms;
    GLimp_LogCommentf("--- RB_RenderView( %i surfaces, %i interactions ) ---\n", viewParms.drawSurfaceCount,
        viewParms.interactionCount);
    GL_CHECK_ERRORS();

    Renderer::detail::BeginMainViewPass();

    // Tested before the passes are told apart, so a flash view draws no surfaces in either. The
    // grey climbs with the low eight bits of the time and starts over every 256 ms: 300 & 255 is
    // 44, about 0.17.
    if (refdef.viewFlags & kFlashClear) {
        const float grey = static_cast<float>(refdef.timeMs & 255) / 255.0f;
        GL_SetClearColor(grey, grey, grey);
        StateCalls().clear(GL_COLOR_BUFFER_BIT);
        return NextCommand(this);
    }
    RB_RenderView(depthPass);
    return NextCommand(this);
}
