/*
 * Answers a deform shader lookup with the deform count it is given.
 */
#include "engine/renderer/detail/RendererStartStandIns.h"

int R_DeformShaderIndex(const shaderDeform_t*, int numDeforms)
{
    return numDeforms;
}
