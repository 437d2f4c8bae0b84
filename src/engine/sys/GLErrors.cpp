/*
 * Drains the pending GL errors into the log, one warning per code, with the caller's file and line
 * and a readable name where the code has one.
 */
#include "engine/sys/GLErrors.h"

#include <GL/glew.h>

#include <string>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/sys/detail/GLCalls.h"

namespace {

std::string ErrorName(GLenum code)
{
    switch (code) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_TABLE_TOO_LARGE:
        return "GL_TABLE_TOO_LARGE";
    default:
        // A code without a case keeps its number, such as 0x507, so the result has to be a built
        // string.
        return Str::Format("0x%X", code);
    }
}

} // namespace

void GL_CheckErrors(const char* file, int line)
{
    // Returning here leaves errors pending in GL, so a later check that is enabled reports them
    // under its own file and line.
    if (Cvar_VariableValue("r_checkGLErrors") <= 0.0f)
        return;
    const auto& gl = GLimp::detail::GL();
    for (GLenum code = gl.getError(); code != GL_NO_ERROR; code = gl.getError())
        Log::DefaultLogger().Warn("OpenGL error %s detected at %s:%d", ErrorName(code), file, line);
}
