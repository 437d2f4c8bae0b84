/*
 * Reads a wrap keyword by trying the whole token first and then, after a leading s or t, the rest
 * of it; on failure neither output is written.
 */
#include "engine/renderer/shader/WrapKeywords.h"

#include "engine/core/string/CString.h"
#include "engine/renderer/image/ImageParameters.h"

namespace {

struct WrapWord {
    const char* word;
    int wrap;
};

constexpr WrapWord kWrapWords[] = { { "clamp", WRAP_CLAMP }, { "edgeClamp", WRAP_EDGE_CLAMP },
    { "zeroClamp", WRAP_ZERO_CLAMP }, { "alphaZeroClamp", WRAP_ALPHA_ZERO_CLAMP }, { "noClamp", WRAP_REPEAT } };

const WrapWord* FindWrapWord(const char* token)
{
    for (const WrapWord& word : kWrapWords) {
        if (!Zk_stricmp(token, word.word))
            return &word;
    }
    return nullptr;
}

} // namespace

bool ParseWrapKeyword(const char* token, int* s, int* t)
{
    if (const WrapWord* both = FindWrapWord(token)) {
        *s = *t = both->wrap;
        return true;
    }
    // An empty token fails this test, so token + 1 below never points past the terminator.
    // "sEdgeClamp" is searched as "EdgeClamp"; a lone "s" finds nothing.
    const char direction = token[0];
    if (direction != 's' && direction != 'S' && direction != 't' && direction != 'T')
        return false;
    const WrapWord* one = FindWrapWord(token + 1);
    if (!one)
        return false;
    *(direction == 's' || direction == 'S' ? s : t) = one->wrap;
    return true;
}
