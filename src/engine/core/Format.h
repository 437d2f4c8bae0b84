#pragma once

#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace Str {

namespace detail {
std::string VFormat(std::string_view format, fmt::printf_args args);
}

// printf-style formatting with the argument types checked at run time. Never throws: a
// conversion that has no argument left ends the output just before it.
template <typename... Args>
[[nodiscard]] std::string Format(std::string_view format, const Args&... args)
{
    return detail::VFormat(format, fmt::make_printf_args(args...));
}

} // namespace Str
