// The client's cgame host against the test cgame: the start with the renderer, the map's
// init, the redraw messages, the system-call majors, the command-buffer hand-over, the
// stop and the synchronous-send guard, in each form the module runs in.

#include <cstdio>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/session/Connection.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/input/SdlInput.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/vmhost/testing/TestSupport.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"
#include "tests/vmhost/game/CGameProtocol.h"

namespace {

using Client::ConnState;
using Sys::detail::DropMessage;
using TestCGameProtocol::RecordDigest;

// Drives the client's cgame host with a test module whose behaviour is chosen by a scenario name,
// and checks the drops, the client's state and the lines the module logs. A typical test starts
// the module, sets the client's global records, calls the engine under a CaptureTarget and
// compares the module's lines, cut here to the text after their "testcgame " mark, with the
// expected sequence. Order matters in such a list, since it shows which messages reached the
// module and when. The records and cvars are shared by the whole process, so tests put back what
// they change or rely on the fixture's set-up and teardown.
std::vector<std::string> CGameLines(const CaptureTarget& capture)
{
    std::vector<std::string> lines;
    for (const std::string& line : capture.lines) {
        size_t at = line.find("testcgame ");
        if (at != std::string::npos)
            lines.push_back(line.substr(at + 10));
    }
    return lines;
}

// vm.cgame.type: 3 a library on a thread, 2 an executable, 1 the executable through the
// NaCl loader stand-in. Each test starts the module through the renderer start.
class CGameVMTest : public ModuleTest::ModuleFixture, public ::testing::WithParamInterface<int> {
protected:
    // Only prepares the client for the form under test; the module runs once a test calls
    // StartWith or starts it itself.
    void SetUp() override
    {
        ModuleFixture::SetUp();
        PrepareClientForCGame(std::to_string(GetParam()));
    }
    void TearDown() override
    {
        // The module goes before the state it works with is reset and the base fixture is torn
        // down.
        cgvm.Stop();
        Client::CGameInput() = {};
        ModuleFixture::TearDown();
    }
    static void StartWith(const std::string& scenario) { StartCGameWith(scenario); }
    // Digests the engine's record at the time of the call; equality with the module's digest means
    // every byte crossed unchanged. After a renderer restart it must be called anew.
    std::string GLConfigDigest() const { return RecordDigest(&CL_GLConfig(), sizeof(glconfig_t)); }
};

TEST_P(CGameVMTest, TheRendererStartBringsUpTheMenuOnce)
{
    // Set before the start so that the trace holds the start-up messages too.
    Cvar::SetValue("vm.cgame.logSyscalls", "on");
    Cvar::SetValue("logs.level.client.commandBufferHost", "debug");
    CaptureTarget capture;
    StartWith("cgame");
    // A second start while the renderer runs must do nothing: the four lines expected below leave
    // room for one startup only.
    CL_StartRenderer();
    Client::Static().state = ConnState::Disconnected;
    SCR_RedrawScreen();
    SCR_RedrawScreen();
    Cvar::SetValue("logs.level.client.commandBufferHost", "warning");

    std::vector<std::string> lines = CGameLines(capture);
    ASSERT_EQ(lines.size(), 4u) << capture.Text();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the line is left open.
    EXPECT_EQ(lines[0].rfind("startup ", 0), 0u);
    EXPECT_EQ(lines[1], "glconfig " + GLConfigDigest());
    EXPECT_EQ(lines[2].rfind("drawscreen state=1 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], lines[2]);
    EXPECT_NE(LineWith(capture, "Received buffers of size 65536 for client"), "");
    // The menu of this scenario writes no drawing commands, yet the buffer is still consumed, with
    // 0 bytes waiting.
    EXPECT_NE(LineWith(capture, "Consuming up to 0 data from buffer for client"), "");

    // Message 0 and 9, then 10 every frame, each with its module calls inside. The log is
    // complete once the module has stopped.
    cgvm.Stop();
    std::vector<std::string> outgoing;
    std::istringstream trace(ModuleTest::ReadFile(home + "/cgame.syscallLog"));
    // A trace line has five fields split by blanks; the time differs from run to run and is read
    // only to get past it.
    for (std::string direction, phase, major, minor, time; trace >> direction >> phase >> major >> minor >> time;) {
        if (direction == "E->V")
            outgoing.push_back(phase + " " + major + " " + minor);
    }
    EXPECT_EQ(outgoing, (std::vector<std::string> {"start 0 0", "end 0 0", "start 0 9", "end 0 9", "start 0 10",
                            "end 0 10", "start 0 10", "end 0 10"}));
}

TEST_P(CGameVMTest, InitCGameSendsTheMapAndPrimesTheClient)
{
    StartWith("cgame");
    Client::ClientGame& cl = Client::Game();
    cl.configstrings[0] = "\\sv_hostname\\ours\\mapname\\hydronex2";
    // With index 0 this makes two non-empty configstrings, the count that the module reports.
    cl.configstrings[5] = "five";
    Client::Connection().lastMessageSequence = 17;
    Client::Connection().clientNum = 3;
    Client::Static().state = ConnState::Connected;
    // A held button, a pending release command and the key generation are set up here so that the
    // clearing at the end of the test can be seen.
    Client::Buttons()[4].active = true;
    Keyboard::GetReleaseCommands()[{2, 65}] = {"-attack"};
    const int generation = Keyboard::KeyGeneration();

    // The state the module's init line met.
    class StateProbe : public CaptureTarget {
    public:
        // Samples the state while the module's line is being logged, as CL_InitCGame has already
        // moved on to Primed when it returns.
        bool Process(const std::deque<std::string>& pending) override
        {
            for (const std::string& line : pending) {
                lines.push_back(line);
                if (line.find("testcgame init") != std::string::npos)
                    stateAtInit = Client::Static().state;
            }
            return true;
        }
        // Differs from the expected Loading, so a missing init line fails the test as well.
        ConnState stateAtInit = ConnState::Uninitialized;
    } probe;
    // The engine's own "CL_InitCGame: " line is looked for below and needs the debug level.
    Cvar::SetValue("logs.level.default", "debug");
    CL_InitCGame();
    Cvar::SetValue("logs.level.default", "notice");

    EXPECT_EQ(probe.stateAtInit, ConnState::Loading);
    EXPECT_EQ(Client::Static().state, ConnState::Primed);
    EXPECT_STREQ(cl.mapPath, "maps/hydronex2.bsp");
    // Each string is preceded by its length, so "five" adds "4:five" and an empty one "0:". The
    // digest thus tells apart lists whose texts only join up to the same characters.
    std::string all;
    for (const std::string& text : cl.configstrings)
        all += std::to_string(text.size()) + ":" + text;
    std::vector<std::string> seen;
    bool debugLine = false;
    for (const std::string& line : probe.lines) {
        if (line.find("testcgame init") != std::string::npos || line.find("testcgame netcode") != std::string::npos)
            seen.push_back(line.substr(line.find("testcgame ") + 10));
        debugLine = debugLine || line.find("CL_InitCGame: ") != std::string::npos;
    }
    // Sequence 17 and client 3 are the connection's values set above, passed on through the init
    // message.
    EXPECT_EQ(seen, (std::vector<std::string> {"init sequence=17 client=3 glconfig=" + GLConfigDigest()
                             + " configstrings=2 hash=" + RecordDigest(all.data(), all.size()) + " first=" + cl.configstrings[0],
                        "netcode"}));
    EXPECT_TRUE(debugLine);
    EXPECT_TRUE(IN_IsInputDropped());
    EXPECT_FALSE(IN_FocusSent());
    EXPECT_TRUE(Keyboard::GetReleaseCommands().empty());
    EXPECT_FALSE(Client::Buttons()[4].active);
    EXPECT_NE(Keyboard::KeyGeneration(), generation) << "the key states were cleared";
}

TEST_P(CGameVMTest, ABadNetcodeTableIsRefused)
{
    StartWith("cgame-badtable");
    // The start itself succeeds with this module; the table is refused during the map's init.
    EXPECT_EQ(DropMessage([] { CL_InitCGame(); }), "bad playerstate netcode table");
}

TEST_P(CGameVMTest, TheRedrawSendsTheClientState)
{
    StartWith("cgame");
    Client::ClientStatic& cls = Client::Static();
    cls.serverText = "our server";
    // Longer than the message's field: the module sees 1023 characters, as the expected text below
    // spells out.
    cls.cgameInfoText = std::string(2000, 'i');
    Client::Connection().lastServerText = "hello";
    Client::Connection().handshakeCount = 3;
    Client::Connection().demoPlaying = true;
    Client::Game().renderTime = 4242;
    const int32_t value = 0x12345678;
    // Writes four bytes at byte offset 84 of the player state, and memcpy avoids any alignment or
    // aliasing trouble. The module prints them as 305419896, the decimal form of 0x12345678, so a
    // shift in the record's layout would change the number.
    std::memcpy(reinterpret_cast<uint8_t*>(&Client::Game().snap.playerState) + 84, &value, 4);
    const std::string screen = " packets=3 value=305419896 server=our server info=" + std::string(1023, 'i')
        + " message=hello padding=ok";
    for (ConnState state : {ConnState::Disconnected, ConnState::Connected, ConnState::Loading, ConnState::Primed,
             ConnState::Active}) {
        SCOPED_TRACE(static_cast<int>(state));
        cls.state = state;
        CaptureTarget capture;
        SCR_RedrawScreen();
        std::vector<std::string> expected;
        // Below Loading there is no game view to draw, and the screen message comes alone. The
        // final 1 is the demo flag set above.
        if (Client::StateAtLeast(ConnState::Loading))
            expected.push_back("activeframe 4242 1");
        expected.push_back("drawscreen state=" + std::to_string(static_cast<int>(state)) + screen);
        EXPECT_EQ(CGameLines(capture), expected);
    }
}

TEST_P(CGameVMTest, ModuleCallsGoByTheirMajor)
{
    struct Row {
        std::string scenario;
        std::string drop;
    };
    // The number after the colon is the whole message id, major times 65536 plus minor. 524288 is
    // major 8, minor 0; 458754 is 7 * 65536 + 2, so major 7, minor 2; 38 is major 0, minor 38. A
    // second number is the call's argument: without it "5" runs out of message, and with it
    // snapshot 1 is asked for, which the client does not have yet.
    for (const Row& row : std::vector<Row> {
             {"cgame-syscall:524288", "Bad major game syscall number: 8"},
             {"cgame-syscall:458754", "Bad CGame Command Buffer syscall minor number: 2"},
             {"cgame-syscall:38", "Bad CGame QVM syscall minor number: 38"},
             {"cgame-syscall:5", "IPC: Unexpected end of message"},
             {"cgame-syscall:5:1", "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum"},
             {"cgame-syscall:7:1", "CL_GetUserCmd: 1 >= 0"},
             {"cgame-entry", "Bad minor CGame QVM Command Buffer number: 38"},
             {"cgame-exact", "Invalid writerOffset 4 for size 0"},
         }) {
        SCOPED_TRACE(row.scenario);
        // A row's drop cuts the module's call short, so the next row starts again with its own
        // scenario.
        StartWith(row.scenario);
        EXPECT_EQ(DropMessage([] { SCR_RedrawScreen(); }), row.drop);
        // The channel is usable for calls again once the drop has left the handlers.
        EXPECT_TRUE(cgvm.GetChannel().CanSendSync());
    }

    // A common service's call with a handle it does not take: refused, and the handle is
    // closed on the way out.
    cgvm.Stop();
    // Taken with no module running, since a running one holds descriptors of its own.
    const int before = IPCTest::OpenFdCount();
    StartWith("cgame-leftover");
    EXPECT_EQ(DropMessage([] { SCR_RedrawScreen(); }), "Reader: Unread handles at end of message");
    // Counted once the module has gone, which takes its own descriptors with it.
    cgvm.Stop();
    EXPECT_EQ(IPCTest::OpenFdCount(), before);
}

TEST_P(CGameVMTest, RefusedHandOvers)
{
    struct Row {
        std::string scenario;
        std::string drop;
    };
    for (const Row& row : std::vector<Row> {
             {"cgame-nohandle", "Reader: Unexpected end of message"},
             {"cgame-small", "Buffer is too small, size is 100"},
         }) {
        SCOPED_TRACE(row.scenario);
        // Sets the scenario by hand instead of using StartWith, because the drop comes out of
        // Start and has to be caught there.
        Cvar::SetValue("test.cgame.scenario", row.scenario);
        cgvm.Stop();
        EXPECT_EQ(DropMessage([] { cgvm.Start(); }), row.drop);
        // A refused buffer must not stay behind half attached; consuming then drops with its own
        // message instead of reading from it.
        EXPECT_FALSE(cgvm.GetCmdBuffer().HasBuffer());
        EXPECT_EQ(DropMessage([] { cgvm.GetCmdBuffer().Consume(); }), "Command buffer for client has no buffer to read");
    }
}

TEST_P(CGameVMTest, Stopping)
{
    // No module: only the flag.
    cgvm.Stop();
    // Raised by hand with no module behind it, to show that the shutdown clears it even then.
    Client::Static().cgameStarted = true;
    CL_ShutdownCGameVM();
    EXPECT_FALSE(Client::Static().cgameStarted);

    StartWith("cgame");
    {
        CaptureTarget capture;
        CL_ShutdownCGameVM();
        EXPECT_EQ(CGameLines(capture), std::vector<std::string> {"shutdown"});
    }
    EXPECT_FALSE(cgvm.IsActive());
    EXPECT_EQ(cgvm.Services(), nullptr);

    // This module makes a bad call while it shuts down. The drop must not escape from
    // CL_ShutdownCGameVM: it becomes a log line, and the module is stopped all the same.
    StartWith("cgame-dropshutdown");
    CaptureTarget capture;
    CL_ShutdownCGameVM();
    EXPECT_NE(LineWith(capture, "Error during cgame shutdown: Bad major game syscall number: 9"), "") << capture.Text();
    EXPECT_FALSE(cgvm.IsActive());
    EXPECT_EQ(cgvm.Services(), nullptr);
}

// The client's own commands on the menu: "updatescreen" draws one frame; "vid_restart"
// stops the module and brings the menu back in a fresh one on the new window, with no map
// to load while disconnected, nor while the map's packages are still being downloaded (their
// completion loads it, and the transfer goes on only in that state).
TEST_P(CGameVMTest, UpdateScreenDrawsOnceAndVidRestartBringsTheMenuBack)
{
    ClientTest::InitClientOnce();
    for (const ConnState state : {ConnState::Disconnected, ConnState::Downloading}) {
        SCOPED_TRACE(static_cast<int>(state));
        StartWith("cgame");
        Client::Static().state = state;
        CaptureTarget capture;
        Cmd::ExecuteCommand("updatescreen");
        Cmd::ExecuteCommand("vid_restart");
        Cmd::ExecuteCommand("updatescreen");

        // The trailing blank ends the number, so state 1 cannot match a line with state 10.
        const std::string drawn = "drawscreen state=" + std::to_string(static_cast<int>(state)) + " ";
        std::vector<std::string> lines = CGameLines(capture);
        // One draw, the shutdown, two start-up lines and one more draw; an init line among them
        // would mean that a map had been loaded.
        ASSERT_EQ(lines.size(), 5u) << capture.Text();
        EXPECT_EQ(lines[0].rfind(drawn, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "shutdown");
        EXPECT_EQ(lines[2].rfind("startup ", 0), 0u) << lines[2];
        // The digest is taken after the restart and therefore describes the new window's
        // configuration.
        EXPECT_EQ(lines[3], "glconfig " + GLConfigDigest());
        EXPECT_EQ(lines[4].rfind(drawn, 0), 0u) << lines[4];
        EXPECT_TRUE(cgvm.IsActive());
        EXPECT_TRUE(CL_RendererStarted());
        // The restart must leave the connection state alone, for Downloading as well as for
        // Disconnected.
        EXPECT_EQ(Client::Static().state, state);
    }
}

TEST_P(CGameVMTest, LeavingAServerRestartsTheMenuInAFreshModule)
{
    // The base package that leaving a server loads again.
    FS::pakSearchPaths = {VEXMOR_BINARY_DIR "/pkg"};
    FS::RefreshPaks();
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    // The cvar was made read-only above, so a forced set is used to change it.
    Cvar::SetValueForce("cl_running", "1");
    StartWith("cgame");
    Client::Static().state = ConnState::Connected;
    CaptureTarget capture;
    CL_Disconnect(false);
    // Put back before the first ASSERT, so that a failure does not leave the client marked as
    // running for later tests.
    Cvar::SetValueForce("cl_running", "0");

    std::vector<std::string> lines = CGameLines(capture);
    // Leaving the server restarts the module but draws nothing by itself, hence no drawscreen
    // line.
    ASSERT_EQ(lines.size(), 3u) << capture.Text();
    EXPECT_EQ(lines[0], "shutdown");
    EXPECT_EQ(lines[1].rfind("startup ", 0), 0u);
    EXPECT_EQ(lines[2], "glconfig " + GLConfigDigest());
    EXPECT_TRUE(cgvm.IsActive());
    EXPECT_NE(cgvm.Services(), nullptr);
    EXPECT_EQ(Client::Static().state, ConnState::Disconnected);
}

TEST_P(CGameVMTest, ASyncSendWhileAPlainMessageIsServedDrops)
{
    StartWith("cgame");
    // The module's log lines are plain messages: the engine may not call it back from them.
    class CallingTarget : public CaptureTarget {
    public:
        // Runs while the engine is serving the module's log message, which is the moment when a
        // synchronous send is forbidden.
        bool Process(const std::deque<std::string>& pending) override
        {
            for (const std::string& line : pending) {
                // Only the first drawscreen line triggers the send; once a drop text is stored,
                // later lines are passed over.
                if (line.find("testcgame drawscreen") == std::string::npos || !drop.empty())
                    continue;
                drop = DropMessage([] { cgvm.SendGLConfigMsg(); }, "none");
                // Catching the drop here does not leave the log message's handler, so the channel
                // must still refuse synchronous sends.
                allowedAfterDrop = cgvm.GetChannel().CanSendSync();
            }
            return true;
        }
        std::string drop;
        // Starts as true so that the expectation of false fails if the probe never ran.
        bool allowedAfterDrop = true;
    } target;
    Client::Static().state = ConnState::Disconnected;
    SCR_RedrawScreen();
    // Id 0x9 is major 0, minor 9, the graphics configuration message that the probe tried to send.
    EXPECT_EQ(target.drop, "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x9");
    EXPECT_FALSE(target.allowedAfterDrop);
    EXPECT_TRUE(cgvm.GetChannel().CanSendSync());
}

TEST_P(CGameVMTest, AScreenUpdateRedrawsAtOnceButNotFromInsideARedraw)
{
    StartWith("cgame-update");
    Client::Static().state = ConnState::Active;
    Client::Game().renderTime = 700;
    CaptureTarget capture;
    // Asked from inside its own drawing, the update returns without drawing.
    SCR_RedrawScreen();
    // Asked from another message, both draw messages reach the module before the answer.
    cgvm.SendMsg<CGameMessages::FocusEventMsg>(true);
    const std::string frame = "activeframe 700 0";
    const std::string screen = "drawscreen state=8 packets=0 value=0 server= info= message= padding=ok";
    // The redraw gives the first three lines. The focus message then asks for an update, whose own
    // drawing again asks for a nested one; that returns without drawing, and only afterwards is
    // the outer update answered. A nested redraw would add further activeframe and drawscreen
    // lines.
    EXPECT_EQ(CGameLines(capture), (std::vector<std::string> {frame, screen, "nested update answered", "focus 1", frame,
                                       screen, "nested update answered", "update answered"}));
}

// Runs every test above once per form and puts a readable form name in the test's name instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Forms, CGameVMTest, ::testing::Values(3, 2, 1), [](const auto& info) {
    return info.param == 3 ? std::string("Library") : info.param == 2 ? std::string("Executable") : std::string("Nacl");
});

} // namespace
