#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/string/Format.h"

namespace Log {

// A message of level L passes a logger whose level is V when V <= L.
enum class Level : int { DEBUG = 0, VERBOSE = 1, NOTICE = 2, WARNING = 3 };

} // namespace Log

namespace Cvar {

template <>
struct CvarTraits<Log::Level> {
    static constexpr const char* kTypeName = "log level";
    // Case-sensitive: "warning"/"warn", "info"/"notice", "verbose", "debug"/"all".
    static bool Parse(const std::string& text, Log::Level& out);
    static std::string Serialize(Log::Level value);
};

} // namespace Cvar

namespace Log {

// A named logger. Its level lives in the cvar "logs.level.<name>", which copies of the
// logger share. Loggers are meant to be static objects; they may be used from any thread.
class Logger {
public:
    explicit Logger(std::string_view name, std::string prefix = "", Level defaultLevel = Level::NOTICE);

    // With arguments the format is printf-style; without, the text is taken as it stands
    // (a '%' in it is printed as is). Nothing is formatted unless the level passes.
    template <typename... Args>
    void Warn(std::string_view format, const Args&... args) const { Emit(Level::WARNING, format, args...); }
    template <typename... Args>
    void Notice(std::string_view format, const Args&... args) const { Emit(Level::NOTICE, format, args...); }
    template <typename... Args>
    void Verbose(std::string_view format, const Args&... args) const { Emit(Level::VERBOSE, format, args...); }
    // Debug messages are never held back by the spam suppression.
    template <typename... Args>
    void Debug(std::string_view format, const Args&... args) const { Emit(Level::DEBUG, format, args...); }

    [[nodiscard]] bool Admits(Level level) const
    {
        return static_cast<int>(m_level->Get()) <= static_cast<int>(level);
    }

    // A copy sharing the level cvar whose messages are never counted or held back.
    [[nodiscard]] Logger WithoutSuppression() const;

    // The prefix, one blank and the message; the message alone when there is no prefix.
    [[nodiscard]] std::string Prefix(std::string message) const;

    // The spam-suppression step, then delivery; format identifies repeats of a message.
    void Dispatch(std::string message, Level level, std::string_view format) const;

private:
    template <typename... Args>
    void Emit(Level level, std::string_view format, const Args&... args) const
    {
        if (!Admits(level))
            return;
        if constexpr (sizeof...(Args) == 0)
            Dispatch(Prefix(std::string(format)), level, format);
        else
            Dispatch(Prefix(Str::Format(format, args...)), level, format);
    }

    std::shared_ptr<Cvar::Cvar<Level>> m_level;
    std::string m_prefix;
    bool m_suppression = true;
};

// The engine's general logger, "default". Function-local, so usable during static
// initialisation by any translation unit.
Logger& DefaultLogger();

// Adds the level's prefix ("^3Warn: ", "^5Debug: ") and delivers to all three targets.
void DispatchByLevel(std::string message, Level level);

// Unfiltered notice-level output for command results: no logger, no prefix, no suppression.
void NoticeText(std::string text);
template <typename... Args>
void Notice(std::string_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
        NoticeText(std::string(format));
    else
        NoticeText(Str::Format(format, args...));
}

} // namespace Log
