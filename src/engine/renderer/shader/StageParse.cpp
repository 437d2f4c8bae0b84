#include "engine/renderer/shader/StageParse.h"

#include <cstring>

#include "engine/core/string/Tokenizer.h"

// FIXME: stage keywords are not read yet: a stage block is skipped and yields an empty stage,
// and no extra maps are looked for.

bool ParseStage(shaderStage_t*, const char** text)
{
    int depth = 1;
    while (depth > 0) {
        const char* token = COM_ParseExt(text, true);
        if (!token[0])
            return false;
        if (!std::strcmp(token, "{"))
            depth++;
        else if (!std::strcmp(token, "}"))
            depth--;
    }
    return true;
}

void R_FindExtraMaps(shaderStage_t*, const char*)
{
}
