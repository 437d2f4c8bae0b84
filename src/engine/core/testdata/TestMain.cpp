// The main of every test executable.
//
// A drop storm (quick drops in a row) is fatal by design, and tests that walk tables of
// failing inputs drop many times within microseconds. The drop guard therefore reads a
// clock here on which every drop lands a second after the previous one; the guard's own
// tests put it on a clock of their choosing. The termination-signal handling likewise gets
// a clock on which its waits end at once, so that no test waits out its windows in real
// time; its own tests step a clock of theirs.
#include <gtest/gtest.h>

#include "engine/core/testing/ErrorsTesting.h"
#include "engine/core/testing/SignalHandlingTesting.h"

int main(int argc, char** argv)
{
    Sys::detail::SetDropClock(&Sys::detail::SpacedDropClock);
    Sys::detail::SetSignalClock(Sys::detail::InstantSignalClock());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
