#include "engine/renderer/backend/StageIterators.h"

#include <cmath>
#include <cstdio>

#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"

namespace {

// The entity flag that swaps front and back faces (a mirrored model).
constexpr int kRenderFlagSwapCulling = 0x800;

void LogIteratorComment(const char* iterator)
{
    if (!R_BackEndLogFileOn())
        return;
    char comment[512];
    std::snprintf(comment, sizeof(comment), "--- %s( %s, %i vertices, %i triangles ) ---\n", iterator,
        tess.surfaceShader ? tess.surfaceShader->name : "NULL", tess.numVertexes, tess.numIndexes / 3);
    GLimp_LogComment(comment);
}

// What the colour, portal and shadow iterators do before their stages.
void BeginIterator(const char* iterator)
{
    LogIteratorComment(iterator);
    GL_CHECK_ERRORS();
    // Batches drawn from buffers of their own have nothing to upload.
    const bool ownBuffers = glState.currentVBO && glState.currentIBO && glState.currentVBO != tess.vbo
        && glState.currentIBO != tess.ibo;
    if (!ownBuffers)
        Tess_UpdateVBOs();
    int cullType = tess.surfaceShader->cullMode;
    if (backEnd.currentEntity && (backEnd.currentEntity->e.renderFlags & kRenderFlagSwapCulling))
        cullType = CT_BACK_SIDED - cullType;
    GL_SetCull(cullType);
}

// A stage is drawn when its condition is neither 0 nor not a number.
bool StageEnabled(const shaderStage_t& stage)
{
    const float condition = Tess_EvalExpression(stage.ifExpression, 1.0f);
    return condition != 0.0f && !std::isnan(condition);
}

} // namespace

// FIXME: no autosprite deform, fog pass, polygon offset or material-system branch yet.
void Tess_StageIteratorColor()
{
    BeginIterator("Tess_StageIteratorColor");
    for (shaderStage_t* stage = tess.surfaceStages; stage != tess.surfaceLastStage; ++stage) {
        if (!StageEnabled(*stage))
            continue;
        Tess_ComputeColor(*stage);
        Tess_ComputeTexMatrices(*stage);
        stage->drawFunction(stage);
    }
}

// FIXME: the sky itself is drawn once sky boxes and clouds are.
void Tess_StageIteratorSky()
{
    LogIteratorComment("Tess_StageIteratorSky");
    materialSystem.skyPending = false;
}

// FIXME: the iterators below draw nothing until portals, shadows, light interactions and
// the debug overlays are drawn.
void Tess_StageIteratorPortal()
{
}

void Tess_StageIteratorShadowFill()
{
}

void Tess_StageIteratorLighting()
{
}

void Tess_StageIteratorDebug()
{
}

// Tessellates only: what is read back is the batch itself.
void Tess_StageIteratorNoDraw()
{
}
