// The main of every test executable.
//
// A drop storm (quick drops in a row) is fatal by design, and tests that walk tables of
// failing inputs drop many times within microseconds. The drop guard therefore reads a
// clock here on which every drop lands a second after the previous one; the guard's own
// tests put it on a clock of their choosing. The termination-signal handling likewise gets
// a clock on which its waits end at once, so that no test waits out its windows in real
// time; its own tests step a clock of theirs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/core/testing/ErrorsTesting.h"
#include "engine/core/testing/SignalHandlingTesting.h"

namespace {

// Under AddressSanitizer, LeakSanitizer's check at exit reads the main thread's dynamic TLS,
// where Mesa's software driver leaves a stale entry once libGL unloads it at the window's
// end, and now and then crashes on it after the test has passed. Loaded here for good, the
// driver is never unloaded. Without the driver (or outside that build) this does nothing.
void KeepTheGLDriverLoaded()
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    (void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
#endif
#endif
}

} // namespace

int main(int argc, char** argv)
{
    KeepTheGLDriverLoaded();
    Sys::detail::SetDropClock(&Sys::detail::SpacedDropClock);
    Sys::detail::SetSignalClock(Sys::detail::InstantSignalClock());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
