/*
 * Checks one parsed stage against a table of rules, and disables it or gives it a default image
 * when it breaks them. The table is built at compile time with one slot per stage type.
 * R_ValidateStage looks up the type, then tests whether it is known, allowed and in need of an
 * image, in that order, and the first test that decides ends the check. Only the first image of
 * bundle 0 counts.
 */
#include "engine/renderer/shader/StageValidation.h"

#include <array>

#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

// The rows below fill these members by position, so their order matters. A default rule has known
// false and a null name, so the name must not be printed for an unknown type.
struct StageRule {
    bool known = false;
    bool allowed = false;
    bool needsImage = false;
    bool defaultFallback = false;
    const char* name = nullptr;
};

// Rests on ST_ATTENUATIONMAP_XZ having the highest value: a type numbered above it would be out of
// range and treated as unknown.
constexpr int kStageTypes = ST_ATTENUATIONMAP_XZ + 1;

// Indexed by stage type; types without a row are unknown here.
constexpr auto kRules = [] {
    struct Row {
        int type;
        StageRule rule;
    };
    constexpr Row rows[] = {
        { ST_COLORMAP, { true, true, true, true, "color map" } },
        { ST_GLOWMAP, { true, true, true, false, "glowMap" } },
        { ST_DIFFUSEMAP, { true, true, true, true, "diffuseMap" } },
        { ST_NORMALMAP, { true, true, true, false, "normalMap" } },
        { ST_HEIGHTMAP, { true, true, true, false, "heightMap" } },
        { ST_PHYSICALMAP, { true, false, false, false, "physicalMap" } },
        { ST_SPECULARMAP, { true, true, true, false, "specularMap" } },
        { ST_HEATHAZEMAP, { true, true, true, false, "heatHazeMap" } },
        { ST_LIQUIDMAP, { true, true, true, false, "liquidMap" } },
        { ST_LIGHTMAP, { true, true, false, false, "light map" } },
        { ST_STYLELIGHTMAP, { true, true, false, false, "style light map" } },
        { ST_STYLECOLORMAP, { true, true, true, false, "style color map" } },
        { ST_COLLAPSE_COLORMAP, { true, true, true, true, "collapsed color map" } },
        { ST_COLLAPSE_DIFFUSEMAP, { true, true, true, true, "collapsed diffuseMap" } },
        { ST_ATTENUATIONMAP_XY, { true, true, true, false, "attenuationMapXY" } },
        { ST_ATTENUATIONMAP_XZ, { true, true, true, false, "attenuationMapZ" } },
    };
    // Slots start as unknown rules and the rows overwrite their own, so the order of the rows is
    // free. As this runs at compile time, a row whose type lies outside the array does not build.
    std::array<StageRule, kStageTypes> rules {};
    for (const Row& row : rows)
        rules[row.type] = row.rule;
    return rules;
}();

} // namespace

void R_ValidateStage(shaderStage_t* stage)
{
    const char* shaderName = R_WorkShader().shader.name;
    const Log::Logger& logger = Renderer::detail::ShaderLogger();
    // Tested before the table is indexed; a negative or too large type gets the default rule.
    const bool inRange = stage->stageType >= 0 && stage->stageType < kStageTypes;
    const StageRule rule = inRange ? kRules[stage->stageType] : StageRule {};
    const bool hasImage = stage->bundles[0].images[0] != nullptr;
    // An unknown type that has an image passes without a warning.
    if (!rule.known) {
        if (!hasImage) {
            logger.Warn("Shader %s has an undocumented type %d stage with no image (ignored)", shaderName,
                stage->stageType);
            stage->enabled = false;
        }
        return;
    }
    if (!rule.allowed) {
        logger.Warn("Shader %s has unexpected standalone %s stage (ignored)", shaderName, rule.name);
        stage->enabled = false;
        return;
    }
    // Light maps and style light maps leave here even without an image of their own.
    if (!rule.needsImage || hasImage)
        return;
    // With the default image in place the stage stays enabled.
    if (rule.defaultFallback) {
        logger.Warn("Shader %s has a %s stage with no image (using default as a fallback)", shaderName, rule.name);
        stage->bundles[0].images[0] = builtinImages.defaultImage;
        return;
    }
    logger.Warn("Shader %s has a %s stage with no image (ignored)", shaderName, rule.name);
    stage->enabled = false;
}
