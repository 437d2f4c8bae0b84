#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Log::detail {

enum class SuppressionDecision { Deliver, DeliverWithNote, HoldBack };

// The table that recognises log spam by format text. Not thread-safe: the caller holds
// the one suppression mutex around Step.
class SuppressionTable {
public:
    // now and interval in milliseconds; count is the occurrence that gets the note; the
    // table is resized to size slots first, so a change of the size takes effect at once.
    [[nodiscard]] SuppressionDecision Step(std::string_view format, int now, int interval, int count, int size);

private:
    struct Slot {
        std::string format;
        int count = 0;
        int time = -2000000;
    };
    std::vector<Slot> m_slots;
};

// The millisecond clock that suppression reads (Sys::Milliseconds); tests substitute a fake
// one, and null puts it back.
using Clock = int (*)();
void SetClock(Clock clock);
[[nodiscard]] int Milliseconds();

} // namespace Log::detail
