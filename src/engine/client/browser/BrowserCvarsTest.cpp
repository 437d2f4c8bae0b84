/*
 * Checks the cvars and commands of the server browser and the remote console as the client fixture
 * leaves them, then tries a value outside a cvar's range.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/testing/ClientFixture.h"
#include "engine/client/testing/CvarRows.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace {

using BrowserCvars = ClientTest::ClientFixture;

// Each row gives name, default, flags and description. The range is checked through the
// description's text, so a changed limit needs its row changed as well.
TEST_F(BrowserCvars, RegisteredWithTheirDefaultsFlagsRangesAndDescriptions)
{
    // Temporary is 0x100 on the wire.
    const ClientTest::CvarRow kRows[] = {
        {"cl_gamename", "TALLOWMERE", 0x100, "game name for master server queries"},
        {"cl_maxPing", "800", 0, "ping timeout for server list - between 100 and 9999"},
        {"cl_pingSpacing", "5", 0, "milliseconds between ping packets (1st attempt) - between 0 and 5000"},
        {"cl_pingSpacingRetry1", "50", 0,
            "milliseconds between ping packets for 1st retry or -1 to disable retry - between -1 and 5000"},
        {"cl_pingSpacingRetry2", "125", 0,
            "milliseconds between ping packets for 2nd retry or -1 to disable retry - between -1 and 5000"},
        {"cl_serverStatusResendTime", "750", 0, "timeout (ms) for serverstatus requests - between 100 and 9999"},
        {"rcon.client.destination", "", 0, "Destination address for rcon commands, if empty the current server."},
        {"rcon.client.password", "", 0, "Password used to protect the remote console"},
        // 1, not 0: the password travels in clear only when the player asks for it.
        {"rcon.client.secure", "1", 0,
            "How secure the Rcon protocol should be: 0: Allow unencrypted rcon, 1: Require encryption, 2: Require "
            "encryption and challenge check - between 0 and 2"},
    };
    ClientTest::ExpectCvarRows(kRows);
    // The rows have no column for secrecy, so it is asked for separately.
    EXPECT_TRUE(Cvar::IsSecret("rcon.client.password"));
    for (const char* name : {"localservers", "globalservers", "ping", "serverstatus", "rcon", "rconDiscover"})
        EXPECT_TRUE(Cmd::CommandExists(name)) << name;
    // 3 is just above the range of 0 to 2. The value is refused, not clamped: the cvar still reads
    // 1, where clamping would give 2.
    Cvar::SetValue("rcon.client.secure", "3");
    EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "1");
}

} // namespace
