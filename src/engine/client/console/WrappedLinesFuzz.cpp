// Log lines are any bytes: cut UTF-8, lone carets, unfinished colour codes. Wrapped at any
// width, and re-wrapped to another, the walk ends at the text's end and no scrollback line
// holds more visible characters than the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/client/console/GraphicalConsole.h"
#include "engine/core/string/Color.h"

namespace {

void CheckWidth(int width)
{
    for (const std::string& line : con.lines) {
        if (Color::StrlenNocolor(line) > width)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int width = 1 + data[0] % 64;
    const int rewrapped = 1 + data[1] % 64;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    con = {};
    con.textWidthInChars = width;
    Con_AddWrappedLine(text);
    CheckWidth(width);

    // One pixel a character, no layout: the renderer's width is the line's.
    Client::ConsoleHost().videoWidth = [rewrapped] { return rewrapped; };
    Client::ConsoleHost().wideCharWidth = [] { return 1.0f; };
    if (!Con_CheckResize() || con.textWidthInChars != rewrapped)
        std::abort();
    CheckWidth(rewrapped);
    return 0;
}
