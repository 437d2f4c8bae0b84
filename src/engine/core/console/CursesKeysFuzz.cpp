// Arbitrary key streams through the curses console's byte decoder and the field's editing
// operations: every code point typed is one the field can hold, and the cursor never leaves
// the text nor the scroll the cursor's reach.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/console/ConsoleField.h"
#include "engine/core/console/CursesInputDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CursesInputDecoder decoder;
    ConsoleField field;
    size_t next = 0;
    auto read = [&] { return next < size ? static_cast<int>(data[next++]) : -1; };
    while (next < size) {
        const uint8_t key = data[next++];
        switch (key % 16) {
        case 0:
            field.CursorLeft();
            break;
        case 1:
            field.CursorRight();
            break;
        case 2:
            field.DeletePrev(key / 16);
            break;
        case 3:
            field.DeleteNext(key / 16);
            break;
        case 4:
            field.SetWidth(key / 16 - 2);
            break;
        case 5:
            field.CursorStart();
            break;
        case 6:
            field.CursorEnd();
            break;
        case 7:
            field.SetCursor(key);
            break;
        default:
            if (key >= 32) {
                for (char32_t c : decoder.Decode(key, read)) {
                    if (c > 0x10ffff)
                        std::abort();
                    field.AddChar(c);
                }
            }
            break;
        }
        const int length = static_cast<int>(field.GetText().size());
        if (field.GetCursor() < 0 || field.GetCursor() > length || field.GetScroll() < 0)
            std::abort();
        if (field.GetCursor() < field.GetScroll() && field.GetScroll() - field.GetCursor() > 16 * (length + 1))
            std::abort();
    }
    return 0;
}
