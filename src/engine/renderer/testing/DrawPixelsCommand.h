#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/renderer/frame/RenderCommands.h"

namespace Renderer::Test {

// RGB bytes of a width × height picture, bottom row first as GL reads it back: red follows
// the column, green the row and blue both, so a flip, a shift or swapped channels shows.
inline std::vector<uint8_t> Pattern(int width, int height)
{
    std::vector<uint8_t> pixels;
    pixels.reserve(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x * 3), uint8_t(y * 5 + 1), uint8_t(0x40 + ((x + y) & 0x7f))});
    }
    return pixels;
}

inline std::vector<uint8_t> Noise(int width, int height)
{
    std::mt19937 random(11);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    for (uint8_t& value : pixels)
        value = uint8_t(random());
    return pixels;
}

// A command that copies RGB pixels into the bottom-left corner of the back buffer when the
// back end reaches it (through a texture and a framebuffer blit: the core profile has no
// glDrawPixels), so that what the frame holds is known. The pixels must stay alive until the
// list has run.
class DrawPixelsCommand final : public RenderCommand {
public:
    DrawPixelsCommand(const std::vector<uint8_t>& pixels, int width, int height)
        : pixels(pixels)
        , width(width)
        , height(height)
    {
    }

    [[nodiscard]] const RenderCommand* ExecuteSelf() const override
    {
        GLuint texture = 0;
        GLuint framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        return this + 1;
    }

    const std::vector<uint8_t>& pixels;
    int width;
    int height;
};

// A command that runs a function on the thread executing the list, with its GL context.
class RunOnBackEndCommand final : public RenderCommand {
public:
    explicit RunOnBackEndCommand(std::function<void()>* function)
        : function(function)
    {
    }
    [[nodiscard]] const RenderCommand* ExecuteSelf() const override
    {
        (*function)();
        return this + 1;
    }
    std::function<void()>* function;
};

} // namespace Renderer::Test
