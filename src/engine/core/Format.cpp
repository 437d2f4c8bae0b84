#include "engine/core/Format.h"

namespace Str {
namespace detail {

namespace {

int CountArgs(fmt::printf_args args)
{
    int count = 0;
    while (args.get(count))
        ++count;
    return count;
}

// Offset of the conversion that would consume argument number `argIndex` (0-based),
// or npos when the format has no such conversion. '*' widths and precisions count.
size_t FindConversionForArg(std::string_view format, int argIndex)
{
    int consumed = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        size_t start = i++;
        if (i < format.size() && format[i] == '%')
            continue;
        for (; i < format.size(); ++i) {
            char c = format[i];
            if (c == '*') {
                if (consumed++ == argIndex)
                    return start;
                continue;
            }
            if (std::string_view("-+ #0123456789.hlLjzt'").find(c) != std::string_view::npos)
                continue;
            break;
        }
        if (consumed++ == argIndex)
            return start;
    }
    return std::string_view::npos;
}

} // namespace

std::string VFormat(std::string_view format, fmt::printf_args args)
{
    try {
        return fmt::vsprintf(format, args);
    } catch (const fmt::format_error&) {
    }
    // Slow path: keep what can be formatted, stop before the first conversion without an
    // argument; a conversion that still fails has its argument shown by the plain rule.
    size_t cut = FindConversionForArg(format, CountArgs(args));
    std::string_view head = format.substr(0, cut);
    try {
        return fmt::vsprintf(head, args);
    } catch (const fmt::format_error&) {
        return std::string(head);
    }
}

} // namespace detail
} // namespace Str
