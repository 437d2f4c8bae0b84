// Linked into every libFuzzer target. Fuzz inputs make the code under test drop over and
// over within microseconds; the drop guard would take that for a storm and end the process,
// so the targets run with the drop clock that spaces drops a second apart.
#include "engine/core/testing/ErrorsTesting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Sys::detail::SetDropClock(&Sys::detail::SpacedDropClock);
    return 0;
}
