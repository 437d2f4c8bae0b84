/*
 * Reads the parameters of a blend line in a shader script and records them in the stage's parse
 * state. The first word is tried as a short form, then as an old map-kind word that changes the
 * stage type, and last as the source half of a factor pair. Once both factors are known, the depth
 * rule may clear the depth mask. The stage's own state bits are not written here.
 */
#include <string>

#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/StageMaps.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/StageParseState.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

using namespace Renderer::detail;

// The two tables differ: a source may use the destination colour or the saturate factor, a
// destination the source colour. GL_SRC_COLOR as a source is therefore unknown and becomes GL_ONE.
constexpr NamedValue kSourceFactors[] = { { "GL_ONE", GLS_SRCBLEND_ONE }, { "GL_ZERO", GLS_SRCBLEND_ZERO },
    { "GL_DST_COLOR", GLS_SRCBLEND_DST_COLOR }, { "GL_ONE_MINUS_DST_COLOR", GLS_SRCBLEND_ONE_MINUS_DST_COLOR },
    { "GL_SRC_ALPHA", GLS_SRCBLEND_SRC_ALPHA }, { "GL_ONE_MINUS_SRC_ALPHA", GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA },
    { "GL_DST_ALPHA", GLS_SRCBLEND_DST_ALPHA }, { "GL_ONE_MINUS_DST_ALPHA", GLS_SRCBLEND_ONE_MINUS_DST_ALPHA },
    { "GL_SRC_ALPHA_SATURATE", GLS_SRCBLEND_ALPHA_SATURATE } };

constexpr NamedValue kDestinationFactors[] = { { "GL_ONE", GLS_DSTBLEND_ONE }, { "GL_ZERO", GLS_DSTBLEND_ZERO },
    { "GL_SRC_ALPHA", GLS_DSTBLEND_SRC_ALPHA }, { "GL_ONE_MINUS_SRC_ALPHA", GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA },
    { "GL_DST_ALPHA", GLS_DSTBLEND_DST_ALPHA }, { "GL_ONE_MINUS_DST_ALPHA", GLS_DSTBLEND_ONE_MINUS_DST_ALPHA },
    { "GL_SRC_COLOR", GLS_DSTBLEND_SRC_COLOR }, { "GL_ONE_MINUS_SRC_COLOR", GLS_DSTBLEND_ONE_MINUS_SRC_COLOR } };

// The array size is deduced, so the search gets the whole table. The caller passes its own GL_ONE
// bits, as source and destination encode that factor separately.
template <size_t N>
uint32_t FactorBits(const char* name, const NamedValue (&factors)[N], uint32_t one)
{
    uint32_t bits = 0;
    if (FindNamed(name, factors, &bits))
        return bits;
    ShaderLogger().Warn("unknown blend mode '%s' in shader '%s', substituting GL_ONE", name, R_WorkShader().shader.name);
    return one;
}

// A blend over a colour stage hides what lies behind unless it is (one, zero), so such a
// stage stops writing depth, unless "depthwrite" asked for it.
void ApplyDepthWriteRule(const shaderStage_t& stage, StageParseState& state)
{
    if (state.explicitDepthWrite)
        return;
    const bool colour = stage.stageType == ST_COLORMAP || stage.stageType == ST_DIFFUSEMAP
        || stage.stageType == ST_COLLAPSE_COLORMAP || stage.stageType == ST_COLLAPSE_DIFFUSEMAP;
    // Only ever clears the mask. On a colour map "blend" clears it, while GL_ONE GL_ZERO leaves it
    // as it was, and a collapsed stage counts whatever its type.
    if ((colour || stage.collapseKind != 0)
        && !(state.srcBlend == GLS_SRCBLEND_ONE && state.dstBlend == GLS_DSTBLEND_ZERO))
        state.depthMask = 0;
}

} // namespace

void ParseBlendFunc(const char** text, shaderStage_t& stage, StageParseState& state)
{
    const char* shaderName = R_WorkShader().shader.name;
    const std::string first = Arg(text);
    if (first.empty()) {
        ShaderLogger().Warn("missing parm for blend in shader '%s'", shaderName);
        return;
    }
    struct ShortForm {
        const char* name;
        uint32_t src;
        uint32_t dst;
    };
    // "filter" and "modulate" both multiply the stage with what is behind it. "none" is (zero,
    // one), which keeps the background and drops the stage, so it also stops depth writes on a
    // colour stage.
    static constexpr ShortForm kShortForms[] = { { "add", GLS_SRCBLEND_ONE, GLS_DSTBLEND_ONE },
        { "filter", GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_ZERO }, { "modulate", GLS_SRCBLEND_DST_COLOR, GLS_DSTBLEND_ZERO },
        { "blend", GLS_SRCBLEND_SRC_ALPHA, GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA },
        { "none", GLS_SRCBLEND_ZERO, GLS_DSTBLEND_ONE } };
    for (const ShortForm& form : kShortForms) {
        if (!Is(first.c_str(), form.name))
            continue;
        state.srcBlend = form.src;
        state.dstBlend = form.dst;
        ApplyDepthWriteRule(stage, state);
        return;
    }

    struct MapKind {
        const char* name;
        int stageType;
    };
    static constexpr MapKind kMapKinds[] = { { "diffuseMap", ST_DIFFUSEMAP }, { "normalMap", ST_NORMALMAP },
        { "bumpMap", ST_NORMALMAP }, { "specularMap", ST_SPECULARMAP }, { "physicalMap", ST_PHYSICALMAP },
        { "glowMap", ST_GLOWMAP } };
    for (const MapKind& kind : kMapKinds) {
        if (!Is(first.c_str(), kind.name))
            continue;
        // Set before the depth rule below, which reads the stage type.
        stage.stageType = kind.stageType;
        // Fills the format only if none was given earlier.
        if (Is(first.c_str(), "normalMap"))
            R_DefaultNormalFormat(&stage, 1, -1, 1);
        if (Is(first.c_str(), "bumpMap"))
            ShaderLogger().Warn("deprecated Morvec4 blend parameter '%s' in shader '%s', better use 'normalMap' keyword "
                                "in place of 'map' keyword and pack related textures within the same stage",
                first.c_str(), shaderName);
        else
            ShaderLogger().Warn("deprecated Morvec4 blend parameter '%s' in shader '%s', better use it in place of "
                                "'map' keyword and pack related textures within the same stage",
                first.c_str(), shaderName);
        // Zero means no factor has been read yet. Without this test a plain diffuseMap would not
        // match (one, zero) and would lose its depth writes.
        if (state.srcBlend && state.dstBlend)
            ApplyDepthWriteRule(stage, state);
        return;
    }

    // Any word not matched above ends up here, so a misspelt short form is reported as an unknown
    // blend mode.
    state.srcBlend = FactorBits(first.c_str(), kSourceFactors, GLS_SRCBLEND_ONE);
    const char* second = Arg(text);
    // A comma standing as a word of its own is skipped, so "GL_ONE , GL_ZERO" reads like "GL_ONE
    // GL_ZERO".
    if (!std::strcmp(second, ","))
        second = Arg(text);
    if (!second[0]) {
        ShaderLogger().Warn("missing parm for blend in shader '%s'", shaderName);
        return;
    }
    state.dstBlend = FactorBits(second, kDestinationFactors, GLS_DSTBLEND_ONE);
    ApplyDepthWriteRule(stage, state);
}
