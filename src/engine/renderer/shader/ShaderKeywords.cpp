#include "engine/renderer/shader/ShaderKeywords.h"

#include "engine/core/string/Tokenizer.h"

// FIXME: general keywords are not known yet; each is skipped with the rest of its line.
void ParseShaderKeyword(const char*, const char** text)
{
    COM_SkipRestOfLine(text);
}
