#pragma once

// The screenshot of a test cgame's frame, for the process tests that compare it with a
// picture of their own.

#include <chrono>
#include <string>

#include <sched.h>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace CGameTest {

inline size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        count++;
    return count;
}

// Waits for a few frames drawn by the module, takes "screenshots/tallowmere-<name>.png" of the
// last and waits until it is whole. Call it under ASSERT_NO_FATAL_FAILURE.
inline void TakeScreenshot(EngineTest::EngineProcess& engine, const std::string& name)
{
    constexpr size_t kFrames = 5;
    const std::string frame = "testcgame drawscreen ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (Count(engine.Log(), frame) < kFrames && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
    ASSERT_GE(Count(engine.Log(), frame), kFrames) << engine.Log();
    engine.WriteInput("screenshotPNG " + name + "\n");
    ASSERT_TRUE(engine.WaitForLog("Wrote screenshots/tallowmere-" + name + ".png")) << engine.Log();
    // The file is written when the back end runs the frame's commands: a frame later it is whole.
    const size_t frames = Count(engine.Log(), frame);
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(EngineTest::kGuardMs);
    while (Count(engine.Log(), frame) < frames + 2 && std::chrono::steady_clock::now() < deadline) {
        engine.ReadAvailable();
        sched_yield();
    }
}

} // namespace CGameTest
