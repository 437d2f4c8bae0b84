/*
 * Turns a material's vertex deforms into a single line of DSTEP macros and maps each distinct line
 * to one deform vertex shader. GLSL_GetDeformShaderIndex builds the text, looks it up in the
 * shader manager, and on a miss gets a shader from the null back end or compiles one with the line
 * placed ahead of the deform source. The text itself is the key, so materials whose deforms print
 * alike share a shader.
 */
#include "engine/renderer/program/GLSLDeformShaders.h"

#include <GL/glew.h>

#include <array>

#include "engine/core/string/Format.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/shader/Shader.h"

namespace {

// By wave function: 0 none, 1 sin, 2 square, 3 triangle, 4 sawtooth, 5 inverse sawtooth,
// 6 noise.
constexpr std::array<const char*, 7> kWaveSteps = {
    "DSTEP_NONE", "DSTEP_SIN", "DSTEP_SQUARE", "DSTEP_TRIANGLE", "DSTEP_SAWTOOTH", "DSTEP_INV_SAWTOOTH", "DSTEP_NOISE"};

// An out-of-range function such as -1 or 7 gives DSTEP_NONE. The sign is tested before the cast to
// size_t, which would turn -1 into a huge index.
const char* WaveStep(int function)
{
    return function >= 0 && function < static_cast<int>(kWaveSteps.size()) ? kWaveSteps[static_cast<size_t>(function)]
                                                                           : kWaveSteps[0];
}

// Appends only, and ends each step with a space so that several deforms join into one macro line.
// %f keeps six decimals, so 0.25 and 0.2500001 print the same and lead to the same shader.
void AppendSteps(std::string& text, const shaderDeform_t& deform)
{
    const shaderWave_t& wave = deform.wave;
    switch (deform.deformType) {
    case DEFORM_WAVE:
        text += "DSTEP_LOAD_POS(1.0, 1.0, 1.0) ";
        text += Str::Format("%s(%f, %f, %f) ", WaveStep(wave.shape), wave.phase, deform.waveSpread, wave.frequency);
        text += "DSTEP_LOAD_NORM(1.0, 1.0, 1.0) ";
        text += Str::Format("DSTEP_MODIFY_POS(%f, %f, 1.0) ", wave.base, wave.amplitude);
        return;
    case DEFORM_NORMALS:
        text += "DSTEP_LOAD_POS(1.0, 1.0, 1.0) ";
        text += Str::Format("DSTEP_NOISE(0.0, 0.0, %f) ", wave.frequency);
        text += Str::Format("DSTEP_MODIFY_NORM(0.0, %f, 1.0) ", wave.amplitude * 0.98f);
        return;
    case DEFORM_BULGE:
        text += "DSTEP_LOAD_TC(1.0, 0.0, 0.0) ";
        // The speed is scaled by a thousandth: 1500 prints as 1.500000.
        text += Str::Format("DSTEP_SIN(0.0, %f, %f) ", deform.bulgeWidth, deform.bulgeSpeed * 0.001f);
        text += "DSTEP_LOAD_NORM(1.0, 1.0, 1.0) ";
        text += Str::Format("DSTEP_MODIFY_POS(0.0, %f, 1.0) ", deform.bulgeHeight);
        return;
    case DEFORM_MOVE:
        text += Str::Format("%s(%f, 0.0, %f) ", WaveStep(wave.shape), wave.phase, wave.frequency);
        text += Str::Format(
            "DSTEP_LOAD_VEC(%f, %f, %f) ", deform.moveDirection[0], deform.moveDirection[1], deform.moveDirection[2]);
        text += Str::Format("DSTEP_MODIFY_POS(%f, %f, 1.0) ", wave.base, wave.amplitude);
        return;
    case DEFORM_ROTGROW:
        text += "DSTEP_LOAD_POS(1.0, 1.0, 1.0) ";
        text += Str::Format(
            "DSTEP_ROTGROW(%f, %f, %f) ", deform.moveDirection[0], deform.moveDirection[1], deform.moveDirection[2]);
        text += "DSTEP_LOAD_COLOR(1.0, 1.0, 1.0) ";
        text += "DSTEP_MODIFY_COLOR(-1.0, 1.0, 0.0) ";
        return;
    default:
        // Autosprite and the other deforms are done on the CPU.
        return;
    }
}

} // namespace

std::string GLSL_DeformStepsText(const shaderDeform_t* deforms, int numDeforms)
{
    std::string text;
    text.reserve(256);
    // The prefix is written even when nothing follows, so an empty list and a list of deforms left
    // to the CPU give the same text and share a shader.
    text = "#define DEFORM_STEPS ";
    for (int i = 0; i < numDeforms; ++i)
        AppendSteps(text, deforms[i]);
    return text;
}

int GLSL_GetDeformShaderIndex(const shaderDeform_t* deforms, int numDeforms)
{
    GLShaderManager& manager = GLSL_ShaderManager();
    std::string steps = GLSL_DeformStepsText(deforms, numDeforms);
    auto found = manager.deformShaderLookup.find(steps);
    if (found != manager.deformShaderLookup.end())
        return found->second - 1;

    // Nothing is recorded until a shader exists. An exception from loading or compiling leaves
    // both tables as they were, which is why a later request can try again.
    uint32_t shader = 0;
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd()) {
        shader = null->DeformShader(steps);
    } else {
        // "#line 0" numbers the deform source from its own first line in compile logs.
        std::string source = steps + "\n" + "#line 0\n" + GLSL_LoadShaderText("deformVertexes_vp.glsl");
        const GLSLHeaderPieces& h = GLSL_Headers();
        shader = manager.CompileShader(
            "deformVertexes", source, GL_VERTEX_SHADER, {&h.GLVersionDeclaration, &h.GLVertexHeader});
    }
    manager.deformShaders.push_back(shader);
    // The lookup stores the size after the push, one more than the position: the first shader is
    // stored as 1 and returned as 0, both here and on a later hit.
    int index = static_cast<int>(manager.deformShaders.size());
    manager.deformShaderLookup.emplace(std::move(steps), index);
    return index - 1;
}
