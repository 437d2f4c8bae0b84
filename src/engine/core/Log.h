#pragma once

#include <string>
#include <string_view>

#include "engine/core/Format.h"

namespace Log {

enum class Level : int { DEBUG = 0, VERBOSE = 1, NOTICE = 2, WARNING = 3 };

// A named logger. Minimal form: filters by a fixed level and writes to standard error.
// The level cvar, suppression and the log targets replace the inside; the interface stays.
class Logger {
public:
    explicit Logger(std::string_view name, std::string prefix = "", Level defaultLevel = Level::NOTICE);

    template <typename... Args>
    void Warn(std::string_view format, const Args&... args) { Emit(Level::WARNING, format, args...); }
    template <typename... Args>
    void Notice(std::string_view format, const Args&... args) { Emit(Level::NOTICE, format, args...); }
    template <typename... Args>
    void Verbose(std::string_view format, const Args&... args) { Emit(Level::VERBOSE, format, args...); }
    template <typename... Args>
    void Debug(std::string_view format, const Args&... args) { Emit(Level::DEBUG, format, args...); }

    [[nodiscard]] bool Admits(Level level) const { return static_cast<int>(m_level) <= static_cast<int>(level); }

private:
    template <typename... Args>
    void Emit(Level level, std::string_view format, const Args&... args)
    {
        if (!Admits(level))
            return;
        Deliver(level, Str::Format(format, args...));
    }
    void Deliver(Level level, std::string message) const;

    std::string m_name;
    std::string m_prefix;
    Level m_level;
};

// Unfiltered notice-level output for command results: no logger, no prefix, no suppression.
void NoticeText(std::string text);
template <typename... Args>
void Notice(std::string_view format, const Args&... args) { NoticeText(Str::Format(format, args...)); }

} // namespace Log
