#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/LogTarget.h"

namespace {

// The client's switch reaches the graphical log target without any start-up: a line logged
// while cl_noprint is on is taken and dropped, together with whatever waited before it.
TEST(ClientPrinting, NoPrintMakesTheConsoleDropLines)
{
    Cvar::SetValue("cl_noprint", "1");
    Log::Dispatch(Log::Event { "dropped" }, Log::kMaskGraphical);
    Cvar::SetValue("cl_noprint", "0");
    GraphicalTarget::SetConsoleInitialized(true);
    Log::Dispatch(Log::Event { "kept" }, Log::kMaskGraphical);
    GraphicalTarget::SetConsoleInitialized(false);
    EXPECT_EQ(GraphicalTarget::TakeQueuedLines(), std::vector<std::string> { "kept" });
}

} // namespace
