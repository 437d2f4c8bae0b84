#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>

namespace Renderer::Test {

// The window's pixel (GL window coordinates, y up) after the last frame: the back buffer of the
// test command's display keeps what was drawn across the swap.
inline std::array<int, 3> WindowPixel(int x, int y)
{
    uint8_t rgba[4] {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

} // namespace Renderer::Test
