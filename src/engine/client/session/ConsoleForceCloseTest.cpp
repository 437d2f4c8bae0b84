// What changes the game under the player's feet closes the graphical console at once, even when
// it then fails.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/session/Demos.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"

namespace {

using Sys::detail::DropMessage;

// The demo file, the connection and the console are global and outlive a test, so TearDown resets
// them before the base fixture goes.
class ConsoleForceClose : public ClientTest::ClientFixture {
protected:
    void TearDown() override
    {
        CL_CloseDemos();
        CL_Disconnect(false);
        con = {};
        Client::Static().inputOwners = 0;
        ClientFixture::TearDown();
    }
};

TEST_F(ConsoleForceClose, EveryCallerClosesTheConsoleWithoutAnimation)
{
    Cvar::SetValueForce("cl_running", "1");
    // An empty demo: its end record only.
    std::vector<uint8_t> demo(8, 0xff);
    // The eight bytes read back as sequence -1 and length -1, which ends the playback at the first
    // record. The file has to exist, because demo_play drops on one it cannot open before it
    // reaches Con_ForceClose.
    std::filesystem::create_directories(ClientTest::Home().Path() + "/demos");
    std::ofstream(ClientTest::Home().Path() + "/demos/closes.dm_86", std::ios::binary)
        .write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));
    struct Case {
        const char* caller;
        void (*call)();
    };
    const Case cases[] = {
        { "a connection", [] { Cmd::ExecuteCommand("connect 127.0.0.1:1"); } },
        { "a local map", &CL_PrepareForLocalMap },
        { "a gamestate", [] {
             // No gamestate is written into the buffer; only the closing of the console is of
             // interest, not a successful parse.
             uint8_t bytes[16] {};
             msg_t msg;
             MSG_Init(&msg, bytes, sizeof(bytes));
             CL_ParseGamestate(msg);
         } },
        { "the cgame's start for a map", &CL_InitCGame },
        { "a demo", [] { Cmd::ExecuteCommand("demo_play closes"); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        // Everything checked below is first set to its open value, so a call that leaves any of it
        // alone fails.
        Client::Static().inputOwners = Client::kCatchConsole;
        con.isOpened = true;
        con.currentAnimationFraction = 1;
        g_consoleField.SetText("typed");
        CaptureTarget quiet;
        (void)DropMessage(c.call);
        EXPECT_FALSE(con.isOpened);
        // No frame runs between the call and this check, so a fraction of 0 means that the console
        // did not slide shut.
        EXPECT_EQ(con.currentAnimationFraction, 0.0f);
        EXPECT_EQ(Client::Static().inputOwners & Client::kCatchConsole, 0);
        EXPECT_EQ(g_consoleField.GetTextUTF8(), "");
        // The end of a demo only throws and leaves its file open, so it is closed here before the
        // next case.
        CL_CloseDemos();
        CL_Disconnect(false);
    }
}

} // namespace
