/*
 * Carries an admitted message from a logger to the targets. A Logger's Emit checks the level held
 * in its cvar, adds the prefix and calls Logger::Dispatch, which asks one suppression table,
 * common to the loggers, whether to go on. What passes reaches DispatchByLevel, where the level's
 * marker is put in front and the event goes to all three targets. NoticeText enters at that last
 * step, past level check and table. The suppression cvars and the table are function-local
 * statics, so a message logged early in static initialisation still finds them constructed.
 */
#include "engine/core/log/Log.h"

#include <mutex>

#include "engine/core/log/LogTarget.h"
#include "engine/core/detail/LogSuppression.h"

namespace Cvar {

// Leaves out untouched when it returns false. Several spellings share a level, so a value need not
// read back as it was typed: "info" parses to NOTICE, which Serialize writes as "notice".
bool CvarTraits<Log::Level>::Parse(const std::string& text, Log::Level& out)
{
    struct Name {
        const char* text;
        Log::Level level;
    };
    static constexpr Name kNames[] = {
        { "warning", Log::Level::WARNING },
        { "warn", Log::Level::WARNING },
        { "info", Log::Level::NOTICE },
        { "notice", Log::Level::NOTICE },
        { "verbose", Log::Level::VERBOSE },
        { "debug", Log::Level::DEBUG },
        { "all", Log::Level::DEBUG },
    };
    for (const Name& name : kNames) {
        if (text == name.text) {
            out = name.level;
            return true;
        }
    }
    return false;
}

std::string CvarTraits<Log::Level>::Serialize(Log::Level value)
{
    switch (value) {
    case Log::Level::DEBUG:
        return "debug";
    case Log::Level::VERBOSE:
        return "verbose";
    case Log::Level::NOTICE:
        return "notice";
    case Log::Level::WARNING:
        return "warning";
    }
    // Reached only by a value outside the four enumerators; the result is still a name that Parse
    // accepts.
    return "notice";
}

} // namespace Cvar

namespace Log {

namespace {

struct SuppressionCvars {
    Cvar::Cvar<bool> enabled { "logs.suppression.enabled", "Whether to suppress log messages that are printed too many times", 0, true };
    Cvar::Range<Cvar::Cvar<int>> interval { "logs.suppression.interval", "Interval in milliseconds for detecting log spam", 0, 2000, 1, 1000000 };
    Cvar::Range<Cvar::Cvar<int>> count { "logs.suppression.count", "Number of occurrences for a message to be considered log spam", 0, 10, 1, 1000000 };
    Cvar::Range<Cvar::Cvar<int>> bufferSize { "logs.suppression.bufferSize", "How many distinct messages to track for log suppression", 0, 50, 1, 1000000 };
};

// Function-local so that a logger used during static initialisation finds them; the
// typed values are what the registry accepted, so they always parse and are in range.
SuppressionCvars& GetSuppressionCvars()
{
    static SuppressionCvars cvars;
    return cvars;
}

// Constructs the cvars during static initialisation even if nothing is logged by then. Without it
// they would first exist when a message reaches the suppression step.
[[maybe_unused]] const bool suppressionCvarsRegistered = (GetSuppressionCvars(), true);

struct Suppression {
    std::mutex mutex;
    detail::SuppressionTable table;
};

Suppression& GetSuppression()
{
    static Suppression suppression;
    return suppression;
}

} // namespace

Logger::Logger(std::string_view name, std::string prefix, Level defaultLevel)
    : m_prefix(std::move(prefix))
{
    std::string cvarName = "logs.level." + std::string(name);
    std::string description = "Log::Level - logs from '" + std::string(name) + "' below the level specified are filtered";
    m_level = std::make_shared<Cvar::Cvar<Level>>(std::move(cvarName), std::move(description), 0, defaultLevel);
}

Logger Logger::WithoutSuppression() const
{
    Logger copy = *this;
    copy.m_suppression = false;
    return copy;
}

std::string Logger::Prefix(std::string message) const
{
    if (m_prefix.empty())
        return message;
    return m_prefix + " " + message;
}

void Logger::Dispatch(std::string message, Level level, std::string_view format) const
{
    if (m_suppression && level != Level::DEBUG) {
        SuppressionCvars& cvars = GetSuppressionCvars();
        if (cvars.enabled.Get()) {
            // The table's lock ends with the inner block, before delivery, so a target that logs
            // from Process does not find this mutex held by its own thread.
            detail::SuppressionDecision decision;
            {
                Suppression& suppression = GetSuppression();
                std::lock_guard lock(suppression.mutex);
                // The key is the format, not the finished text: "run 1" and "run 2" from "run %d"
                // count as repeats. The logger is not part of it, so two loggers using the same
                // format share one count.
                decision = suppression.table.Step(format, detail::Milliseconds(), cvars.interval.Get(),
                    cvars.count.Get(), cvars.bufferSize.Get());
            }
            switch (decision) {
            case detail::SuppressionDecision::Deliver:
                break;
            case detail::SuppressionDecision::DeliverWithNote:
                message += " [further messages like this will be suppressed]";
                break;
            case detail::SuppressionDecision::HoldBack:
                return;
            }
        }
    }
    DispatchByLevel(std::move(message), level);
}

Logger& DefaultLogger()
{
    static Logger logger("default");
    return logger;
}

void DispatchByLevel(std::string message, Level level)
{
    switch (level) {
    // The marker goes before the logger's own prefix: a warning "done" from a logger with prefix
    // "[P]" becomes "^3Warn: [P] done".
    case Level::WARNING:
        message.insert(0, "^3Warn: ");
        break;
    case Level::DEBUG:
        message.insert(0, "^5Debug: ");
        break;
    case Level::NOTICE:
    case Level::VERBOSE:
        break;
    }
    Dispatch(Event { std::move(message) }, kMaskAll);
}

void NoticeText(std::string text)
{
    DispatchByLevel(std::move(text), Level::NOTICE);
}

} // namespace Log
