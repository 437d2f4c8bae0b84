#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "engine/core/log/LogTarget.h"

namespace Log {

// The log file under the home path. Until the file is open its messages stay pending.
class LogFileTarget : public Target {
public:
    [[nodiscard]] bool Process(const std::deque<std::string>& pending) override;
};

// Opens the log file once at start-up under homePath, by the logs.logFile.* cvars: truncated
// or appended to, mode 0600, line-buffered when forced. Does nothing while
// logs.logFile.active is off (turning it on later opens the file then). A failure to open
// is fatal: "Could not open log file %s: %s".
void OpenLogFile(std::string_view homePath);

// Flushes the open log file; false when that fails.
[[nodiscard]] bool FlushLogFile();

} // namespace Log
