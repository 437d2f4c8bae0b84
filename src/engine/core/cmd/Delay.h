#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cmd/CmdBase.h"

// Commands run later, after a time or a number of frames ("delay"). Main thread only.
namespace Cmd {

struct DelayedCommand {
    std::string name; // empty when none was given
    std::string command;
    // Steady-clock time in nanoseconds at which a timed entry is due; 0 for frame entries.
    int64_t deadline;
    // The frameCount that a frame entry must pass; 0 for timed entries.
    int64_t frameTarget;
    int32_t inFrames; // 1 for a frame entry, 0 for a timed one
};

// Frames counted by ExecuteDelayedCommands. 64 bits, so that neither the count nor a target
// of many frames can wrap.
extern int64_t frameCount;

// The pending entries in creation order.
[[nodiscard]] const std::vector<DelayedCommand>& GetDelayedCommands();
void AddDelayedCommand(DelayedCommand entry);

// The frame's check: counts one frame, then appends every due entry's command to the
// command buffer (with cvar substitution) and removes it, keeping the order of the list.
void ExecuteDelayedCommands();
// The same check at a given steady-clock time in nanoseconds.
void ExecuteDelayedCommands(int64_t now);

// The steady clock the deadlines are read from, in nanoseconds.
[[nodiscard]] int64_t DelayClockNow();

// The name of every pending entry that begins with the prefix, ASCII case ignored, once per
// entry, in list order.
[[nodiscard]] CompletionList CompleteDelayNames(std::string_view prefix);

} // namespace Cmd
