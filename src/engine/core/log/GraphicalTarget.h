#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/core/log/LogTarget.h"

// The in-game console's log target. Until the console is initialised it refuses lines, so
// they wait (the newest 512) in its slot; afterwards they go to the console's line queue,
// which the console drains once a frame.
class GraphicalTarget : public Log::Target {
public:
    [[nodiscard]] bool Process(const std::deque<std::string>& pending) override;

    // Called by the console when it starts and stops.
    static void SetConsoleInitialized(bool initialized);
    // The client's switch (cl_noprint) under which the target takes every line and drops it;
    // until one is set no line is dropped. Asked on whatever thread logs.
    using DropLinesFunction = bool (*)();
    static void SetDropLinesFunction(DropLinesFunction function);
    // Takes the queued lines, oldest first.
    [[nodiscard]] static std::vector<std::string> TakeQueuedLines();
};
