#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"

// The small readers that the general and the stage keywords share.
namespace Renderer::detail {

inline const Log::Logger& ShaderLogger()
{
    return Log::DefaultLogger();
}

inline bool Is(const char* token, const char* keyword)
{
    return !Zk_stricmp(token, keyword);
}

inline bool IsAny(const char* token, std::initializer_list<const char*> keywords)
{
    for (const char* keyword : keywords) {
        if (Is(token, keyword))
            return true;
    }
    return false;
}

// The next token of the current line; empty at its end.
inline const char* Arg(const char** text)
{
    return COM_ParseExt(text, false);
}

inline float ToFloat(const char* token)
{
    return static_cast<float>(std::atof(token));
}

inline bool LooksLikeNumber(const char* token)
{
    const char* digits = token[0] == '-' || token[0] == '+' ? token + 1 : token;
    return std::isdigit(static_cast<unsigned char>(digits[0]))
        || (digits[0] == '.' && std::isdigit(static_cast<unsigned char>(digits[1])));
}

// Reads count numbers of the line; false at the first one missing.
inline bool Numbers(const char** text, int count, float* out)
{
    for (int i = 0; i < count; i++) {
        const char* token = Arg(text);
        if (!token[0])
            return false;
        out[i] = ToFloat(token);
    }
    return true;
}

// One row of the small word tables of the scripts.
struct NamedValue {
    const char* name;
    uint32_t value;
};

// The value of the row named word (letter case ignored); false when no row is.
template <size_t N>
bool FindNamed(const char* word, const NamedValue (&table)[N], uint32_t* value)
{
    for (const NamedValue& row : table) {
        if (Is(word, row.name)) {
            *value = row.value;
            return true;
        }
    }
    return false;
}

// The next token of the line when it is a number; otherwise nothing is consumed.
inline bool OptionalNumber(const char** text, float* value)
{
    const char* peek = *text;
    const char* token = Arg(&peek);
    if (!LooksLikeNumber(token))
        return false;
    *value = ToFloat(token);
    *text = peek;
    return true;
}

} // namespace Renderer::detail
