/*
 * Turns the render state of a stage into values for two uniforms. An alpha-test field becomes one
 * signed threshold, and a pair of colour and alpha generators becomes four vertex colour factors.
 * Both paths end in the inherited SetValue, but the colour path also records on the program
 * whether the colour attribute is needed.
 */
#include "engine/renderer/program/GLUniforms.h"

#include "engine/core/string/Format.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLDebug.h"

namespace {

constexpr int kColorGenVertex = 5;
constexpr int kColorGenOneMinusVertex = 6;
constexpr int kAlphaGenVertex = 3;
constexpr int kAlphaGenOneMinusVertex = 4;
constexpr uint32_t kAttrColor = 1u << 3;

} // namespace

void u_AlphaThreshold::SetUniform_AlphaTest(uint32_t stateBits)
{
    const float entityAlpha = static_cast<float>(backEnd.currentEntityAlpha) * (1.0f / 255.0f);
    float threshold = 1.5f;
    switch (stateBits & GLS_ATEST_BITS) {
    case GLS_ATEST_GT_0:
        threshold = R_BackEndSettings().dpBlend ? 0.5f : 1.0f;
        break;
    case GLS_ATEST_LT_128:
        threshold = -1.5f;
        break;
    case GLS_ATEST_GE_128:
        threshold = 0.5f;
        break;
    case GLS_ATEST_LT_ENT:
        // An entity alpha of 255 gives -1 and 0 gives -2, so the less-than tests stay negative
        // while the greater-than ones are zero or above.
        threshold = entityAlpha - 2.0f;
        break;
    case GLS_ATEST_GT_ENT:
        threshold = 1.0f - entityAlpha;
        break;
    default:
        break;
    }
    SetValue(threshold);
}

void u_ColorModulate::SetUniform_ColorModulate(int colorGen, int alphaGen)
{
    if (GLSL_LogFileOn())
        GLimp_LogComment(Str::Format("--- u_ColorModulate::SetUniform_ColorModulate( program = %s, colorGen = %d, "
                                     "alphaGen = %d ) ---\n",
            shader->name, colorGen, alphaGen)
                .c_str());
    float rgb = 0.0f;
    if (colorGen == kColorGenVertex)
        rgb = 1.0f;
    else if (colorGen == kColorGenOneMinusVertex)
        rgb = -1.0f;
    float alpha = 0.0f;
    if (alphaGen == kAlphaGenVertex)
        alpha = 1.0f;
    else if (alphaGen == kAlphaGenOneMinusVertex)
        alpha = -1.0f;
    // One nonzero factor is enough: colorGen 6 with alphaGen 0 sends -1, -1, -1, 0 and sets the
    // bit, while two zeros clear what an earlier stage set.
    if (rgb != 0.0f || alpha != 0.0f)
        shader->vertexAttribsAdded |= kAttrColor;
    else
        shader->vertexAttribsAdded &= ~kAttrColor;
    const float value[4] = {rgb, rgb, rgb, alpha};
    SetValue(value);
}
