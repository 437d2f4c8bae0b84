#include "engine/renderer/detail/RendererStartStandIns.h"

int R_DeformShaderIndex(const shaderDeform_t*, int numDeforms)
{
    return numDeforms;
}

void R_ImageList_f() { }

void R_ShaderList_f() { }
