#pragma once

#include "engine/renderer/program/GLSLProgramClasses.h"

namespace Renderer::detail {

// The generic program bound with none of its vertex or texture-coordinate options, for the
// back end's own draws (debug primitives, test quads, the image grid) that take no stage.
inline GLShader_generic& BindPlainGenericProgram()
{
    GLShader_generic& program = *gl_genericShader;
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(false);
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(false);
    program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetMacro(false);
    program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetMacro(false);
    program.GLCompileMacro_USE_DEPTH_FADE::SetMacro(false);
    program.BindProgram(0);
    return program;
}

} // namespace Renderer::detail
