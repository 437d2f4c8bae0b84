#include "engine/renderer/backend/StageComputations.h"

#include <algorithm>
#include <cmath>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLDebug.h"

namespace {

// An entity colour byte as a factor, never above 1.
float EntityFactor(uint8_t byte)
{
    return std::min(static_cast<float>(byte) / 255.0f, 1.0f);
}

} // namespace

// FIXME: no light colours, waveforms or expressions yet; those generators give white.
void Tess_ComputeColor(const shaderStage_t& stage)
{
    GLimp_LogComment("--- Tess_ComputeColor ---\n");
    float* color = tess.svars.color;
    const trRefEntity_t* entity = backEnd.currentEntity;
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    switch (stage.rgbGen) {
    case CGEN_ENTITY:
    case CGEN_ONE_MINUS_ENTITY:
        for (int i = 0; i < 3; ++i) {
            const float factor = entity ? EntityFactor(entity->e.shaderRGBA[i]) : 1.0f;
            rgb[i] = stage.rgbGen == CGEN_ENTITY ? factor : 1.0f - factor;
        }
        break;
    case CGEN_VERTEX:
        // The program takes the vertex colour.
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        break;
    case CGEN_CONST:
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<float>(stage.constColor[i]) / 255.0f;
        break;
    default:
        break;
    }
    std::copy(rgb, rgb + 3, color);

    switch (stage.alphaGen) {
    case AGEN_ENTITY:
        color[3] = entity ? EntityFactor(entity->e.shaderRGBA[3]) : 1.0f;
        break;
    case AGEN_ONE_MINUS_ENTITY:
        color[3] = entity ? 1.0f - EntityFactor(entity->e.shaderRGBA[3]) : 0.0f;
        break;
    case AGEN_VERTEX:
        color[3] = 0.0f;
        break;
    case AGEN_CONST:
        color[3] = static_cast<float>(stage.constColor[3]) / 255.0f;
        break;
    default:
        color[3] = 1.0f;
        break;
    }
}

// FIXME: texture modifiers are not applied yet: every bundle keeps its coordinates.
void Tess_ComputeTexMatrices(const shaderStage_t&)
{
    for (matrix_t& matrix : tess.svars.texMatrices)
        MatrixIdentity(matrix);
}

void Tess_ComputeTexMatrix(const stageBundle_t&, matrix_t matrix)
{
    MatrixIdentity(matrix);
}

float Tess_EvalWaveForm(const shaderWave_t&)
{
    return 0.0f;
}

void Tess_ComputeNormalScale(const shaderStage_t& stage, vec3_t out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = stage.normalScale[i];
}

void Tess_AutospriteDeform(int)
{
}
