#pragma once

#include <cstdint>

#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLUniform.h"
#include "engine/renderer/program/GLUniforms.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLimp.h"

namespace Renderer::detail {

// The vertex colour reaches the program only for the vertex generators; the others are the
// constant colour of svars.
template <typename Program>
void SetColorModulation(Program& program, int colorGen, int alphaGen)
{
    const bool vertexColor = colorGen == CGEN_VERTEX || colorGen == CGEN_ONE_MINUS_VERTEX;
    const bool vertexAlpha = alphaGen == AGEN_VERTEX || alphaGen == AGEN_ONE_MINUS_VERTEX;
    program.SetUniform_ColorModulate(vertexColor ? colorGen : CGEN_CONST, vertexAlpha ? alphaGen : AGEN_CONST);
    program.u_Color::SetValue(tess.svars.color);
}

// The image on the unit, and its handle in the sampler where textures are bindless.
inline void BindSampler(GLUniformSampler& sampler, int unit, image_t* image)
{
    const uint64_t handle = GL_BindToTMU(unit, image);
    if (GLimp_Config2().hasBindlessTexture)
        sampler.SetValueBindless(handle);
}

template <typename Program>
void SetReliefMapping(Program& program, const shaderStage_t& stage, const backEndSettings_t& settings, int heightUnit)
{
    const shader_t& shader = *tess.surfaceShader;
    program.u_ReliefDepthScale::SetValue(
        Tess_EvalExpression(stage.depthScaleExpression, settings.reliefDepthScale) * shader.dpDepthScale);
    program.u_ReliefOffsetBias::SetValue(shader.dpOffsetBias);
    if (!stage.heightMapInNormalMap)
        BindSampler(static_cast<u_HeightMap&>(program), heightUnit, stage.bundles[TB_HEIGHTMAP].images[0]);
}

// The pair the programs take: the range first, then the least exponent.
template <typename Program>
void SetSpecularExponent(Program& program, const shaderStage_t& stage, const backEndSettings_t& settings)
{
    const float least = Tess_EvalExpression(stage.specularExponentMinExpression, settings.specularExponentMin);
    const float most = Tess_EvalExpression(stage.specularExponentMaxExpression, settings.specularExponentMax);
    const float exponent[2] = {most - least, least};
    program.u_SpecularExponent::SetValue(exponent);
}

template <typename Program>
void SetNormalScale(Program& program, const shaderStage_t& stage)
{
    vec3_t normalScale;
    Tess_ComputeNormalScale(stage, normalScale);
    program.u_NormalScale::SetValue(normalScale);
}

} // namespace Renderer::detail
