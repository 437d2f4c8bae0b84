#include "engine/renderer/shader/ShaderFinish.h"

#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/shader/detail/WorkShader.h"

// FIXME: light attenuation, stage validation, collapsing, lighting features, stage renderers
// and the depth pre-pass shader are not made yet.

namespace {

// Moves the enabled stages, in order, to the front; a moved stage's old slot is disabled.
void CompactStages(WorkShader& work)
{
    int count = 0;
    for (int i = 0; i < kMaxShaderStages; i++) {
        if (!work.stages[i].enabled)
            continue;
        if (i != count) {
            work.stages[count] = work.stages[i];
            work.stages[i].enabled = false;
        }
        count++;
    }
    work.numStages = count;
}

bool HasBlendFactors(const shaderStage_t& stage)
{
    return (stage.glStateBits & GLS_BLEND_BITS) != 0;
}

bool AnyStage(const WorkShader& work, int from, bool (*test)(const shaderStage_t&))
{
    for (int i = from; i < work.numStages; i++) {
        if (test(work.stages[i]))
            return true;
    }
    return false;
}

float SortValue(const WorkShader& work)
{
    const shader_t& shader = work.shader;
    const bool sky = shader.hasSkyParms;
    if (work.numStages == 0) {
        if (!sky)
            return SS_FOG;
        if (shader.forceOpaque)
            return SS_OPAQUE;
        return shader.noFog ? SS_ENVIRONMENT_NOFOG : SS_ENVIRONMENT_FOG;
    }
    if (sky && AnyStage(work, 0, [](const shaderStage_t& stage) { return stage.fogOff; }))
        return SS_ENVIRONMENT_NOFOG;
    if (shader.forceOpaque)
        return SS_OPAQUE;
    if (sky)
        return shader.noFog ? SS_ENVIRONMENT_NOFOG : SS_ENVIRONMENT_FOG;
    if (shader.shaderSort != 0.0f)
        return shader.shaderSort;
    if (shader.polygonOffset)
        return SS_DECAL;
    const shaderStage_t& first = work.stages[0];
    if (first.stageType == ST_HEATHAZEMAP)
        return SS_BLEND0;
    if (HasBlendFactors(first))
        return (first.glStateBits & GLS_DEPTHMASK_TRUE) ? SS_SEE_THROUGH : SS_BLEND0;
    if (AnyStage(work, 1, [](const shaderStage_t& stage) { return stage.stageType == ST_HEATHAZEMAP; }))
        return SS_BLEND0;
    return shader.translucent ? SS_DECAL : SS_OPAQUE;
}

// Each named alternative becomes the handle of the shader of that name, 0 for a default
// one. Runs on the permanent shader: every lookup resets the work record.
void ResolveAlternatives(shader_t& shader)
{
    for (int i = 1; i < kMaxAltShaders; i++) {
        altShader_t& alternative = shader.whenAlternatives[i];
        if (!alternative.name)
            continue;
        const shader_t* found = R_FindShader(
            alternative.name, static_cast<shaderType_t>(shader.shaderType), shader.registrationFlags());
        alternative.index = found->isDefault ? 0 : found->handle;
    }
}

} // namespace

shader_t* FinishShader()
{
    WorkShader& work = R_WorkShader();
    CompactStages(work);
    work.shader.shaderSort = SortValue(work);

    shader_t* permanent = MakeShaderPermanent();
    // A full table hands back the default shader, whose entries must stay as they are.
    if (permanent != R_ShaderTable().defaultShader)
        ResolveAlternatives(*permanent);
    return permanent;
}
