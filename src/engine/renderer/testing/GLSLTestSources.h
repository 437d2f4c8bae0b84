#pragma once

#include <string>

#include "engine/renderer/shader/Shader.h"

namespace Renderer::Test {

// The text with every line feed made a CR LF pair, as an editor on another system saves it.
inline std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A sine wave deform; deforms of different frequencies have different deform shaders.
inline shaderDeform_t WaveDeform(float frequency)
{
    shaderDeform_t deform;
    deform.deformType = DEFORM_WAVE;
    deform.wave.shape = 1;
    deform.wave.frequency = frequency;
    return deform;
}

} // namespace Renderer::Test
