/*
 * Turns the script text of one shader stage into a filled shaderStage_t, one keyword at a time.
 * ParseStage runs the loop and gives each keyword to a helper that takes its arguments from the
 * same text cursor. Helpers write either into the stage or into a StageParseState, which gathers
 * blend, depth, alpha-test and mask bits. The image of "map" or "lightmap" waits for the closing
 * brace, where CloseStage settles the stage type and state bits before loading it; the other map
 * keywords load at once. Some bad arguments only warn, while a false result gives up the whole
 * stage.
 */
#include "engine/renderer/shader/StageParse.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/renderer/image/CubeImage.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/shader/ExpressionParse.h"
#include "engine/renderer/shader/ParseVector.h"
#include "engine/renderer/shader/ShaderSettings.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/StageMaps.h"
#include "engine/renderer/shader/WrapKeywords.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/StageFeatures.h"
#include "engine/renderer/shader/detail/StageParseState.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/video/Cinematic.h"

namespace {

using namespace Renderer::detail;

const char* ShaderName()
{
    return R_WorkShader().shader.name;
}

// The message needs exactly one %s, which receives the name of the shader being parsed.
void Warn(const char* message)
{
    ShaderLogger().Warn(message, ShaderName());
}

// Lets a helper warn and return false in one statement. ParseStage passes that false on, so the
// stage is given up before CloseStage runs.
bool Fail(const char* message)
{
    Warn(message);
    return false;
}

// A byte of a constant colour: the value times 255, truncated. Values outside 0 … 1 are held
// to the byte's range (the plain conversion of such a float is undefined).
uint8_t ColorByte(float value)
{
    // Truncation, not rounding: 0.5 gives 127.5 and so 127, 0.999 gives 254.7 and so 254, and 2 is
    // held at 255.
    return static_cast<uint8_t>(std::clamp(value * 255.0f, 0.0f, 255.0f));
}

// The keywords that load an image of their own refuse collapsed lighting stages, but go on.
void WarnIfCollapsed(const shaderStage_t& stage, const char* keyword)
{
    if (stage.collapseKind != 0)
        ShaderLogger().Warn("keyword '%s' cannot be used in collapsed shader '%s'", keyword, ShaderName());
}

// The image parameters "clampmap" and "cubeMap" share.
imageParameters_t ClampParameters(const shaderStage_t& stage, int wrap)
{
    // The stage and the shader are both asked: picmip is off and screen fitting on when either
    // wants it, while a filter given in the stage replaces the shader's. Because the image loads
    // at once, stage keywords such as "nearest" count here only when they stand before the map
    // keyword.
    const shader_t& shader = R_WorkShader().shader;
    imageParameters_t parameters;
    parameters.bits = (stage.noPicMip ? true : shader.noPicMip) ? IMAGE_NO_PICMIP : 0;
    if (stage.fitScreen || shader.fitScreen)
        parameters.bits |= IMAGE_FIT_SCREEN;
    parameters.filterType = stage.filterGiven ? stage.imageFilter : shader.imageFilter;
    parameters.wrapType = { wrap, wrap };
    parameters.minDimension = shader.imageMinDimension;
    parameters.maxDimension = shader.imageMaxDimension;
    return parameters;
}

// Reads the name of a lighting-stage map and loads it at once; a missing or unknown map only
// warns.
void LoadLightingMap(const char** text, shaderStage_t& stage, int kind, int bundle)
{
    // Marks the stage as a collapsed lighting stage. A kind of 2 or more, set by a specular or
    // physical map, says more than 1 and must not be lowered.
    if (stage.collapseKind == 0)
        stage.collapseKind = 1;
    std::string name;
    if (ParseMapLine(text, &name))
        (void)LoadMap(&stage, name.c_str(), kind, bundle);
}

// The defaults come before the load so that the image options are in place when the image is made.
// They set signs only where none were given, so an earlier "normalFormat" is kept, and a later one
// overwrites them. The height flag is only ever raised here: "normalMap" does not clear what
// "normalHeightMap" set.
void ParseNormalMapKeyword(const char** text, shaderStage_t& stage, bool heightInAlpha)
{
    R_NormalMapDefaults(&stage);
    if (heightInAlpha)
        stage.heightMapInNormalMap = true;
    LoadLightingMap(text, stage, ST_NORMALMAP, TB_NORMALMAP);
}

// "clampmap" (a plain image, clamped) and "cubeMap" (a cube map, edge-clamped): the name and
// an image loaded at once; false when either is missing.
bool ParseClampedMap(const char** text, shaderStage_t& stage, bool cube)
{
    const char* keyword = cube ? "cubeMap" : "clampmap";
    WarnIfCollapsed(stage, keyword);
    const std::string name = Arg(text);
    if (name.empty()) {
        ShaderLogger().Warn("missing parameter for '%s' keyword in shader '%s'", keyword, ShaderName());
        return false;
    }
    imageParameters_t parameters = ClampParameters(stage, cube ? WRAP_EDGE_CLAMP : WRAP_CLAMP);
    // A reference into the bundle, so a failed lookup leaves null in the stage's first image slot
    // as well.
    image_t*& image = stage.bundles[0].images[0];
    image = cube ? R_FindCubeImage(name.c_str(), parameters) : R_FindImageFile(name.c_str(), parameters);
    if (image)
        return true;
    ShaderLogger().Warn(cube ? "R_FindCubeImage could not find '%s' in shader '%s'"
                             : "R_FindImageFile could not find '%s' in shader '%s'",
        name.c_str(), ShaderName());
    return false;
}

// The first argument is the frame rate, and the other words on the line are image names. Frames
// are added behind those already in the bundle, since frameCount is not reset here. One missing
// image gives up the stage; a rate without names succeeds and adds nothing.
bool ParseAnimMap(const char** text, shaderStage_t& stage)
{
    WarnIfCollapsed(stage, "animMap");
    const char* rate = Arg(text);
    if (!rate[0])
        return Fail("missing parameter for 'animMap' keyword in shader '%s'");
    stageBundle_t& bundle = stage.bundles[0];
    bundle.framesPerSecond = ToFloat(rate);
    const shader_t& shader = R_WorkShader().shader;
    for (const char* token = Arg(text); token[0]; token = Arg(text)) {
        // Names past the limit are still read, or the loop in ParseStage would take them for
        // keywords. They are not looked up, so a missing image among them does no harm.
        if (bundle.frameCount >= kMaxBundleImages)
            continue;
        const std::string name = token;
        // Only the shader's size limits are passed on; the filter, picmip and wrap settings of the
        // stage are not used for animation frames.
        imageParameters_t parameters;
        parameters.minDimension = shader.imageMinDimension;
        parameters.maxDimension = shader.imageMaxDimension;
        image_t* image = R_FindImageFile(name.c_str(), parameters);
        if (!image) {
            ShaderLogger().Warn("R_FindImageFile could not find '%s' in shader '%s'", name.c_str(), ShaderName());
            return false;
        }
        bundle.images[bundle.frameCount++] = image;
    }
    return true;
}

bool ParseVideoMap(const char** text, shaderStage_t& stage)
{
    WarnIfCollapsed(stage, "videoMap");
    const char* name = Arg(text);
    if (!name[0])
        return Fail("missing parameter for 'videoMap' keyword in shader '%s'");
    stageBundle_t& bundle = stage.bundles[0];
    // The handle is stored even when negative, and showsVideo tells later code whether it can be
    // used. Opening a video never gives up the stage: past this point the result is true.
    bundle.videoHandle = CIN_OpenVideo(name);
    // A refused video leaves the stage without an image, like any stage whose map is missing.
    bundle.showsVideo = bundle.videoHandle >= 0;
    if (bundle.showsVideo)
        bundle.images[0] = CIN_VideoImage(bundle.videoHandle);
    return true;
}

// Writes the alpha-test bits into the parse state, where the last "alphaFunc" or "alphaTest" in
// the block wins. A missing name gives up the stage, an unknown one only warns.
bool ParseAlphaFunc(const char** text, StageParseState& state)
{
    // These values are numbers in one bit field, not flags of their own: the tests show 0x800000,
    // 0x1000000 and 0x1800000 for GT0, LT128 and GE128. They must therefore be assigned, since
    // or-ing GT0 with LT128 would read as GE128.
    static constexpr NamedValue kAlphaTests[] = { { "LT128", GLS_ATEST_LT_128 }, { "GE128", GLS_ATEST_GE_128 },
        { "LTENT", GLS_ATEST_LT_ENT }, { "GTENT", GLS_ATEST_GT_ENT } };
    const std::string name = Arg(text);
    if (name.empty())
        return Fail("missing parameter for 'alphaFunc' keyword in shader '%s'");
    const char* word = name.c_str();
    if (Is(word, "GT0")) {
        // "GT0" is kept out of the table because its meaning depends on r_dpBlend: on, it becomes
        // GE128 with a warning; off, it stays GT0 and warns only if r_dpMaterial is on. A known
        // name from the table needs no work in its branch, as FindNamed has stored the value
        // already.
        if (r_dpBlend.Get()) {
            Warn("alphaFunc 'GT0' will be replaced by 'GE128' in shader '%s' because r_dpBlend compatibility layer is "
                 "enabled");
            state.alphaTest = GLS_ATEST_GE_128;
        } else {
            if (r_dpMaterial.Get())
                Warn("alphaFunc 'GT0' will not be replaced by 'GE128' in shader '%s' because r_dpBlend compatibility "
                     "layer is disabled");
            state.alphaTest = GLS_ATEST_GT_0;
        }
    } else if (FindNamed(word, kAlphaTests, &state.alphaTest)) {
    } else {
        ShaderLogger().Warn("invalid alphaFunc name '%s' in shader '%s'", word, ShaderName());
        // An unknown name also removes an earlier test: "alphaFunc GE128" followed by "alphaFunc
        // EQ1" ends with no alpha test.
        state.alphaTest = 0;
    }
    return true;
}

// "lequal" is the absence of the equal bit, hence 0. Unlike "alphaFunc", an unknown name keeps
// what was set before.
bool ParseDepthFunc(const char** text, StageParseState& state)
{
    const char* name = Arg(text);
    if (!name[0])
        return Fail("missing parameter for 'depthfunc' keyword in shader '%s'");
    if (Is(name, "lequal"))
        state.depthFunc = 0;
    else if (Is(name, "equal"))
        state.depthFunc = GLS_DEPTHFUNC_EQUAL;
    else
        ShaderLogger().Warn("unknown depthfunc '%s' in shader '%s'", name, ShaderName());
    return true;
}

bool ParseDepthFade(const char** text, shaderStage_t& stage)
{
    const char* value = Arg(text);
    if (!value[0])
        return Fail("missing parameter for 'depthFade' keyword in shader '%s'");
    stage.depthFadeGiven = true;
    stage.depthFadeValue = ToFloat(value);
    // Zero and negative distances are replaced by 1 and the fade stays on. CloseStage may still
    // switch it off when the stage writes depth.
    if (stage.depthFadeValue <= 0.0f) {
        Warn("depthFade parameter <= 0 in '%s'");
        stage.depthFadeValue = 1.0f;
    }
    return true;
}

// Sets only the stage type. The image of "map" is loaded at the closing brace with the type held
// then, so "stage" may stand before or after "map". A missing or unknown name warns and leaves the
// type alone.
void ParseStageName(const char** text, shaderStage_t& stage)
{
    const std::string kept = Arg(text);
    const char* name = kept.c_str();
    if (!name[0]) {
        Warn("missing parameters for stage in shader '%s'");
        return;
    }
    struct StageName {
        const char* name;
        int stageType;
        // True for names that still work but draw a warning about the older way of writing them.
        bool olderDialect;
    };
    static constexpr StageName kNames[] = { { "diffuseMap", ST_DIFFUSEMAP, true }, { "normalMap", ST_NORMALMAP, true },
        { "bumpMap", ST_NORMALMAP, true }, { "specularMap", ST_SPECULARMAP, true },
        { "physicalMap", ST_PHYSICALMAP, true }, { "glowMap", ST_GLOWMAP, true },
        { "reflectionMap", ST_REFLECTIONMAP, true }, { "refractionMap", ST_REFRACTIONMAP, false },
        { "dispersionMap", ST_DISPERSIONMAP, false }, { "skyboxMap", ST_SKYBOXMAP, false },
        { "screenMap", ST_SCREENMAP, false }, { "portalMap", ST_PORTALMAP, false },
        { "heathazeMap", ST_HEATHAZEMAP, false }, { "liquidMap", ST_LIQUIDMAP, false },
        { "attenuationMapXY", ST_ATTENUATIONMAP_XY, false }, { "attenuationMapZ", ST_ATTENUATIONMAP_XZ, false } };
    for (const StageName& entry : kNames) {
        if (!Is(name, entry.name))
            continue;
        stage.stageType = entry.stageType;
        // These four kinds are read as normal maps, so they need axis signs; (1, -1, 1) is used
        // unless "normalFormat" has already given some.
        if (IsAny(name, { "normalMap", "bumpMap", "heathazeMap", "liquidMap" }))
            R_DefaultNormalFormat(&stage, 1, -1, 1);
        if (Is(name, "bumpMap"))
            ShaderLogger().Warn("deprecated Morvec4 stage parameter '%s' in shader '%s', better use 'normalMap' keyword "
                                "in place of 'map' keyword and pack related textures within the same stage",
                name, ShaderName());
        else if (entry.olderDialect)
            ShaderLogger().Warn("deprecated Morvec4 stage parameter '%s' in shader '%s', better use it in place of "
                                "'map' keyword and pack related textures within the same stage",
                name, ShaderName());
        return;
    }
    ShaderLogger().Warn("unknown stage parameter '%s' in shader '%s'", name, ShaderName());
}

// An unknown or missing name leaves rgbGen as it was. If nothing else sets it, CloseStage finds
// CGEN_BAD and picks a generator from the blend mode.
void ParseRgbGen(const char** text, shaderStage_t& stage)
{
    const std::string kept = Arg(text);
    const char* name = kept.c_str();
    if (!name[0]) {
        Warn("missing parameters for rgbGen in shader '%s'");
        return;
    }
    static constexpr NamedValue kGenerators[] = { { "identity", CGEN_IDENTITY },
        { "identityLighting", CGEN_IDENTITY_LIGHTING }, { "entity", CGEN_ENTITY },
        { "oneMinusEntity", CGEN_ONE_MINUS_ENTITY }, { "exactVertex", CGEN_VERTEX },
        { "oneMinusVertex", CGEN_ONE_MINUS_VERTEX } };
    if (Is(name, "wave")) {
        ParseWaveForm(text, &stage.rgbGenWave);
        stage.rgbGen = CGEN_WAVEFORM;
    } else if (Is(name, "const")) {
        // Read into a local first, so that a vector that fails to parse leaves the stage's
        // constant colour untouched. The generator becomes CGEN_CONST in both cases.
        float color[3] {};
        if (ParseVector(text, 3, color)) {
            for (int i = 0; i < 3; i++)
                stage.constColor[i] = ColorByte(color[i]);
        }
        stage.rgbGen = CGEN_CONST;
    } else if (Is(name, "vertex")) {
        // "vertex" also takes alpha from the vertices, but only while alpha is at its identity
        // default: "alphaGen entity" before it is kept. "exactVertex" in the table gives the same
        // colour generator and leaves alpha alone.
        stage.rgbGen = CGEN_VERTEX;
        if (stage.alphaGen == AGEN_IDENTITY)
            stage.alphaGen = AGEN_VERTEX;
    } else if (Is(name, "lightingDiffuse")) {
        // This keyword changes the stage type too, so an image still waiting from "map" is loaded
        // as a diffuse map.
        stage.stageType = ST_DIFFUSEMAP;
        stage.rgbGen = CGEN_IDENTITY_LIGHTING;
    } else if (uint32_t generator; FindNamed(name, kGenerators, &generator)) {
        stage.rgbGen = static_cast<int>(generator);
    } else {
        ShaderLogger().Warn("unknown rgbGen parameter '%s' in shader '%s'", name, ShaderName());
    }
}

void ParseAlphaGen(const char** text, shaderStage_t& stage)
{
    const std::string kept = Arg(text);
    const char* name = kept.c_str();
    if (!name[0]) {
        Warn("missing parameters for alphaGen in shader '%s'");
        return;
    }
    static constexpr NamedValue kGenerators[] = { { "identity", AGEN_IDENTITY }, { "entity", AGEN_ENTITY },
        { "oneMinusEntity", AGEN_ONE_MINUS_ENTITY }, { "vertex", AGEN_VERTEX },
        { "oneMinusVertex", AGEN_ONE_MINUS_VERTEX } };
    if (Is(name, "wave")) {
        ParseWaveForm(text, &stage.alphaGenWave);
        stage.alphaGen = AGEN_WAVEFORM;
    } else if (Is(name, "const")) {
        // Alpha is the fourth byte of the constant colour that "rgbGen const" fills in the first
        // three, so both can be used together. 0.25 becomes 63.
        stage.constColor[3] = ColorByte(ToFloat(Arg(text)));
        stage.alphaGen = AGEN_CONST;
    } else if (Is(name, "lightingSpecular")) {
        Warn("alphaGen lightingSpecular keyword not supported in shader '%s'");
    } else if (Is(name, "portal")) {
        // Besides the stage, this branch can change the shader: the optional number is the portal
        // range, stored once for the whole shader.
        stage.stageType = ST_PORTALMAP;
        stage.alphaGen = AGEN_PORTAL;
        (void)OptionalNumber(text, &R_WorkShader().shader.portalRange);
    } else if (uint32_t generator; FindNamed(name, kGenerators, &generator)) {
        stage.alphaGen = static_cast<int>(generator);
    } else {
        ShaderLogger().Warn("unknown alphaGen parameter '%s' in shader '%s'", name, ShaderName());
    }
}

// Environment and light-map coordinates exclude each other, so setting one clears the other.
// "texture" and "base" are accepted without a change and do not undo an earlier choice. "reflect"
// and "skybox" choose a stage type instead of coordinates.
void ParseTcGen(const char** text, shaderStage_t& stage)
{
    const char* name = Arg(text);
    if (!name[0]) {
        Warn("missing texGen parm in shader '%s'");
    } else if (Is(name, "environment")) {
        stage.tcGenEnvironment = true;
        stage.tcGenLightmap = false;
    } else if (Is(name, "lightmap")) {
        stage.tcGenLightmap = true;
        stage.tcGenEnvironment = false;
    } else if (IsAny(name, { "texture", "base" })) {
    } else if (Is(name, "reflect")) {
        stage.stageType = ST_REFLECTIONMAP;
    } else if (Is(name, "skybox")) {
        stage.stageType = ST_SKYBOXMAP;
    } else {
        ShaderLogger().Warn("unknown tcGen keyword '%s' not supported in shader '%s'", name, ShaderName());
        // Without this, further words on the line would each be read as a stage keyword.
        COM_SkipRestOfLine(text);
    }
}

void ParseNormalFormat(const char** text, shaderStage_t& stage)
{
    static constexpr const char* kAxes[3] = { "X", "Y", "Z" };
    // Filled completely before it is copied, so a bad or missing word leaves the stage's signs as
    // they were, with no axis changed.
    int8_t format[3];
    for (int axis = 0; axis < 3; axis++) {
        const std::string word = COM_ParseEscaped(text, false);
        if (word.empty()) {
            // The empty read took the line's end already: skipping now would lose the next line.
            Warn("missing normalFormat parm in shader '%s'");
            return;
        }
        // Each position accepts only its own axis letter: "X -Y Z" gives 1, -1, 1, while "X Z Y"
        // fails at the second word. Channels can be flipped but not swapped.
        if (Is(word.c_str(), kAxes[axis])) {
            format[axis] = 1;
        } else if (word[0] == '-' && Is(word.c_str() + 1, kAxes[axis])) {
            format[axis] = -1;
        } else {
            ShaderLogger().Warn("unknown normalFormat parm in shader '%s': '%s'", ShaderName(), word.c_str());
            COM_SkipRestOfLine(text);
            return;
        }
    }
    std::copy(std::begin(format), std::end(format), stage.normalFormat);
    COM_SkipRestOfLine(text);
}

// Writes straight into the stage, unlike "normalFormat". "2 2" gives 2, 2, 1, as the third value
// may be left out; "2" alone sets the first, warns, and leaves the others as they were. Negative
// values are kept with a warning.
void ParseNormalScale(const char** text, shaderStage_t& stage)
{
    for (int i = 0; i < 3; i++) {
        const char* token = Arg(text);
        if (!token[0]) {
            if (i < 2)
                Warn("missing normalScale parm in shader '%s'");
            else
                stage.normalScale[2] = 1.0f;
            // The empty read took the line's end already.
            return;
        }
        stage.normalScale[i] = ToFloat(token);
        if (stage.normalScale[i] < 0.0f)
            ShaderLogger().Warn("not recommended negative normalScale parm in shader '%s': '%f', better use "
                                "'normalFormat' to swap normal map channel direction",
                ShaderName(), stage.normalScale[i]);
    }
    COM_SkipRestOfLine(text);
}

// The keywords that read one expression into a stage field of their name.
shaderExpression_t* NumericExpression(const char* keyword, shaderStage_t& stage)
{
    // Ties a keyword to a member of the stage, so that one lookup serves all these fields. The
    // returned pointer points into the given stage; null means that the keyword is none of these.
    struct Field {
        const char* name;
        shaderExpression_t shaderStage_t::*expression;
    };
    static constexpr Field kFields[] = { { "specularExponentMin", &shaderStage_t::specularExponentMinExpression },
        { "specularExponentMax", &shaderStage_t::specularExponentMaxExpression },
        { "refractionIndex", &shaderStage_t::refractionIndexExpression },
        { "fresnelPower", &shaderStage_t::fresnelPowerExpression },
        { "fresnelScale", &shaderStage_t::fresnelScaleExpression },
        { "fresnelBias", &shaderStage_t::fresnelBiasExpression },
        { "normalIntensity", &shaderStage_t::normalIntensityExpression },
        { "fogDensity", &shaderStage_t::fogDensityExpression },
        { "depthScale", &shaderStage_t::depthScaleExpression },
        { "deformMagnitude", &shaderStage_t::deformMagnitudeExpression } };
    for (const Field& field : kFields) {
        if (Is(keyword, field.name))
            return &(stage.*field.expression);
    }
    return nullptr;
}

// Zero means "not a mask keyword", and ParseStage relies on that to try its next branch. Every
// entry in the table must therefore have at least one bit.
uint32_t MaskBits(const char* keyword)
{
    static constexpr NamedValue kMasks[] = { { "maskRed", GLS_REDMASK_FALSE }, { "maskGreen", GLS_GREENMASK_FALSE },
        { "maskBlue", GLS_BLUEMASK_FALSE }, { "maskAlpha", GLS_ALPHAMASK_FALSE },
        { "maskColor", GLS_REDMASK_FALSE | GLS_GREENMASK_FALSE | GLS_BLUEMASK_FALSE } };
    uint32_t bits = 0;
    return FindNamed(keyword, kMasks, &bits) ? bits : 0;
}

// The stage's "}": its state bits from what the block gathered, then its pending map.
bool CloseStage(shaderStage_t& stage, StageParseState& state)
{
    // The order matters: the stage type, the shader's alpha-test flag and the state bits are all
    // settled before LoadMap runs, because the type is passed to it and a map loaded here is
    // marked as alpha tested when the stage is.
    stage.enabled = true;
    // A plain colour stage with a specular (2) or physical (3) map becomes a collapsed one. Kind 1
    // keeps its type, and a type chosen by another keyword is not replaced here. Kind 4 overrides
    // whatever type was set.
    if (stage.stageType == ST_COLORMAP && (stage.collapseKind == 2 || stage.collapseKind == 3))
        stage.stageType = ST_COLLAPSE_COLORMAP;
    else if (stage.collapseKind == 4)
        stage.stageType = ST_COLLAPSE_REFLECTIONMAP;

    // No generator was given. Opaque stages and those with source factor GL_ONE or GL_SRC_ALPHA
    // get identity lighting; others, such as "blendfunc filter" with source GL_DST_COLOR, get
    // plain identity.
    if (stage.rgbGen == CGEN_BAD) {
        const bool lit = state.srcBlend == 0 || state.srcBlend == GLS_SRCBLEND_ONE
            || state.srcBlend == GLS_SRCBLEND_SRC_ALPHA;
        stage.rgbGen = lit ? CGEN_IDENTITY_LIGHTING : CGEN_IDENTITY;
    }
    // ONE, ZERO simply replaces the destination, so it is stored as no blending at all. Depth
    // writing comes back on, which has to happen before the depth-fade check below.
    if (state.srcBlend == GLS_SRCBLEND_ONE && state.dstBlend == GLS_DSTBLEND_ZERO) {
        state.srcBlend = state.dstBlend = 0;
        state.depthMask = GLS_DEPTHMASK_TRUE;
    }
    if (state.alphaTest)
        R_WorkShader().shader.hasAlphaTestStage = true;
    // The two exclude each other and depth writing wins. "depthFade 8" in a stage without blending
    // is therefore dropped, while after "blendfunc add", which stops depth writes, it stays.
    if (state.depthMask && stage.depthFadeGiven) {
        Warn("depth fade conflicts with depth mask in shader '%s'");
        stage.depthFadeGiven = false;
    }
    stage.glStateBits = state.depthFunc | state.polyMode | state.alphaTest | state.colorMask | state.dstBlend
        | state.depthMask | state.srcBlend;
    if (!state.hasPendingMap)
        return true;
    return LoadMap(&stage, state.pendingMap.c_str(), stage.stageType, 0);
}

} // namespace

// Each branch must consume exactly its own arguments, because the next token is taken as a keyword
// wherever it stands, even on the same line. Returning false leaves the stage half filled and its
// waiting map unloaded.
bool ParseStage(shaderStage_t* stagePointer, const char** text)
{
    shaderStage_t& stage = *stagePointer;
    StageParseState state;
    while (true) {
        // A copy of its own, because some branches compare the keyword again after reading more
        // text. Line breaks are crossed here, so an empty token means the end of the text and not
        // of a line.
        const std::string kept = COM_ParseExt(text, true);
        const char* token = kept.c_str();
        if (!token[0]) {
            ShaderLogger().Warn("no matching '}' found");
            return false;
        }
        if (!std::strcmp(token, "}"))
            return CloseStage(stage, state);

        if (Is(token, "if")) {
            ParseExpression(text, &stage.ifExpression);
        } else if (Is(token, "map") || Is(token, "lightmap")) {
            // Only noted for CloseStage, so keywords further down the block still affect the load.
            // A second "map" or "lightmap" replaces the first name.
            if (!ParseMapLine(text, &state.pendingMap))
                return false;
            state.hasPendingMap = true;
            // The search for companion maps runs right away and only for "map", not for
            // "lightmap".
            if (Is(token, "map"))
                R_FindExtraMaps(&stage, state.pendingMap.c_str());
        } else if (Is(token, "diffuseMap")) {
            // The collapsed type is set here because CloseStage upgrades only stages of type
            // ST_COLORMAP.
            stage.stageType = ST_COLLAPSE_DIFFUSEMAP;
            LoadLightingMap(text, stage, ST_DIFFUSEMAP, TB_COLORMAP);
        } else if (Is(token, "normalMap") || Is(token, "normalHeightMap")) {
            ParseNormalMapKeyword(text, stage, Is(token, "normalHeightMap"));
        } else if (Is(token, "heightMap")) {
            LoadLightingMap(text, stage, ST_HEIGHTMAP, TB_HEIGHTMAP);
        } else if (Is(token, "glowMap")) {
            LoadLightingMap(text, stage, ST_GLOWMAP, TB_GLOWMAP);
        } else if (Is(token, "specularMap")) {
            // Specular and physical maps share the TB_MATERIALMAP bundle, so the first of the two
            // to appear is kept and the other is ignored with a warning.
            if (stage.collapseKind == 4 || stage.collapseKind == 3) {
                Warn(stage.collapseKind == 4
                        ? "Supposedly you shouldn't have a specularMap after a reflectionMap (in shader '%s')?"
                        : "Supposedly you shouldn't have a specularMap after a physicalMap (in shader '%s')?");
                // The name belongs to the ignored keyword.
                COM_SkipRestOfLine(text);
            } else {
                // Assigned outright, not through LoadLightingMap, so that it also raises a kind of
                // 1. It stays 2 even when no map is named or found.
                stage.collapseKind = 2;
                std::string name;
                if (ParseMapLine(text, &name))
                    (void)LoadMap(&stage, name.c_str(), ST_SPECULARMAP, TB_MATERIALMAP);
            }
        } else if (Is(token, "physicalMap")) {
            if (stage.collapseKind == 4 || stage.collapseKind == 2) {
                Warn(stage.collapseKind == 4
                        ? "Supposedly you shouldn't have a physicalMap after a reflectionMap (in shader '%s')?"
                        : "Supposedly you shouldn't have a physicalMap after a specularMap (in shader '%s')?");
                COM_SkipRestOfLine(text);
            } else {
                stage.enabled = true;
                stage.collapseKind = 3;
                // Set now, so the blend mode will not choose the generator at the closing brace;
                // an "rgbGen" further down can still change it.
                stage.rgbGen = CGEN_IDENTITY;
                std::string name;
                if (ParseMapLine(text, &name))
                    (void)LoadMap(&stage, name.c_str(), ST_PHYSICALMAP, TB_MATERIALMAP);
            }
        } else if (Is(token, "clampmap")) {
            if (!ParseClampedMap(text, stage, false))
                return false;
        } else if (Is(token, "animMap")) {
            if (!ParseAnimMap(text, stage))
                return false;
        } else if (Is(token, "videoMap")) {
            if (!ParseVideoMap(text, stage))
                return false;
        } else if (IsAny(token, { "cubeMap", "cameraCubeMap" })) {
            if (!ParseClampedMap(text, stage, true))
                return false;
        } else if (Is(token, "alphaFunc")) {
            if (!ParseAlphaFunc(text, state))
                return false;
        } else if (Is(token, "alphaTest")) {
            ParseExpression(text, &stage.alphaTestExpression);
            // The expression is kept in the stage and the state bits get the GE128 test. A later
            // "alphaFunc" replaces only the bits.
            state.alphaTest = GLS_ATEST_GE_128;
        } else if (Is(token, "depthfunc")) {
            if (!ParseDepthFunc(text, state))
                return false;
        } else if (Is(token, "ignoreAlphaTest")) {
            // Returns to the default depth function, undoing an earlier "depthfunc equal"; the
            // alpha-test bits are not touched.
            state.depthFunc = 0;
        } else if (Is(token, "nearest")) {
            stage.filterGiven = true;
            stage.imageFilter = FILTER_NEAREST;
        } else if (Is(token, "linear")) {
            stage.filterGiven = true;
            stage.imageFilter = FILTER_LINEAR;
            // "linear", "highQuality" and "forceHighQuality" turn picmip off as well; "nearest"
            // does not.
            stage.noPicMip = true;
        } else if (Is(token, "noPicMip")) {
            stage.noPicMip = true;
        } else if (Is(token, "fitScreen")) {
            stage.fitScreen = true;
        } else if (ParseWrapKeyword(token, &stage.imageWrap.s, &stage.imageWrap.t)) {
            stage.wrapGiven = true;
        } else if (Is(token, "uncompressed")) {
        } else if (Is(token, "highQuality")) {
            stage.highQuality = true;
            stage.noPicMip = true;
        } else if (Is(token, "forceHighQuality")) {
            stage.forceHighQuality = true;
            stage.noPicMip = true;
        } else if (Is(token, "fog")) {
            const char* value = Arg(text);
            if (!value[0])
                Warn("missing parm for fog in shader '%s'");
            else
                stage.fogOff = !Is(value, "on");
        } else if (Is(token, "depthFade")) {
            if (!ParseDepthFade(text, stage))
                return false;
        } else if (IsAny(token, { "blendfunc", "blend" })) {
            ParseBlendFunc(text, stage, state);
        } else if (Is(token, "stage")) {
            ParseStageName(text, stage);
        } else if (Is(token, "rgbGen")) {
            ParseRgbGen(text, stage);
        } else if (Is(token, "rgb")) {
            stage.rgbGen = CGEN_CUSTOM_RGB;
            ParseExpression(text, &stage.rgbExpression);
        } else if (IsAny(token, { "red", "green", "blue" })) {
            // The three keywords work singly: each fills its own expression and switches the stage
            // to separate colour expressions.
            stage.rgbGen = CGEN_CUSTOM_RGBs;
            ParseExpression(text, Is(token, "red") ? &stage.redExpression
                    : Is(token, "green")           ? &stage.greenExpression
                                                   : &stage.blueExpression);
        } else if (Is(token, "colored")) {
            stage.rgbGen = CGEN_ENTITY;
            stage.alphaGen = AGEN_ENTITY;
        } else if (Is(token, "vertexColor") || Is(token, "inverseVertexColor")) {
            const bool inverse = Is(token, "inverseVertexColor");
            stage.rgbGen = inverse ? CGEN_ONE_MINUS_VERTEX : CGEN_VERTEX;
            // As with "rgbGen vertex", alpha follows only while it still has its default.
            if (stage.alphaGen == AGEN_IDENTITY)
                stage.alphaGen = inverse ? AGEN_ONE_MINUS_VERTEX : AGEN_VERTEX;
        } else if (Is(token, "alphaGen")) {
            ParseAlphaGen(text, stage);
        } else if (Is(token, "alpha")) {
            stage.alphaGen = AGEN_CUSTOM;
            ParseExpression(text, &stage.alphaExpression);
        } else if (Is(token, "color")) {
            stage.rgbGen = CGEN_CUSTOM_RGBs;
            stage.alphaGen = AGEN_CUSTOM;
            // The order of these calls is the order of the script's arguments, since each one goes
            // on reading where the last stopped.
            ParseExpression(text, &stage.redExpression);
            ParseExpression(text, &stage.greenExpression);
            ParseExpression(text, &stage.blueExpression);
            ParseExpression(text, &stage.alphaExpression);
        } else if (IsAny(token, { "texGen", "tcGen" })) {
            ParseTcGen(text, stage);
        } else if (Is(token, "tcMod")) {
            if (!ParseTexMod(text, stage))
                return false;
        } else if (ParseExpressionTexMod(token, text, stage)) {
        } else if (Is(token, "depthwrite")) {
            state.depthMask = GLS_DEPTHMASK_TRUE;
            // Remembered apart from the bit, so that "depthwrite" holds whether it stands before
            // or after a blend: both give 0x20402 with "add".
            state.explicitDepthWrite = true;
        } else if (uint32_t mask = MaskBits(token)) {
            // Masks add up over the block, so "maskRed" and "maskBlue" together block both
            // channels.
            state.colorMask |= mask;
        } else if (Is(token, "maskColorAlpha")) {
            state.colorMask = GLS_COLORMASK_BITS;
        } else if (Is(token, "maskDepth")) {
            state.depthMask = 0;
            // Also forgets an earlier "depthwrite", so that the last of the two keywords decides.
            state.explicitDepthWrite = false;
        } else if (Is(token, "wireFrame")) {
            state.polyMode = GLS_POLYMODE_LINE;
        } else if (shaderExpression_t* expression = NumericExpression(token, stage)) {
            ParseExpression(text, expression);
        } else if (Is(token, "normalFormat")) {
            ParseNormalFormat(text, stage);
        } else if (Is(token, "normalScale")) {
            ParseNormalScale(text, stage);
        } else {
            // An unknown keyword costs only its own line; the stage goes on with the next one.
            ShaderLogger().Warn("unknown shader stage parameter '%s' in shader '%s'", token, ShaderName());
            COM_SkipRestOfLine(text);
        }
    }
}
