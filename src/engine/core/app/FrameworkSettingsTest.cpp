// This executable never runs the start-up: what it finds was registered by the static
// initialisers alone, which is what the command line's -set relies on.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace {

// Compares each registry entry as it stands, with nothing set beforehand. Changing a default, a
// flag or a description in the code means changing its row here.
TEST(FrameworkSettings, CvarsExistBeforeStartUp)
{
    using namespace Cvar;
    struct Case {
        const char* name;
        const char* defaultValue;
        // Compared as a whole, so a flag too many fails just as a missing one does.
        uint32_t flags;
        // The type's name and " - " come before the setting's own text, so a cvar without a
        // description has just "bool - " or "text - ". A cvar with a range, such as com_hunkMegs,
        // has its bounds at the end.
        const char* description;
    };
    const Case cases[] = {
        { "com_ansiColor", "on", 0, "bool - " },
        { "com_consoleCommand", "", 0, "text - " },
        { "common.shutdownOnDrop", "off", Temporary, "bool - shut down engine on game drop" },
        { "common.breakpad.enabled", "on", Temporary | InitOnly,
            "bool - If enabled on startup, starts a process for recording crash dumps" },
        { "common.pedanticShutdown", "off", 0, "bool - run useless shutdown procedures before exit" },
        { "com_hunkMegs", "512", 0, "int - megabytes of memory to allocate for renderer - between 256 and 2047" },
        { "demo.timedemo", "off", Temporary | Cheat, "bool - Whether to show timing statistics at the end of a demo" },
        { "sv_cheats", "on", ReadOnly | SystemInfo, "bool - can cheats be used in the current game" },
        { "common.fixedFrameTime", "0", Cheat, "int - in milliseconds, forces the frame time, 0 for no effect" },
        { "common.framerate.max", "125", 0, "int - the max framerate, 0 for unlimited" },
        { "common.framerate.maxUnfocused", "0", 0, "int - the max framerate when the game is unfocused, 0 for unlimited" },
        { "common.framerate.maxMinimized", "0", 0, "int - the max framerate when the game is minimized, 0 for unlimited" },
        { "common.watchdogTime", "60", 0,
            "int - seconds of server running without a map after which common.watchdogCmd is executed" },
        { "common.watchdogCmd", "", 0, "text - the command triggered by the watchdog, empty for /quit" },
        { "common.showTraceStats", "off", Cheat, "bool - are physics traces stats printed each frame" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvarRecord record;
        // Ends the whole test when a name is missing, since the checks below would read an
        // unfilled record.
        ASSERT_TRUE(FindCvar(c.name, record));
        EXPECT_NE(record.proxy, nullptr) << "registered by a typed cvar";
        EXPECT_EQ(record.defaultValue, c.defaultValue);
        // No script or command line has run, so the value must still be the default.
        EXPECT_EQ(record.value, c.defaultValue);
        EXPECT_EQ(record.flags, c.flags);
        // The record shows the value first, then the typed cvar's own description.
        std::string tail = std::string(" - ") + c.description;
        // Must come before the subtraction below: the sizes are unsigned, so a shorter description
        // would wrap round to a huge offset and make substr throw.
        ASSERT_GE(record.description.size(), tail.size()) << record.description;
        EXPECT_EQ(record.description.substr(record.description.size() - tail.size()), tail);
    }
}

// Looks the commands up in the registry without running them, as both would end the program.
TEST(FrameworkSettings, CommandsExistBeforeStartUp)
{
    struct Case {
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        { "quit", "quits the program" },
        { "injectFault", "make the program error and crash" },
    };
    Cmd::CommandMap& commands = Cmd::GetCommandMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = commands.find(c.name);
        // Stops here when the command is missing, because the end iterator must not be
        // dereferenced below.
        ASSERT_NE(found, commands.end());
        EXPECT_EQ(found->second.description, c.description);
    }
}

} // namespace
