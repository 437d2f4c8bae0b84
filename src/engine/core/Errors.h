#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "engine/core/Format.h"

namespace Sys {

// The exception of a drop. Deliberately not derived from std::exception: only the frame
// loop in main catches it.
class DropErr {
public:
    DropErr(bool error, std::string message)
        : m_error(error)
        , m_message(std::move(message))
    {
    }
    [[nodiscard]] bool is_error() const { return m_error; }
    [[nodiscard]] const std::string& what() const { return m_message; }

private:
    bool m_error;
    std::string m_message;
};

[[noreturn]] void DropText(std::string message);
[[noreturn]] void ErrorText(std::string message);

// Abandons the current game: throws DropErr up to the frame loop.
template <typename... Args>
[[noreturn]] void Drop(std::string_view format, const Args&... args) { DropText(Str::Format(format, args...)); }

// Fatal: logs, shuts down and exits with status 1.
template <typename... Args>
[[noreturn]] void Error(std::string_view format, const Args&... args) { ErrorText(Str::Format(format, args...)); }

} // namespace Sys
