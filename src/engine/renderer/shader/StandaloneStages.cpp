/*
 * Turns a keyword outside a stage block, together with its image line, into a complete work stage.
 * ParseStandaloneStage finds the keyword in kStandalones and makes its checks; MakeStage then
 * claims the next slot and fills it from the row. The return value tells only whether the keyword
 * belongs here. What becomes of the shader goes through result, which is Continue unless the stage
 * limit is reached.
 */
#include "engine/renderer/shader/StandaloneStages.h"

#include <string>

#include "engine/renderer/image/ImageParameters.h"
#include "engine/renderer/shader/ShaderSettings.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/StageMaps.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

using namespace Renderer::detail;

// Which deprecation message a keyword gives; BumpMap's also names the keyword to use instead.
enum class Warning {
    None,
    Standard,
    BumpMap,
};

// stageType and mapKind are separate because "lightFalloffImage" makes an attenuation stage but
// loads its image as a colour map.
struct Standalone {
    const char* keyword;
    int stageType;
    uint32_t stateBits;
    int mapKind;
    Warning warning;
};

constexpr uint32_t kAdd = GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
// Source times destination, plus destination: a source of 0.5 over 0.4 gives 0.2 + 0.4 = 0.6, so
// the stage can brighten but not darken what is there.
constexpr uint32_t kReflectionBlend = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE;

constexpr Standalone kStandalones[] = {
    { "diffuseMap", ST_DIFFUSEMAP, GLS_DEPTHMASK_TRUE, ST_DIFFUSEMAP, Warning::Standard },
    { "normalMap", ST_NORMALMAP, GLS_DEPTHMASK_TRUE, ST_NORMALMAP, Warning::Standard },
    { "bumpMap", ST_NORMALMAP, GLS_DEPTHMASK_TRUE, ST_NORMALMAP, Warning::BumpMap },
    { "specularMap", ST_SPECULARMAP, GLS_DEPTHMASK_TRUE, ST_SPECULARMAP, Warning::Standard },
    { "glowMap", ST_GLOWMAP, kAdd, ST_GLOWMAP, Warning::Standard },
    { "reflectionMap", ST_REFLECTIONMAP, GLS_DEPTHMASK_TRUE, ST_REFLECTIONMAP, Warning::Standard },
    { "reflectionMapBlended", ST_REFLECTIONMAP, kReflectionBlend, ST_REFLECTIONMAP, Warning::Standard },
    { "dpreflectcube", ST_REFLECTIONMAP, kReflectionBlend, ST_REFLECTIONMAP, Warning::None },
    { "lightFalloffImage", ST_ATTENUATIONMAP_XZ, GLS_DEPTHMASK_TRUE, ST_COLORMAP, Warning::None },
};

void MakeStage(const Standalone& entry, const char** text)
{
    WorkShader& work = R_WorkShader();
    // There is no bounds check here: the caller must have made sure of a free slot. The slot
    // counts from this point on.
    shaderStage_t& stage = work.stages[work.numStages++];
    if (entry.warning == Warning::Standard)
        ShaderLogger().Warn("deprecated Morvec4 standalone stage '%s' in shader '%s', better move this line and pack "
                            "related textures within one single curly bracket stage pair",
            entry.keyword, work.shader.name);
    else if (entry.warning == Warning::BumpMap)
        ShaderLogger().Warn("deprecated Morvec4 standalone stage '%s' in shader '%s', better use 'normalMap' keyword "
                            "and move this line and pack related textures within one single curly bracket stage pair",
            entry.keyword, work.shader.name);

    stage.enabled = true;
    stage.stageType = entry.stageType;
    stage.rgbGen = CGEN_IDENTITY;
    stage.glStateBits = entry.stateBits;
    // Chosen by stage type, so "bumpMap" gets the same defaults as "normalMap".
    if (entry.stageType == ST_NORMALMAP)
        R_NormalMapDefaults(&stage);
    if (entry.stageType == ST_REFLECTIONMAP)
        stage.cubeMaps = true;
    // The cube flag and the wrap mode are set before LoadMap, which is handed the stage.
    if (entry.stageType == ST_REFLECTIONMAP || entry.stageType == ST_ATTENUATIONMAP_XZ) {
        stage.wrapGiven = true;
        stage.imageWrap.s = stage.imageWrap.t = WRAP_EDGE_CLAMP;
    }
    std::string name;
    // A line without a name skips the load but keeps the stage, and the result of the load is
    // ignored; the slot is not given back in either case.
    if (ParseMapLine(text, &name))
        (void)LoadMap(&stage, name.c_str(), entry.mapKind, TB_COLORMAP);
}

} // namespace

bool ParseStandaloneStage(const char* keyword, const char** text, KeywordResult* result)
{
    *result = KeywordResult::Continue;
    for (const Standalone& entry : kStandalones) {
        if (!Is(keyword, entry.keyword))
            continue;
        WorkShader& work = R_WorkShader();
        if (Is(keyword, "dpreflectcube") && !r_dpMaterial.Get()) {
            // Unlike the other disabled keywords, the rest of the line is read on as keywords.
            ShaderLogger().Warn("disabled DarkPlaces shader parameter '%s' in '%s'", keyword, work.shader.name);
            return true;
        }
        // The limit of stage blocks holds here too: the work record has no room beyond it.
        if (work.numStages > kMaxShaderStages - 2) {
            ShaderLogger().Warn("too many stages in shader %s", work.shader.name);
            *result = KeywordResult::MakeDefault;
            return true;
        }
        MakeStage(entry, text);
        return true;
    }
    return false;
}
