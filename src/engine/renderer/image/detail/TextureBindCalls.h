#pragma once

#include <GL/glew.h>

// The binding call of texture binding that a test must count: glBindTexture is GL 1.1, which
// GLEW exports as a plain function with no pointer to swap.
namespace Renderer::detail {

struct TextureBindCalls {
    void (*bindTexture)(GLenum target, GLuint texture) = glBindTexture;
};

// The calls in use; tests replace entries and restore them with a default TextureBindCalls.
TextureBindCalls& BindCalls();

} // namespace Renderer::detail
