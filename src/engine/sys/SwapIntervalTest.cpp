/*
 * Runs GLimp_SetSwapInterval against a fake driver and checks both the order of the intervals
 * asked for and the warnings logged. The fake sits in the shared SDL call table and works on the
 * file-level vectors, which the test sets anew for each row before the call.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/CvarCapture.h"
#include "engine/sys/detail/SdlCalls.h"

namespace {

// The intervals that the fake driver accepts, and every interval asked of it.
std::vector<int> accepted;
std::vector<int> asked;

// Sets an SDL error that names the interval, so that each expected warning shows which refusal it
// reports.
int FakeSwapInterval(int interval)
{
    asked.push_back(interval);
    for (int ok : accepted) {
        if (ok == interval)
            return 0;
    }
    SDL_SetError("refused %d", interval);
    return -1;
}

TEST(SwapInterval, RefusedIntervalsFallBackStepByStep)
{
    struct Row {
        int interval;
        std::vector<int> accepted;
        std::vector<int> asked;
        std::vector<std::string> warnings;
    };
    const Row rows[] = {
        { 0, { 0 }, { 0 }, {} },
        { -2, { 2 }, { -2, 2 }, { "Adaptive sync is unsupported, fallback to generic sync: refused -2" } },
        { -2, { 1 }, { -2, 2, 1 },
            { "Adaptive sync is unsupported, fallback to generic sync: refused -2",
                "Sync interval 2 is unsupported, fallback to 1: refused 2" } },
        { 2, { 1 }, { 2, 1 }, { "Sync interval 2 is unsupported, fallback to 1: refused 2" } },
        { 5, { 0 }, { 5, 1, 0 },
            { "Sync interval 5 is unsupported, fallback to 1: refused 5",
                "Sync is unsupported, disabling sync: refused 1" } },
        { 1, { 0 }, { 1, 0 }, { "Sync is unsupported, disabling sync: refused 1" } },
        { 0, {}, { 0 }, { "Can't disable sync, something is wrong: refused 0" } },
        { -1, {}, { -1, 1, 0 },
            { "Adaptive sync is unsupported, fallback to generic sync: refused -1",
                "Sync is unsupported, disabling sync: refused 1", "Can't disable sync, something is wrong: refused 0" } },
    };
    GLimp::detail::Sdl().glSetSwapInterval = &FakeSwapInterval;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.interval << " with " << testing::PrintToString(row.accepted));
        accepted = row.accepted;
        asked.clear();
        CvarCapture capture;
        GLimp_SetSwapInterval(row.interval);
        EXPECT_EQ(asked, row.asked);
        std::vector<std::string> warnings;
        for (const std::string& line : capture.lines) {
            // Cuts the logger's prefix, which ends at the first ": ". The colon before SDL's
            // reason comes later in the line and stays in the text compared.
            if (line.find("sync") != std::string::npos || line.find("Sync") != std::string::npos)
                warnings.push_back(line.substr(line.find(": ") + 2));
        }
        EXPECT_EQ(warnings, row.warnings) << capture.Text();
    }
    // A default-made table is what Sdl() starts with, so this takes the fake out again for later
    // tests in the process.
    GLimp::detail::Sdl() = {};
}

} // namespace
