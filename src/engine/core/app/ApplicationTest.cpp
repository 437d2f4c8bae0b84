// The client application in this process: its configuration queue, its initialisation, the
// commands nobody registered and the drop. The file system runs on the base package the
// build ships, with a home path of the test's own.
#include "engine/core/app/Application.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/Connection.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/CvarTable.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/core/app/Frame.h"
#include "engine/core/app/testing/EngineProcess.h"
#include "engine/core/testing/ManualClock.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Commands caught by RecordUnhandled, in the order they ran; SetUp empties it before each test.
std::vector<std::string> unhandled;

// Stands in for the application as the handler of unknown commands, so a test can see which ones
// were executed.
void RecordUnhandled(const Cmd::Args& args)
{
    unhandled.push_back(args.EscapedArgs(0));
}

// The handler SetUp installs, which sends unknown commands to the real application object.
void RouteToApp(const Cmd::Args& args)
{
    Application::GetApp().OnUnhandledCommand(args);
}

// One home path and the build's base package for the whole suite; Initialize runs once.
class App : public testing::Test {
protected:
    // The home path and package search path must be set before Initialize, which runs once here
    // for all tests of the suite. Its log is kept so that a later test can examine it.
    static void SetUpTestSuite()
    {
        dir = new EngineTest::TempDir;
        std::filesystem::create_directories(*dir / "home");
        FS::homePath = *dir / "home";
        // Replaces the last six characters of the test binary's path with "pkg", so a path ending
        // in "/abcdef" would become one ending in "/pkg". This ties the suite to the length of the
        // executable's name.
        FS::pakSearchPaths = { EngineTest::BinaryPath().substr(0, EngineTest::BinaryPath().size() - 6) + "pkg" };
        FS::RefreshPaks();
        // Set before Initialize, to show later that a language already chosen is not replaced from
        // the environment.
        Cvar::SetValue("language", "xx");
        initLog = CapturedLog([] { Application::GetApp().Initialize(); });
    }
    // The other suites of this executable see the cvars as the static initialisers left them.
    static void TearDownTestSuite()
    {
        Cvar::ClearFlags("com_hunkMegs", Cvar::InitOnly);
        for (const char* name : { "sv_running", "cl_running", "com_unfocused", "com_minimized" })
            Cvar::ClearFlags(name, Cvar::ReadOnly);
        Cvar::ClearFlags("net_qport", Cvar::InitOnly);
        Cvar_Set("cl_running", "0");
        Cvar::SetValueForce("sv_cheats", "on");
        Hunk_Shutdown();
        FS::PakPath::ClearPaks();
        FS::pakSearchPaths.clear();
        FS::homePath.clear();
        // Goes last, once homePath no longer points into the directory.
        delete dir;
    }
    void SetUp() override
    {
        unhandled.clear();
        Cmd::SetUnhandledCommandHandler(&RouteToApp);
        Client::Static().state = Client::ConnState::Disconnected;
        // Reliable commands left by an earlier test would otherwise appear in the next one's
        // expectations.
        while (!CL_PendingReliableCommands().empty())
            CL_ClearState();
        // Set once more, so that each test starts disconnected whatever CL_ClearState did to the
        // state.
        Client::Static().state = Client::ConnState::Disconnected;
    }

    static inline EngineTest::TempDir* dir = nullptr;
    static inline std::string initLog;
};

// Each script holds a single command that nobody registered, so the list of unhandled commands
// shows which scripts ran and in what order.
TEST_F(App, LoadInitialConfigRunsTheScriptsInOrder)
{
    std::filesystem::create_directories(*dir / "home/config");
    for (const auto& [file, mark] : { std::pair { "autogen.cfg", "markAutogen" },
             std::pair { "keybindings.cfg", "markBindings" }, std::pair { "autoexec.cfg", "markAutoexec" } }) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(*dir / ("home/config/" + std::string(file))) << mark << "\n";
    }
    struct Case {
        bool reset;
        std::vector<std::string> marks;
    };
    const Case cases[] = {
        { false, { "markAutogen", "markBindings", "markAutoexec" } },
        { true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reset);
        unhandled.clear();
        // Takes the place of RouteToApp until the SetUp of the next test puts that back.
        Cmd::SetUnhandledCommandHandler(&RecordUnhandled);
        std::string log = CapturedLog([&] {
            Application::GetApp().LoadInitialConfig(c.reset);
            // Runs the queued scripts inside the capture, so that their "execing" lines end up in
            // the log.
            Cmd::ExecuteCommandBuffer();
        });
        EXPECT_EQ(unhandled, c.marks);
        // The base package's default.cfg runs first, in both cases.
        EXPECT_THAT(log, HasSubstr("execing 'default.cfg'"));
        EXPECT_FALSE(FS::loadedPaks.empty());
    }
    // Without this, a later load of the configuration would run the mark commands again.
    std::filesystem::remove_all(*dir / "home/config");
}

// A missing line yields npos, the largest size_t. A lost client end would therefore pass the first
// comparison but fail the second, and a lost common line is caught by the final check.
TEST_F(App, InitializeLogsItsStagesInOrder)
{
    size_t client = initLog.find("----- Client Initialization -----");
    size_t clientDone = initLog.find("----- Client Initialization Complete -----");
    size_t common = initLog.find("--- Common Initialization Complete ---");
    ASSERT_NE(client, std::string::npos) << initLog;
    EXPECT_LT(client, clientDone);
    EXPECT_LT(clientDone, common);
    EXPECT_NE(common, std::string::npos);
}

TEST_F(App, InitializeRegistersTheCvarTables)
{
    using namespace Cvar;
    CvarTable::ExpectRegistered(CvarTable::Read(VEXMOR_SOURCE_DIR "/src/engine/core/app/testdata/app_cvars.tsv"));
    // Set apart from the tables: the running client, and the layout the server publishes.
    EXPECT_EQ(GetValue("cl_running"), "1");
    CvarRecord layout;
    ASSERT_TRUE(FindCvar("layout", layout));
    EXPECT_EQ(layout.value, "");
    // Flags outside kTableFlags are masked off; among those inside, ServerInfo must be the only
    // one set.
    EXPECT_EQ(layout.flags & CvarTable::kTableFlags, ServerInfo);
    CvarRecord hunkMegs;
    ASSERT_TRUE(FindCvar("com_hunkMegs", hunkMegs));
    EXPECT_TRUE(hunkMegs.flags & InitOnly);
    CvarRecord qport;
    ASSERT_TRUE(FindCvar("net_qport", qport));
    EXPECT_TRUE(qport.flags & InitOnly);
    // An unset port is replaced by a random one, so the test can check its range but not its
    // value.
    int port = std::atoi(qport.value.c_str());
    EXPECT_GE(port, 0);
    EXPECT_LE(port, 65535);
    // A language given before Initialize stands.
    EXPECT_EQ(Cvar::GetValue("language"), "xx");
}

TEST_F(App, InitializeRegistersTheCommandsWithBodies)
{
    // InitializeCommon registers meminfo and FinishInitialization registers net_restart, so an
    // early and a late step of the start-up are both covered.
    for (const char* name : { "meminfo", "showip", "net_restart" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Cmd::CommandExists(name));
    }
}

TEST(AppLanguage, FromTheEnvironment)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* language;
    };
    // In the first case LC_ALL exists but is empty and LC_MESSAGES is missing, so the search moves
    // on to LANG. In the "_x" case the leading underscore disqualifies LC_ALL, and LANGUAGE, the
    // last variable asked, gives "nl" up to its colon.
    const Case cases[] = {
        { "Brazilian Portuguese LANG", { { "LANG", "pt_BR.UTF-8" }, { "LC_ALL", "" } }, "pt" },
        { "nothing set", {}, "en" },
        { "German territory", { { "LC_MESSAGES", "de_DE@euro" } }, "de" },
        { "LC_ALL first", { { "LC_ALL", "FR_fr" }, { "LANG", "es_ES" } }, "fr" },
        { "a value not starting alphanumerically is skipped", { { "LC_ALL", "_x" }, { "LANGUAGE", "nl:en" } }, "nl" },
        { "digits count", { { "LANG", "C99.x" } }, "c99" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LanguageFromEnvironment takes a plain function pointer, and a lambda with captures does
        // not convert to one. The lambda therefore reaches the current case through this static
        // pointer, which is aimed anew on each pass.
        static const std::map<std::string, std::string>* env;
        env = &c.env;
        auto getEnv = [](const char* name) -> char* {
            auto it = env->find(name);
            // The cast only matches the return type of std::getenv; LanguageFromEnvironment reads
            // the characters and never writes them.
            return it == env->end() ? nullptr : const_cast<char*>(it->second.c_str());
        };
        EXPECT_EQ(Application::LanguageFromEnvironment(getEnv), c.language);
    }
}

// Both ends of the valid range, 0 and 65535, must be kept, while -1 and 70000 take the low 16 bits
// of the random value: 0x12345678 leaves 0x5678.
TEST(AppQport, OutOfRangeBecomesRandom)
{
    EXPECT_EQ(Application::ChooseQport(-1, 0x12345678u), 0x5678);
    EXPECT_EQ(Application::ChooseQport(70000, 0xffffffffu), 0xffff);
    EXPECT_EQ(Application::ChooseQport(1234, 0x5678u), 1234);
    EXPECT_EQ(Application::ChooseQport(0, 0x5678u), 0);
    EXPECT_EQ(Application::ChooseQport(65535, 0x5678u), 65535);
}

TEST_F(App, UnknownCommandWhileDisconnectedIsReported)
{
    struct Case {
        const char* text;
        const char* logged; // nullptr: silent
    };
    // An unknown name beginning with '+' is reported like any other, whereas one beginning with
    // '-' must produce no message.
    const Case cases[] = {
        { "nosuchcmd", "Unknown command \"nosuchcmd\"" },
        { "nosuchcmd with args", "Unknown command \"nosuchcmd\"" },
        { "+nosuchbutton", "Unknown command \"+nosuchbutton\"" },
        { "-nosuchbutton", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string log = CapturedLog([&] { Cmd::ExecuteCommand(c.text); });
        if (c.logged) {
            EXPECT_THAT(log, HasSubstr(c.logged));
        } else {
            EXPECT_THAT(log, Not(HasSubstr("Unknown command")));
        }
    }
    // While disconnected, none of these commands may be queued for the server.
    EXPECT_TRUE(CL_PendingReliableCommands().empty());
}

TEST_F(App, UnknownCommandWhileConnectedGoesToTheServer)
{
    Client::Static().state = Client::ConnState::Connected;
    std::string log = CapturedLog([] {
        Cmd::ExecuteCommand("say \"hello there\" you");
        Cmd::ExecuteCommand("kill");
        Cmd::ExecuteCommand("-attack");
        Cmd::ExecuteCommand("+attack");
    });
    // The exact match shows that the quotes around "hello there" survive and that neither button
    // command is sent to the server.
    EXPECT_THAT(CL_PendingReliableCommands(), ElementsAre("say \"hello there\" you", "kill"));
    EXPECT_THAT(log, HasSubstr("Unknown command \"+attack\""));
}

// Fills the ring with 256 commands. A command of blanks must then neither be queued nor drop, even
// though the ring is full, while the next real command drops.
TEST_F(App, ReliableCommandRingOverflowDrops)
{
    Client::Static().state = Client::ConnState::Connected;
    for (int i = 0; i < 256; ++i)
        CL_QueueReliableCommand("cmd");
    CL_QueueReliableCommand("  \t");
    EXPECT_EQ(CL_PendingReliableCommands().size(), 256u);
    EXPECT_EQ(Sys::detail::DropMessage([] { CL_QueueReliableCommand("one more"); }), "Client command overflow");
}

TEST_F(App, DropKeepsTheErrorAndReloadsTheBasePackages)
{
    // A known value, so the test can tell that a drop without an error leaves the message as it
    // was.
    Cvar_Set("com_errorMessage", "before");
    (void)CapturedLog([] { Application::GetApp().OnDrop(false, "clean end"); });
    EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "before");
    // Emptied on purpose: packages found loaded after the next drop must have been loaded by it.
    FS::PakPath::ClearPaks();
    (void)CapturedLog([] { Application::GetApp().OnDrop(true, "it broke"); });
    EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "^3it broke");
    EXPECT_FALSE(FS::loadedPaks.empty());
    EXPECT_EQ(Client::Static().state, Client::ConnState::Disconnected);
}

TEST_F(App, QuickShutdownLeavesTheClientRunning)
{
    (void)CapturedLog([] { Application::GetApp().Shutdown(false, "bye"); });
    EXPECT_EQ(Cvar::GetValue("cl_running"), "1");
}

TEST_F(App, ShutdownEndsSdl)
{
    // Starts a subsystem first; otherwise the zero below would also hold if SDL had never been
    // initialised.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    (void)CapturedLog([] { Application::GetApp().Shutdown(false, "bye"); });
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

} // namespace

namespace {

// The shared manual clock, read by the frame code once the test has installed its hooks.
std::atomic<int>& fakeNow = Sys::detail::manualMilliseconds;

// The 2000 frames of 8 ms span 16 seconds, so the starting estimate of 0 keeps a weight of only
// 2^-16. The error left is about 125 / 65536, or 0.002, well inside the tolerance of 0.5.
TEST(AppFrameRate, EstimateConvergesToTheSteadyRate)
{
    fakeNow = 0;
    Com_SetFrameHooks({ &Sys::detail::ManualMilliseconds, [](int) {}, [] {}, [] {} });
    // A plain base object is enough, since the estimate needs nothing but the clock.
    Application::Application app;
    for (int frame = 0; frame < 2000; ++frame) {
        fakeNow += 8;
        app.Frame();
    }
    EXPECT_NEAR(app.FrameRate(), 125.0f, 0.5f);
    // Two frames in the same millisecond add the fixed step instead of dividing by zero.
    float before = app.FrameRate();
    app.Frame();
    EXPECT_FLOAT_EQ(app.FrameRate(), before + 0.69308275f);
    // The hooks outlive this test, so the default ones are put back for the tests that follow.
    Com_SetFrameHooks(Com_DefaultFrameHooks());
}

} // namespace
