#pragma once

#include <cstdint>
#include <string>

#include "engine/renderer/gl/GLStateBits.h"

// What one stage block gathers before its closing "}" puts it into the stage's state bits.
struct StageParseState {
    uint32_t srcBlend = 0;  // none
    uint32_t dstBlend = 0;
    uint32_t depthMask = GLS_DEPTHMASK_TRUE;
    // "depthwrite" was given: blends no longer turn depth writes off.
    bool explicitDepthWrite = false;
    uint32_t alphaTest = 0;
    uint32_t depthFunc = 0;
    uint32_t polyMode = 0;
    uint32_t colorMask = 0;
    // The "map" or "lightmap" name, loaded when the stage closes.
    bool hasPendingMap = false;
    std::string pendingMap;
};

struct shaderStage_t;

// "blendfunc" or "blend" and its arguments.
void ParseBlendFunc(const char** text, shaderStage_t& stage, StageParseState& state);

// "tcMod" and its arguments into bundle 0's next modifier; false when the arguments are
// unusable. Drops the load when the bundle holds four modifiers already.
[[nodiscard]] bool ParseTexMod(const char** text, shaderStage_t& stage);

// The expression modifiers ("scroll", "translate", "scale", "centerScale", "shear",
// "rotate"); false when the keyword is none of them.
[[nodiscard]] bool ParseExpressionTexMod(const char* keyword, const char** text, shaderStage_t& stage);
