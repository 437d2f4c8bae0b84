// The main of every test executable.
//
// A drop storm (quick drops in a row) is fatal by design, and tests that walk tables of
// failing inputs drop many times within microseconds. The drop guard therefore reads a
// clock here on which every drop lands a second after the previous one; the guard's own
// tests put it on a clock of their choosing.
#include <gtest/gtest.h>

#include "engine/core/testing/ErrorsTesting.h"

int main(int argc, char** argv)
{
    Sys::detail::SetDropClock(&Sys::detail::SpacedDropClock);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
