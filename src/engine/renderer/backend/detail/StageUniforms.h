#pragma once

#include <cstdint>

#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLUniform.h"
#include "engine/renderer/records/RendererGlobals.h"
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

} // namespace Renderer::detail
