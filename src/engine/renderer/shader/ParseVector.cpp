/*
 * Takes a parenthesised run of numbers apart token by token, moving the caller's cursor along, and
 * gives up at the first token that does not fit.
 */
#include "engine/renderer/shader/ParseVector.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/shader/detail/WorkShader.h"

bool ParseVector(const char** text, int count, float* v)
{
    const char* shaderName = R_WorkShader().shader.name;
    if (std::strcmp(COM_ParseExt(text, false), "(") != 0) {
        Log::DefaultLogger().Warn("missing parenthesis in shader '%s'", shaderName);
        return false;
    }
    for (int i = 0; i < count; i++) {
        const char* token = COM_ParseExt(text, false);
        if (!token[0]) {
            Log::DefaultLogger().Warn("missing vector element in shader '%s'", shaderName);
            return false;
        }
        // Elements are stored as they are read, so a later failure leaves v partly overwritten;
        // atof turns a word that is no number into 0.
        v[i] = static_cast<float>(std::atof(token));
    }
    if (std::strcmp(COM_ParseExt(text, false), ")") != 0) {
        Log::DefaultLogger().Warn("missing parenthesis in shader '%s'", shaderName);
        return false;
    }
    return true;
}
