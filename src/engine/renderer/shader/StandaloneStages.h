#pragma once

#include "engine/renderer/shader/ShaderKeywords.h"

// The older dialect's stage keywords that stand outside a stage block ("diffuseMap",
// "normalMap", "bumpMap", "specularMap", "glowMap", "reflectionMap", "reflectionMapBlended",
// "dpreflectcube", "lightFalloffImage"): each makes the next work stage of its own. False
// when the token is none of them.
[[nodiscard]] bool ParseStandaloneStage(const char* keyword, const char** text, KeywordResult* result);
