#pragma once

#include <deque>
#include <string>

namespace Log {

// One message on its way to the targets, with its final text.
struct Event {
    std::string text;
};

// The three target slots and their mask bits.
enum TargetSlot : int { GraphicalSlot = 0, TtySlot = 1, LogFileSlot = 2 };
inline constexpr int kMaskGraphical = 1;
inline constexpr int kMaskTty = 2;
inline constexpr int kMaskLogFile = 4;
inline constexpr int kMaskAll = 7;

// A slot keeps at most this many messages its target has not taken yet; older ones go.
inline constexpr size_t kMaxPendingMessages = 512;

// A log output. Process receives, oldest first, every message of its slot not taken yet;
// true takes them all, false leaves them pending for the next message. It runs under its
// slot's mutex and must not log to its own slot (use DispatchLater for that).
class Target {
public:
    virtual ~Target() = default;
    [[nodiscard]] virtual bool Process(const std::deque<std::string>& pending) = 0;
};

// Stores a static target in its slot; called from static initialisers, never undone.
void RegisterTarget(TargetSlot slot, Target* target);

// Delivers the event to every target whose bit is set in mask (bits above 4 are ignored).
// Does nothing once the process is exiting.
void Dispatch(const Event& event, int mask);

// For a target's Process: delivers the text once the current dispatch has released its
// slot, so that a target can report its own failure to the other targets.
void DispatchLater(std::string text, int mask);

} // namespace Log
