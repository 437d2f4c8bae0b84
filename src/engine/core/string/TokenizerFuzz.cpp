// Text assets come from packages anyone can make: both tokenisers, the skip helpers and the
// wildcard filter must take any bytes, always advance and never leave the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/string/Filter.h"
#include "engine/core/string/Tokenizer.h"

namespace {

void ReadAll(const std::string& text, const char* (*parse)(const char**, bool), bool allowLineBreaks)
{
    const char* begin = text.c_str();
    const char* end = begin + std::strlen(begin);
    const char* cursor = begin;
    int emptyInARow = 0;
    while (cursor) {
        const char* before = cursor;
        const char* token = parse(&cursor, allowLineBreaks);
        if (std::strlen(token) > 1023)
            std::abort();
        if (cursor && (cursor < begin || cursor > end))
            std::abort();
        // Without line breaks an empty token may leave the cursor in place once, never twice.
        if (cursor == before && ++emptyInARow > 1)
            std::abort();
        if (cursor != before)
            emptyInARow = 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool allowLineBreaks : {true, false}) {
        ReadAll(text, COM_ParseExt, allowLineBreaks);
        ReadAll(text, COM_ParseEscaped, allowLineBreaks);
    }

    const char* cursor = text.c_str();
    while (cursor && *cursor) {
        (void)SkipBracedSection(&cursor);
        COM_SkipRestOfLine(&cursor);
    }

    size_t split = text.find('\n');
    std::string filter = text.substr(0, split);
    std::string name = split == std::string::npos ? "" : text.substr(split + 1);
    (void)Com_Filter(filter.c_str(), name.c_str(), 0);
    (void)Com_Filter(filter.c_str(), name.c_str(), 1);
    return 0;
}
