/*
 * Turns the image names of a shader stage into images in its bundles. A map line is joined into
 * one string, which is then resolved to a built-in image, to the lightmap stage type or to a file
 * loaded with settings merged from stage and shader. Companion maps found by suffix go through the
 * same loading and turn the stage into a collapsed one. Stage settings have to be in place before
 * the load, because they are read at that moment.
 */
#include "engine/renderer/shader/StageMaps.h"

#include <cstring>
#include <string_view>

#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/CubeImage.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageLoad.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/shader/ShaderSettings.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/StageFeatures.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

using namespace Renderer::detail;

// The built-in image an alias names, or null.
image_t* BuiltinAlias(std::string_view word)
{
    // A pointer to member lets the table be constant although the images themselves are only known
    // at run time.
    struct Alias {
        const char* names[4];
        image_t* BuiltinImages::*image;
    };
    static constexpr Alias kAliases[] = {
        { { "$whiteimage", "$white", "_white", "*white" }, &BuiltinImages::whiteImage },
        { { "$blackimage", "$black", "_black", "*black" }, &BuiltinImages::blackImage },
        { { "$flatimage", "$flat", "_flat", "*flat" }, &BuiltinImages::flatImage },
    };
    for (const Alias& alias : kAliases) {
        for (const char* name : alias.names) {
            // The word is not null-terminated at its end, so the lengths are compared first. This
            // also keeps "$white" from matching the start of "$whiteimage".
            if (word.size() == std::strlen(name) && !Zk_stricmpn(word.data(), name, static_cast<int>(word.size())))
                return builtinImages.*alias.image;
        }
    }
    return nullptr;
}

} // namespace

bool ParseMapLine(const char** text, std::string* line)
{
    line->clear();
    // Built as a string: a line of any length stays whole, and the image lookup cuts the
    // name it reads.
    for (const char* token = Arg(text); token[0]; token = Arg(text)) {
        if (!line->empty())
            *line += ' ';
        *line += token;
    }
    if (!line->empty())
        return true;
    ShaderLogger().Warn("'map' missing parameter in shader '%s'", R_WorkShader().shader.name);
    return false;
}

// True means that the script can go on, not that an image was set: a disabled kind and "$lightmap"
// both succeed and leave the slot untouched.
bool LoadMap(shaderStage_t* stage, const char* name, int kind, int bundle)
{
    const shader_t& shader = R_WorkShader().shader;
    if (!name || !name[0]) {
        ShaderLogger().Warn("NULL parameter for LoadMap in shader '%s'", shader.name);
        return false;
    }
    if (!MapKindEnabled(kind))
        return true;
    // A reference to the slot, so a failed file lookup leaves null in it.
    image_t*& image = stage->bundles[bundle].images[0];
    // Aliases are matched against the first word only, while the file lookup below gets the whole
    // line.
    const std::string_view firstWord(name, std::strcspn(name, " "));
    if (image_t* builtin = BuiltinAlias(firstWord)) {
        image = builtin;
        return true;
    }
    if (firstWord.size() == 9 && !Zk_stricmpn(name, "$lightmap", 9)) {
        stage->stageType = ST_LIGHTMAP;
        return true;
    }
    if (stage->tcGenLightmap && !LightStylesOn()) {
        image = builtinImages.blackImage;
        return true;
    }

    imageParameters_t parameters;
    if (stage->noPicMip || shader.noPicMip || stage->highQuality || stage->forceHighQuality)
        parameters.bits |= IMAGE_NO_PICMIP;
    if (stage->fitScreen || shader.fitScreen)
        parameters.bits |= IMAGE_FIT_SCREEN;
    if (kind == ST_NORMALMAP || kind == ST_HEATHAZEMAP || kind == ST_LIQUIDMAP)
        parameters.bits |= IMAGE_NORMAL_MAP;
    // Reads the state bits as they are now, so an alpha test counts only if it was set before this
    // load.
    if (stage->glStateBits & GLS_ATEST_BITS)
        parameters.bits |= IMAGE_ALPHA_TESTED;
    // The flag decides and not the value, so a stage can ask for the default filter and still
    // override its shader.
    parameters.filterType = stage->filterGiven ? stage->imageFilter : shader.imageFilter;
    parameters.wrapType = stage->wrapGiven ? wrapType_t { stage->imageWrap.s, stage->imageWrap.t }
                                           : wrapType_t { shader.imageWrap.s, shader.imageWrap.t };
    parameters.minDimension = shader.imageMinDimension;
    parameters.maxDimension = shader.imageMaxDimension;
    image = stage->cubeMaps ? R_FindCubeImage(name, parameters) : R_FindImageFile(name, parameters);
    if (image)
        return true;
    ShaderLogger().Warn(stage->cubeMaps ? "R_FindCubeImage could not find image '%s' in shader '%s'"
                                        : "R_FindImageFile could not find image '%s' in shader '%s'",
        name, shader.name);
    return false;
}

void R_FindExtraMaps(shaderStage_t* stage, const char* imageName)
{
    // Names starting with these characters include the built-in aliases. The search also matches
    // the terminating null, so an empty name returns here too.
    if (!r_dpMaterial.Get() || std::strchr("$*_", imageName[0]))
        return;
    ShaderLogger().Debug("looking for DarkPlaces extra maps for color map: '%s'", imageName);
    std::string base = imageName;
    const size_t slash = base.rfind('/');
    const size_t dot = base.rfind('.');
    // A dot counts only after the last slash: "textures/wall.tga" becomes "textures/wall", but
    // "pack.v2/wall" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.resize(dot);

    struct ExtraMap {
        const char* suffix;
        const char* description;
        int kind;
        int bundle;
    };
    // The order matters for the last two, which share a bundle: if both files exist, the "_luma"
    // map is loaded later and replaces "_glow".
    static constexpr ExtraMap kExtraMaps[] = {
        { "_norm", "DarkPlaces normal map", ST_NORMALMAP, TB_NORMALMAP },
        { "_bump", "DarkPlaces height map", ST_HEIGHTMAP, TB_HEIGHTMAP },
        { "_gloss", "DarkPlaces specular map", ST_SPECULARMAP, TB_MATERIALMAP },
        { "_glow", "DarkPlaces glow map", ST_GLOWMAP, TB_GLOWMAP },
        { "_luma", "Tenebrae glow map", ST_GLOWMAP, TB_GLOWMAP },
    };
    bool found = false;
    for (const ExtraMap& extra : kExtraMaps) {
        const std::string name = base + extra.suffix;
        const char* prefix = "";
        // Testing for the file first avoids a load warning for each companion that does not exist.
        if (R_FindImageFormat(name.c_str(), &prefix) < 0)
            continue;
        ShaderLogger().Debug("found extra %s '%s'", extra.description, name.c_str());
        found = true;
        if (extra.kind == ST_NORMALMAP)
            R_DefaultNormalFormat(stage, 1, 1, 1);
        (void)LoadMap(stage, name.c_str(), extra.kind, extra.bundle);
        // The slot can be null even after a successful load, as a disabled map kind is skipped
        // without an image.
        const image_t* normal = stage->bundles[TB_NORMALMAP].images[0];
        if (extra.kind == ST_NORMALMAP && normal && (normal->bits & IMAGE_NORMAL_MAP) && (normal->bits & IMAGE_HAS_ALPHA)) {
            ShaderLogger().Debug("Found heightmap embedded in normalmap '%s'", name.c_str());
            stage->heightMapInNormalMap = true;
        }
    }
    if (!found)
        return;
    // Reached only when a companion file exists. The new type and the nonzero collapse kind both
    // make the stage count as a colour stage in the blend's depth rule.
    stage->stageType = ST_COLLAPSE_COLORMAP;
    stage->collapseKind = 2;
    stage->extraMapsFound = true;
}

void R_DefaultNormalFormat(shaderStage_t* stage, int8_t x, int8_t y, int8_t z)
{
    int8_t* format = stage->normalFormat;
    // All zeros means not set. One nonzero component keeps the whole format, so the first caller
    // wins: after (1, 1, 1) a later default of (1, -1, 1) changes nothing.
    if (format[0] || format[1] || format[2])
        return;
    format[0] = x;
    format[1] = y;
    format[2] = z;
}

void R_NormalMapDefaults(shaderStage_t* stage)
{
    if (SettingOn("r_highQualityNormalMapping", 0.0f)) {
        stage->noPicMip = true;
        // Without this flag the load would ignore the stage's filter and use the shader's. These
        // settings must therefore precede the loading of the normal map.
        stage->filterGiven = true;
        stage->imageFilter = FILTER_LINEAR;
    }
    R_DefaultNormalFormat(stage, 1, -1, 1);
}
