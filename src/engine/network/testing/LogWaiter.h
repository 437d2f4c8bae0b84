#pragma once

// Takes the terminal's messages for the length of a test, from any thread, and lets the test
// wait for a message that another thread logs.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/testing/CvarCapture.h"

namespace NetworkTest {

class LogWaiter : public CvarCapture {
public:
    // Runs under the terminal slot's mutex, on whichever thread logged.
    bool Process(const std::deque<std::string>& pending) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_lines.insert(m_lines.end(), pending.begin(), pending.end());
        }
        m_changed.notify_all();
        return true;
    }

    // How many lines hold the text.
    [[nodiscard]] int Count(std::string_view text)
    {
        std::lock_guard lock(m_mutex);
        return CountLocked(text);
    }

    // Waits until count lines hold the text; false when that did not happen within a bound
    // that only a broken test reaches.
    [[nodiscard]] bool WaitFor(std::string_view text, int count = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return CountLocked(text) >= count; });
    }

    [[nodiscard]] std::string All()
    {
        std::lock_guard lock(m_mutex);
        std::string text;
        for (const std::string& line : m_lines)
            text += line + "\n";
        return text;
    }

private:
    int CountLocked(std::string_view text) const
    {
        int count = 0;
        for (const std::string& line : m_lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

} // namespace NetworkTest
