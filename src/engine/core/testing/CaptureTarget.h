#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log/LogTarget.h"

// Takes the terminal slot's messages for the length of a test.
class CaptureTarget : public Log::Target {
public:
    CaptureTarget();
    ~CaptureTarget() override;
    CaptureTarget(const CaptureTarget&) = delete;
    CaptureTarget& operator=(const CaptureTarget&) = delete;

    bool Process(const std::deque<std::string>& pending) override
    {
        lines.insert(lines.end(), pending.begin(), pending.end());
        return true;
    }

    // The lines as the terminal would have shown them, each ended by a newline.
    [[nodiscard]] std::string Text() const;

    std::vector<std::string> lines;

private:
    Log::Target* m_previous;
};

// What the call logged on the terminal, each line ended by a newline.
template <typename Call>
std::string CapturedLog(Call&& call)
{
    CaptureTarget capture;
    std::forward<Call>(call)();
    return capture.Text();
}
