/*
 * Small helpers for reading MD5 text: numbers from tokens, required words, the fourth quaternion
 * component and hunk arrays. A wrong word warns and returns false, while an impossible array size
 * drops.
 */
#include "engine/renderer/model/detail/MD5Tokens.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"

namespace Renderer::detail {

int MD5Int(const char* token)
{
    return static_cast<int>(std::strtol(token, nullptr, 10));
}

float MD5Float(const char* token)
{
    float value = static_cast<float>(std::strtod(token, nullptr));
    // Tokens such as nan or inf become 0, so they cannot spread into later sums.
    return std::isfinite(value) ? value : 0.0f;
}

bool MD5Expect(const char** text, bool lineBreaks, const char* expected, const char* prefix, const char* name)
{
    const char* token = COM_ParseExt(text, lineBreaks);
    if (Zk_stricmp(token, expected) == 0)
        return true;
    Log::DefaultLogger().Warn("%s: expected '%s' found '%s' in model '%s'", prefix, expected, token, name);
    return false;
}

float MD5QuatW(float x, float y, float z)
{
    float t = x * x + y * y + z * z;
    return t > 1.0f ? 0.0f : -std::sqrt(1.0f - t);
}


void* MD5HunkArray(int64_t count, int64_t elementSize)
{
    // Dividing the limit avoids overflowing the product; elementSize must be above 0.
    if (count < 0 || count > INT_MAX / elementSize)
        Sys::Drop("Hunk_Alloc failed on %i", -1);
    return Hunk_Alloc(static_cast<int>(count * elementSize), 0);
}

} // namespace Renderer::detail
