/*
 * While it lives, this target holds the terminal slot and gathers every pending message in a
 * public vector; the previous target returns on destruction, so nested captures must end in
 * reverse order.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/core/log/LogTarget.h"
#include "engine/core/detail/LogSlots.h"

// Takes the terminal slot's messages for the length of a test.
class CaptureTarget : public Log::Target {
public:
    CaptureTarget() { m_previous = Log::detail::ExchangeTarget(Log::TtySlot, this); }
    ~CaptureTarget() override { (void)Log::detail::ExchangeTarget(Log::TtySlot, m_previous); }
    CaptureTarget(const CaptureTarget&) = delete;
    CaptureTarget& operator=(const CaptureTarget&) = delete;

    bool Process(const std::deque<std::string>& pending) override
    {
        // Appends, so earlier batches stay in front.
        lines.insert(lines.end(), pending.begin(), pending.end());
        return true;
    }

    std::vector<std::string> lines;

private:
    Log::Target* m_previous;
};
