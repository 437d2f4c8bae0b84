/*
 * Parses texture coordinate modifiers into bundle 0 of a stage, in two forms: ParseTexMod reads a
 * kind and plain numbers, ParseExpressionTexMod reads keywords whose arguments are expressions.
 * Both take their record from NextTexMod, which keeps the limit and clears the record. ParseTexMod
 * claims its record before it looks at the kind, so a modifier that turns out unknown or
 * incomplete still counts in texModCount.
 */
#include <string>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/shader/ExpressionParse.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/StageParseState.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

using namespace Renderer::detail;

// Bundle 0's next modifier. A fifth one abandons the load, as the other engines' scripts
// expect.
texMod_t& NextTexMod(shaderStage_t& stage)
{
    stageBundle_t& bundle = stage.bundles[0];
    // Tested before the increment, so a full list is never written past its end; this relies on
    // Drop not returning.
    if (bundle.texModCount >= kMaxTexMods)
        Sys::Drop("ERROR: too many tcMod stages in shader '%s'", R_WorkShader().shader.name);
    texMod_t& mod = bundle.texModList[bundle.texModCount++];
    // Cleared, so that fields the modifier does not set hold zero instead of values from an
    // earlier use of the slot.
    mod = texMod_t {};
    return mod;
}

// Returns false in every case, so a parser can warn and fail in one expression after "||". The
// message needs exactly one %s, for the shader name.
bool Missing(const char* message)
{
    ShaderLogger().Warn(message, R_WorkShader().shader.name);
    return false;
}

} // namespace

bool ParseTexMod(const char** text, shaderStage_t& stage)
{
    const std::string kind = Arg(text);
    texMod_t& mod = NextTexMod(stage);
    const char* name = kind.c_str();

    if (Is(name, "turb")) {
        mod.modType = TMOD_TURBULENT;
        // The order of the script: "turb 0 0.2 0 1" gives amplitude 0.2 and frequency 1. Reading
        // one number at a time lets the first one have its own message.
        float* fields[] = { &mod.wave.base, &mod.wave.amplitude, &mod.wave.phase, &mod.wave.frequency };
        for (int i = 0; i < 4; i++) {
            if (!Numbers(text, 1, fields[i]))
                return Missing(i == 0 ? "missing tcMod turb parms in shader '%s'" : "missing tcMod turb in shader '%s'");
        }
        return true;
    }
    if (Is(name, "scale")) {
        mod.modType = TMOD_SCALE;
        return Numbers(text, 2, mod.scale) || Missing("missing scale parms in shader '%s'");
    }
    if (Is(name, "scroll")) {
        mod.modType = TMOD_SCROLL;
        return Numbers(text, 2, mod.scroll) || Missing("missing scale scroll parms in shader '%s'");
    }
    if (Is(name, "stretch")) {
        mod.modType = TMOD_STRETCH;
        // Looks ahead through a copy of the pointer, so ParseWaveForm still finds the first word
        // of the wave.
        const char* peek = *text;
        if (!Arg(&peek)[0])
            return Missing("missing stretch parms in shader '%s'");
        ParseWaveForm(text, &mod.wave);
        return true;
    }
    if (Is(name, "transform")) {
        mod.modType = TMOD_TRANSFORM;
        // Elements 0, 5, 10 and 15 are the diagonal, so the matrix starts as the identity.
        for (int i = 0; i < 4; i++)
            mod.matrix[i * 5] = 1.0f;
        // Read into a temporary first: with fewer than six numbers the matrix stays the identity.
        float values[6];
        if (!Numbers(text, 6, values))
            return Missing("missing transform parms in shader '%s'");
        // Column-major: m00 m01 / m10 m11 over the upper-left corner, then the translation.
        mod.matrix[0] = values[0];
        // The second number goes to element 4, not 1: "transform 1 2 3 4 5 6" puts 2 in element 4,
        // 3 in element 1, and 5 and 6 in elements 12 and 13.
        mod.matrix[4] = values[1];
        mod.matrix[1] = values[2];
        mod.matrix[5] = values[3];
        mod.matrix[12] = values[4];
        mod.matrix[13] = values[5];
        return true;
    }
    if (Is(name, "rotate")) {
        mod.modType = TMOD_ROTATE;
        return Numbers(text, 1, &mod.rotateDegreesPerSecond) || Missing("missing tcMod rotate parms in shader '%s'");
    }
    if (Is(name, "entityTranslate")) {
        mod.modType = TMOD_ENTITY_TRANSLATE;
        return true;
    }
    ShaderLogger().Warn("unknown tcMod '%s' in shader '%s'", name, R_WorkShader().shader.name);
    return false;
}

bool ParseExpressionTexMod(const char* keyword, const char** text, shaderStage_t& stage)
{
    struct Kind {
        const char* name;
        int modType;
    };
    static constexpr Kind kKinds[] = { { "scroll", TMOD_SCROLL2 }, { "translate", TMOD_SCROLL2 }, { "scale", TMOD_SCALE2 },
        { "centerScale", TMOD_CENTERSCALE }, { "shear", TMOD_SHEAR }, { "rotate", TMOD_ROTATE2 } };
    for (const Kind& kind : kKinds) {
        // No slot is taken before a keyword matches, so a false result leaves both the stage and
        // the text as they were.
        if (!Is(keyword, kind.name))
            continue;
        texMod_t& mod = NextTexMod(stage);
        mod.modType = kind.modType;
        if (kind.modType == TMOD_ROTATE2) {
            ParseExpression(text, &mod.rExpression);
        } else {
            ParseExpression(text, &mod.sExpression);
            ParseExpression(text, &mod.tExpression);
        }
        return true;
    }
    return false;
}
