/*
 * Writes finished log lines to standard error; level filtering and formatting have already
 * happened by the time Deliver gets the text.
 */
#include "engine/core/Log.h"

#include <cstdio>

namespace Log {

Logger::Logger(std::string_view name, std::string prefix, Level defaultLevel)
    : m_name(name)
    , m_prefix(std::move(prefix))
    , m_level(defaultLevel)
{
}

void Logger::Deliver(Level level, std::string message) const
{
    // NOTICE and VERBOSE get no marker; a warning "lost" from a logger with prefix "net" comes out
    // as "^3Warn: net lost".
    const char* levelPrefix = level == Level::WARNING ? "^3Warn: " : level == Level::DEBUG ? "^5Debug: " : "";
    std::string line = levelPrefix;
    if (!m_prefix.empty())
        line += m_prefix + " ";
    line += message;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void NoticeText(std::string text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace Log
