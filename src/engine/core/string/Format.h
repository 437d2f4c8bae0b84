#pragma once

#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace Str {

namespace detail {
std::string VFormat(std::string_view format, fmt::printf_args args);
}

// printf-style formatting with the argument types checked at run time. Never throws:
// - a conversion that has no argument left ends the output just before it, and so does a
//   conversion cut off by the end of the format;
// - an argument that does not suit its conversion ("%d" given a string, "%s" given a number)
//   is shown in its natural form: text as text, integers in decimal, floating point as "%g",
//   pointers in hexadecimal, keeping a plain width and the '-' flag.
template <typename... Args>
[[nodiscard]] std::string Format(std::string_view format, const Args&... args)
{
    return detail::VFormat(format, fmt::make_printf_args(args...));
}

} // namespace Str
