#include "engine/renderer/shader/AltShaderTokens.h"

#include <cstring>

#include "engine/core/string/CString.h"

namespace {

// The words, each ended by a terminator; an empty word ends the list.
char tokens[1024];

} // namespace

void R_SetAltShaderTokens(const char* text)
{
    std::memset(tokens, 0, sizeof(tokens));
    Zk_strncpyz(tokens, text, sizeof(tokens));
    for (char& c : tokens) {
        if (c == ',')
            c = '\0';
    }
}

const char* R_AltShaderToken(int index)
{
    const char* word = tokens;
    const char* end = tokens + sizeof(tokens);
    for (int i = 1; i < index; i++) {
        word += std::strlen(word) + 1;
        if (word >= end || !word[0])
            return nullptr;
    }
    return word[0] ? word : nullptr;
}
