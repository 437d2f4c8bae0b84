/*
 * Checks the clock in a child process that answers through its exit code: 0 for success, 1 for a
 * non-zero first reading, 2 for a step backwards.
 */
#include "engine/core/os/Clock.h"

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

TEST(Milliseconds, FirstCallReturnsZeroAndNeverDecreases)
{
    // A fresh process, so that this is the clock's first call there.
    std::string style = GTEST_FLAG_GET(death_test_style);
    // This style runs the test binary anew, so the child starts with the clock's static origin
    // unset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int first = Sys::Milliseconds();
            int previous = first;
            for (int i = 0; i < 100000; ++i) {
                int now = Sys::Milliseconds();
                if (now < previous)
                    _exit(2);
                previous = now;
            }
            _exit(first == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
