// The history file as the disk may hold it: any bytes. Every entry read is one line of the
// text, none holds a line feed, and writing the entries back gives a file that reads back
// to the same number of entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/console/ConsoleHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto lines = Console::ParseHistoryFile(text);
    size_t bytes = 0;
    for (const std::string& line : lines) {
        if (line.find('\n') != std::string::npos)
            std::abort();
        bytes += line.size() + 1;
    }
    if (bytes > size)
        std::abort();
    if (Console::ParseHistoryFile(Console::HistoryFileText(lines)).size() != lines.size())
        std::abort();
    return 0;
}
