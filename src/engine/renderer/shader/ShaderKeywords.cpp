/*
 * Applies one general keyword of a shader script, with the arguments behind it, to the shared work
 * record. ParseShaderKeyword tests the word against a chain of names and prefixes; simple flags
 * are set in place, while longer argument lists go to helpers that move the same text cursor
 * forward. Results land mostly in the work shader, but sun values go to the shared sun record and
 * a complete sky also marks the world state. Tokens live in a buffer that the next read reuses, so
 * a word needed after another read is copied first. Bad arguments mostly cost a warning and
 * parsing goes on.
 */
#include "engine/renderer/shader/ShaderKeywords.h"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <string>
#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/math/Vector.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/CubeImage.h"
#include "engine/renderer/image/ImageParameters.h"
#include "engine/renderer/shader/AltShaderTokens.h"
#include "engine/renderer/shader/ExpressionParse.h"
#include "engine/renderer/shader/ParseVector.h"
#include "engine/renderer/shader/ShaderSettings.h"
#include "engine/renderer/shader/StandaloneStages.h"
#include "engine/renderer/shader/SunAndSky.h"
#include "engine/renderer/shader/SurfaceParms.h"
#include "engine/renderer/shader/WrapKeywords.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using namespace Renderer::detail;

const Log::Logger& Logger()
{
    return ShaderLogger();
}

constexpr float kDegreesToRadians = static_cast<float>(M_PI / 180.0);

// Expects six numbers: a colour, an intensity, then the horizontal angle and the elevation in
// degrees. They go into the shared sun record as they are read, so a line that ends early keeps
// the parts already written: without the angles the light is set and the direction stays as it
// was.
void ParseZolviSun(const char** text, shader_t& shader)
{
    SunAndSky& sun = R_SunAndSky();
    const auto missing = [&] { Logger().Warn("missing parm for 'zolvi_sun' keyword in shader '%s'", shader.name); };
    for (float& component : sun.sunLight) {
        const char* token = Arg(text);
        if (!token[0])
            return missing();
        component = ToFloat(token);
    }
    // The colour is made unit length before the intensity scales it, so the intensity alone sets
    // its final length. For 0 3 4 with intensity 2 it becomes 0 0.6 0.8 and then 0 1.2 1.6.
    VectorNormalize(sun.sunLight);
    float intensity = 0.0f;
    if (!Numbers(text, 1, &intensity))
        return missing();
    for (float& component : sun.sunLight)
        component *= intensity;
    float angles[2];
    if (!Numbers(text, 1, &angles[0]) || !Numbers(text, 1, &angles[1]))
        return missing();
    const float a = angles[0] * kDegreesToRadians;
    const float e = angles[1] * kDegreesToRadians;
    // Spherical angles to a unit vector with z up: angles 90 and 0 give 0 1 0, and an elevation of
    // 90 points along z whatever the first angle is.
    sun.sunDirection[0] = std::cos(a) * std::cos(e);
    sun.sunDirection[1] = std::sin(a) * std::cos(e);
    sun.sunDirection[2] = std::sin(e);
}

// Reads one deform into the next entry of deformSlots. The branches that set deformType do so
// last, after their numbers were found, so a slot whose numbers are missing keeps the type it had.
void ParseDeform(const char** text, shader_t& shader)
{
    // Kept apart from the tokenizer's buffer, which the arguments reuse.
    const std::string kept = Arg(text);
    const char* subtype = kept.c_str();
    if (!subtype[0]) {
        Logger().Warn("missing deform parm in shader '%s'", shader.name);
        return;
    }
    // The limit is tested before the subtype is looked at, so with full slots even a sprite
    // subtype, which would give its slot back, is refused.
    if (shader.deformCount == kMaxShaderDeforms) {
        Logger().Warn("MAX_SHADER_DEFORMS in '%s'", shader.name);
        // The arguments would otherwise be read as keywords of their own.
        COM_SkipRestOfLine(text);
        return;
    }
    // The slot is claimed before its arguments are read, and a return for a missing argument
    // leaves it counted.
    shaderDeform_t& deform = shader.deformSlots[shader.deformCount++];
    const auto missing = [&] { Logger().Warn("missing deformVertexes parm in shader '%s'", shader.name); };

    if (IsAny(subtype, { "autosprite", "sprite", "autosprite2" })) {
        shader.autoSpriteMode = Is(subtype, "autosprite2") ? 2 : 1;
        // Sprites are a mode of the whole shader and not an entry in the list, so the slot just
        // claimed is handed back.
        shader.deformCount--;
        return;
    }
    if (Is(subtype, "bulge")) {
        // Read into a local array first, so that an incomplete bulge leaves the fields of the slot
        // alone.
        float values[3];
        if (!Numbers(text, 3, values)) {
            Logger().Warn("missing deformVertexes bulge parm in shader '%s'", shader.name);
            return;
        }
        deform.bulgeWidth = values[0];
        deform.bulgeHeight = values[1];
        deform.bulgeSpeed = values[2];
        deform.deformType = DEFORM_BULGE;
        return;
    }
    if (Is(subtype, "wave")) {
        const char* token = Arg(text);
        if (!token[0])
            return missing();
        const float div = ToFloat(token);
        // waveSpread is the reciprocal of the argument, so 4 gives 0.25. Zero has no reciprocal;
        // it gets the fixed spread 100 and the deform stays in use.
        if (div == 0.0f) {
            Logger().Warn("illegal div value of 0 in deformVertexes command for shader '%s'", shader.name);
            deform.waveSpread = 100.0f;
        } else {
            deform.waveSpread = 1.0f / div;
        }
        ParseWaveForm(text, &deform.wave);
        deform.deformType = DEFORM_WAVE;
        return;
    }
    if (Is(subtype, "normal")) {
        float values[2];
        if (!Numbers(text, 2, values))
            return missing();
        // This subtype takes no waveform; its two numbers are kept in the amplitude and frequency
        // of the wave field.
        deform.wave.amplitude = values[0];
        deform.wave.frequency = values[1];
        deform.deformType = DEFORM_NORMALS;
        return;
    }
    if (Is(subtype, "move") || Is(subtype, "rotgrow")) {
        if (!Numbers(text, 3, deform.moveDirection))
            return missing();
        // Both subtypes keep their three numbers in moveDirection, but a waveform follows only for
        // move.
        if (Is(subtype, "rotgrow")) {
            deform.deformType = DEFORM_ROTGROW;
            return;
        }
        ParseWaveForm(text, &deform.wave);
        deform.deformType = DEFORM_MOVE;
        return;
    }
    if (Is(subtype, "flare")) {
        if (!Numbers(text, 1, &deform.flareScale))
            Logger().Warn("missing deformVertexes flare parm in shader '%s'", shader.name);
        return;
    }
    Logger().Warn("unknown deformVertexes subtype '%s' found in shader '%s'", subtype, shader.name);
}

// Takes a mode, a depth scale and optionally a match word with its value. Parsing stops at the
// first missing or unknown word and keeps what was set before it. The mode linear draws a warning,
// yet its scale is still read.
void ParseDpOffsetMapping(const char** text, shader_t& shader)
{
    // An unknown word may have arguments behind it that would be read as keywords, so the line is
    // skipped. A missing parameter means that the line has ended, which leaves nothing to skip.
    const auto invalid = [&] {
        Logger().Warn("invalid parm for dpoffsetmapping keyword in shader '%s'", shader.name);
        COM_SkipRestOfLine(text);
    };
    const auto missing = [&] { Logger().Warn("missing parm for dpoffsetmapping keyword in shader '%s'", shader.name); };
    const char* mode = Arg(text);
    if (IsAny(mode, { "none", "disable", "off" })) {
        shader.parallaxOff = true;
    } else if (Is(mode, "linear")) {
        Logger().Warn("unsupported parm for dpoffsetmapping keyword in shader '%s'", shader.name);
    } else if (!IsAny(mode, { "default", "normal", "relief", "-" })) {
        return invalid();
    }
    if (!Numbers(text, 1, &shader.dpDepthScale))
        return missing();
    // The match part may be left out, and dpOffsetBias then keeps its value.
    const char* matchMode = Arg(text);
    if (!matchMode[0])
        return;
    // One match word with the constants of its formula, m - value / d. The divisor brings 8-bit
    // and 16-bit values into the range 0 to 1.
    struct Match {
        const char* name;
        float m;
        float d;
    };
    static constexpr Match kMatches[] = { { "bias", 0, 1 }, { "match", 1, 1 }, { "match8", 1, 255 },
        { "match16", 1, 65535 } };
    for (const Match& match : kMatches) {
        if (!Is(matchMode, match.name))
            continue;
        float value = 0.0f;
        if (!Numbers(text, 1, &value))
            return missing();
        // match8 128 gives 1 - 128 / 255, about 0.498, while bias 0.5 gives 0 - 0.5 / 1, which is
        // -0.5.
        shader.dpOffsetBias = match.m - value / match.d;
        return;
    }
    invalid();
}

// A cube map of the sky, or the black cube when it is missing.
image_t* SkyCube(const char* name, const char* which, const shader_t& shader)
{
    imageParameters_t parameters;
    // Clamping keeps the filter at the border of a face from picking up texels of the opposite
    // side, which would show as seams.
    parameters.wrapType = { WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP };
    // The image is looked up at once, so these limits count only if their keywords stand before
    // the sky line.
    parameters.minDimension = shader.imageMinDimension;
    parameters.maxDimension = shader.imageMaxDimension;
    if (image_t* image = R_FindCubeImage(name, parameters))
        return image;
    Logger().Warn(std::string("could not find cubemap '%s' for ") + which + " skybox in shader '%s'", name, shader.name);
    return builtinImages.blackCubeImage;
}

// Reads the outer cube, a height and the inner cube; a dash stands for no cube and leaves that
// pointer alone. Fields are filled as the words come, so an incomplete line may already have set a
// cube or the height. hasSkyParms tells that all three arguments were there.
void ParseSkyParms(const char** text, shader_t& shader)
{
    const auto missing = [&] { Logger().Warn("'skyParms' missing parameter in shader '%s'", shader.name); };
    const char* token = Arg(text);
    if (!token[0])
        return missing();
    if (std::strcmp(token, "-") != 0) {
        // token points into the tokenizer's buffer; with a copy the name no longer depends on it
        // during the lookup.
        const std::string outer = token;
        shader.skyParms.outerCube = SkyCube(outer.c_str(), "outer", shader);
    }
    token = Arg(text);
    if (!token[0])
        return missing();
    shader.skyParms.skyHeight = ToFloat(token);
    // A height of zero selects the default of 512.
    if (shader.skyParms.skyHeight == 0.0f)
        shader.skyParms.skyHeight = 512.0f;
    token = Arg(text);
    if (!token[0])
        return missing();
    if (std::strcmp(token, "-") != 0) {
        const std::string inner = token;
        shader.skyParms.innerCube = SkyCube(inner.c_str(), "inner", shader);
    }
    // A cube that was not found does not prevent this, because SkyCube then hands back the black
    // cube.
    shader.hasSkyParms = true;
    R_WorldState().skyShaderSeen = true;
}

// Mode 1 is two-sided and mode 2 back-sided, the same values that the keywords twoSided and
// backSided set directly. A missing or unknown word leaves the mode as it was.
void ParseCull(const char** text, shader_t& shader)
{
    const char* mode = Arg(text);
    if (!mode[0]) {
        Logger().Warn("missing cull parms in shader '%s'", shader.name);
    } else if (IsAny(mode, { "none", "twoSided", "disable" })) {
        shader.cullMode = 1;
    } else if (IsAny(mode, { "back", "backside", "backsided" })) {
        shader.cullMode = 2;
    } else {
        Logger().Warn("invalid cull parm '%s' in shader '%s'", mode, shader.name);
    }
}

// Tries the names first and takes a word that is not listed as a number, so sort 5 gives 5.0. No
// warning tells a misspelt name from a number.
void ParseSort(const char** text, shader_t& shader)
{
    struct SortName {
        const char* name;
        int sort;
    };
    static constexpr SortName kSorts[] = { { "portal", SS_PORTAL }, { "subview", SS_PORTAL }, { "sky", SS_ENVIRONMENT_FOG },
        { "environment", SS_ENVIRONMENT_FOG }, { "opaque", SS_OPAQUE }, { "decal", SS_DECAL },
        { "seeThrough", SS_SEE_THROUGH }, { "banner", SS_BANNER }, { "underwater", SS_UNDERWATER }, { "far", SS_FAR },
        { "medium", SS_MEDIUM }, { "close", SS_CLOSE }, { "additive", SS_BLEND1 },
        { "almostNearest", SS_ALMOST_NEAREST }, { "nearest", SS_NEAREST }, { "postProcess", SS_POST_PROCESS } };
    const char* token = Arg(text);
    if (!token[0]) {
        Logger().Warn("missing sort parameter in shader '%s'", shader.name);
        return;
    }
    for (const SortName& sort : kSorts) {
        if (Is(token, sort.name)) {
            shader.shaderSort = static_cast<float>(sort.sort);
            return;
        }
    }
    shader.shaderSort = ToFloat(token);
}

// Writes both the state bits and the cull flag, so that a later implicit keyword fully replaces an
// earlier one: implicitBlend followed by implicitMap leaves no blend bits behind.
void ParseImplicit(const char* keyword, const char** text, WorkShader& work)
{
    // Must be told apart first, or the last branch below would handle it like implicitMap. Its
    // argument is read and dropped so that it is not taken for a keyword.
    if (Is(keyword, "implicitMapGL1")) {
        (void)Arg(text);
        return;
    }
    if (Is(keyword, "implicitBlend")) {
        work.implicitStateBits = GLS_DEPTHMASK_TRUE | GLS_SRCALPHA_ONE_MINUS_SRCALPHA;
        work.implicitCullTwoSided = true;
    } else if (Is(keyword, "implicitMask")) {
        work.implicitStateBits = GLS_DEPTHMASK_TRUE | GLS_ATEST_GE_128;
        work.implicitCullTwoSided = true;
    } else {
        work.implicitStateBits = GLS_DEPTHMASK_TRUE;
        work.implicitCullTwoSided = false;
    }
    const char* name = COM_ParseEscaped(text, false);
    // A missing name is stored as a dash, which keeps the field from being empty once such a
    // keyword was seen.
    Zk_strncpyz(work.implicitMap, name[0] ? name : "-", sizeof(work.implicitMap));
}

// Stores the name of an alternative shader in the entry whose index is that of the matching word
// in the alternative token list. The search starts at 1, so entry 0 is not written here. With the
// tokens a,b the line "when b alt/shader" fills entry 2.
void ParseWhen(const char** text, shader_t& shader)
{
    const std::string token = Arg(text);
    for (int j = 1; j < kMaxAltShaders; j++) {
        const char* word = R_AltShaderToken(j);
        if (!word)
            break;
        if (!Is(token.c_str(), word))
            continue;
        const char* name = COM_ParseEscaped(text, false);
        if (!name[0]) {
            Logger().Warn("missing shader name for 'when'");
            return;
        }
        const size_t length = std::strlen(name) + 1;
        // name comes from the tokenizer, so the shader gets a copy of its own on the hunk. length
        // already counts the terminating zero.
        auto* copy = static_cast<char*>(Hunk_Alloc(static_cast<int>(length), 0));
        std::memcpy(copy, name, length);
        shader.whenAlternatives[j].name = copy;
        shader.whenAlternatives[j].index = 0;
        return;
    }
    Logger().Warn("unknown parameter '%s' for 'when' in '%s'", token.c_str(), shader.name);
}

} // namespace

// The order of the tests matters: exact names must come before the prefixes that cover them, and
// bare surface parameters and the dp prefix come near the end. Some keywords are recognised just
// to be ignored without a warning.
KeywordResult ParseShaderKeyword(const char* keyword, const char** text)
{
    WorkShader& work = R_WorkShader();
    shader_t& shader = work.shader;
    // The keyword lives in the tokeniser's buffer, which reading its arguments reuses.
    const std::string kept = keyword;
    const char* token = kept.c_str();

    if (Str::IsIPrefix("qer", token) || IsAny(token, { "description", "renderbump", "guiSurf" })) {
        COM_SkipRestOfLine(text);
    } else if (Is(token, "zolvi_sun")) {
        // Has to be reached before the zolvi prefix test further down, which would skip the line.
        ParseZolviSun(text, shader);
    } else if (Is(token, "noShadows")) {
        shader.noShadows = true;
    } else if (Is(token, "translucent")) {
        shader.translucent = true;
    } else if (Is(token, "forceOpaque")) {
        shader.forceOpaque = true;
    } else if (IsAny(token, { "forceSolid", "solid" })) {
    } else if (IsAny(token, { "deformVertexes", "deform" })) {
        ParseDeform(text, shader);
    } else if (Is(token, "tesssize")) {
        COM_SkipRestOfLine(text);
    } else if (Is(token, "noFragment")) {
    } else if (Str::IsIPrefix("zolvi", token)) {
        COM_SkipRestOfLine(text);
    } else if (Is(token, "surfaceParm")) {
        (void)SurfaceParm(Arg(text));
    } else if (IsAny(token, { "nomipmap", "nomipmaps" })) {
        shader.imageFilter = FILTER_LINEAR;
        shader.noPicMip = true;
    } else if (Is(token, "nopicmip")) {
        shader.noPicMip = true;
    } else if (Is(token, "fitScreen")) {
        shader.fitScreen = true;
    } else if (Is(token, "imageMinDimension") || Is(token, "imageMaxDimension")) {
        // Without a value the limit stays as it was; text that is no number becomes 0 through
        // atoi.
        const char* value = Arg(text);
        if (value[0])
            (Is(token, "imageMinDimension") ? shader.imageMinDimension : shader.imageMaxDimension) = std::atoi(value);
    } else if (IsAny(token, { "allowcompress", "nocompress" })) {
    } else if (Is(token, "polygonOffset")) {
        shader.polygonOffset = true;
        (void)OptionalNumber(text, &shader.polygonOffsetValue);
    } else if (Is(token, "parallax")) {
        Logger().Warn("deprecated keyword '%s' in shader '%s', this was a workaround for a design flaw, there is no "
                      "need for it",
            token, shader.name);
        COM_SkipRestOfLine(text);
    } else if (Is(token, "dpoffsetmapping") && r_dpMaterial.Get()) {
        // With r_dpMaterial off this branch is not taken, and the word falls through to the dp
        // prefix, which reports it as disabled.
        ParseDpOffsetMapping(text, shader);
    } else if (Is(token, "entityMergable")) {
        shader.entityMergable = true;
    } else if (Is(token, "fogParms")) {
        // A broken colour vector makes the whole definition unusable, whereas a missing distance
        // below is just a warning and the shader is still sorted as fog.
        if (!ParseVector(text, 3, shader.fogParms.fogColor))
            return KeywordResult::MakeDefault;
        if (!Numbers(text, 1, &shader.fogParms.fogDistanceToOpaque))
            Logger().Warn("missing parm for 'fogParms' keyword in shader '%s'", shader.name);
        shader.shaderSort = SS_FOG;
        COM_SkipRestOfLine(text);
    } else if (Is(token, "noFog")) {
        shader.noFog = true;
    } else if (Is(token, "portal") || Is(token, "mirror")) {
        shader.shaderSort = SS_PORTAL;
        shader.hasPortal = true;
        if (Is(token, "portal"))
            (void)OptionalNumber(text, &shader.portalRange);
    } else if (Is(token, "skyparms")) {
        ParseSkyParms(text, shader);
    } else if (Is(token, "light")) {
        (void)Arg(text);
    } else if (Is(token, "cull")) {
        ParseCull(text, shader);
    } else if (Is(token, "twoSided")) {
        shader.cullMode = 1;
    } else if (Is(token, "backSided")) {
        shader.cullMode = 2;
    } else if (ParseWrapKeyword(token, &shader.imageWrap.s, &shader.imageWrap.t)) {
    } else if (Is(token, "sort")) {
        ParseSort(text, shader);
    } else if (Str::IsIPrefix("implicit", token)) {
        ParseImplicit(token, text, work);
    } else if (KeywordResult result; ParseStandaloneStage(token, text, &result)) {
        // The result of the stage parser is passed on unchanged, so a stage can end the definition
        // too.
        return result;
    } else if (IsAny(token, { "DECAL_MACRO", "DECAL_ALPHATEST_MACRO" })) {
        shader.polygonOffset = true;
        shader.polygonOffsetValue = 1.0f;
        shader.shaderSort = SS_DECAL;
        (void)SurfaceParm("discrete");
        (void)SurfaceParm("noShadows");
    } else if (Is(token, "when")) {
        ParseWhen(text, shader);
    } else if (SurfaceParm(token)) {
    } else if (Str::IsIPrefix("dp", token)) {
        // Reached for dp words without a branch of their own, and for dpoffsetmapping while the
        // setting is off; the text tells the two settings apart.
        Logger().Warn(r_dpMaterial.Get() ? "unknown DarkPlaces shader parameter '%s' in '%s'"
                                         : "disabled DarkPlaces shader parameter '%s' in '%s'",
            token, shader.name);
        COM_SkipRestOfLine(text);
    } else {
        Logger().Warn("unknown general shader parameter '%s' in '%s'", token, shader.name);
        // Without this an argument such as nodraw would be applied as a surface parameter by the
        // branch above.
        COM_SkipRestOfLine(text);
    }
    return KeywordResult::Continue;
}
