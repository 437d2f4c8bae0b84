// Key events queued as the input layer queues them, through the event loop, with the test
// cgame as the peer: the shortcuts, the console, the cgame's messages 4 and 5 and the
// bindings that run when nobody took the key.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/testing/ResetClient.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyNames.h"
#include "engine/client/input/KeyStates.h"
#include "engine/core/app/EventLoop.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/vmhost/testing/TestSupport.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"

namespace {

using Client::ConnState;
using Keyboard::Key;

// The number in a Key's kind shows up in the expected texts: CHARACTER prints as 1, KEYNUM as 2
// and SCANCODE as 3, so kTab is "2 9", kA is "1 97" and kHwA is "3 4".
constexpr Key kTab {Key::KEYNUM, 9};
constexpr Key kEnter {Key::KEYNUM, 13};
constexpr Key kEscape {Key::KEYNUM, 27};
constexpr Key kAlt {Key::KEYNUM, 136};
constexpr Key kShift {Key::KEYNUM, 138};
constexpr Key kA {Key::CHARACTER, 'a'};
constexpr Key kHwA {Key::SCANCODE, 4};

// One press or release to queue. An empty key2 means that the event carries a single key. The
// default time of 1000 is what the expected "keyup" and "setkeydata" commands end with, while the
// keys held beforehand are queued with 900, so the two can be told apart.
struct Event {
    Key key1;
    Key key2;
    bool down = true;
    bool repeat = false;
    int time = 1000;
};

// The key's name as the commands spell it, so that the expected lines for 'a' and its scancode
// don't hard-code the spelling.
std::string Text(Key key)
{
    return Keyboard::KeyToString(key);
}

// Stands in for the console through the two callbacks that SetUp installs, so a test sees what was
// routed there without a real console. The cgame's share and the commands run are read from the
// log instead.
class KeyRouting : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        // The hunk and the command registrations belong to the process, not to a fixture, so they
        // are made for the first test only. The rest of SetUp runs for every test.
        static bool once = false;
        if (!once) {
            Hunk_Init(64);
            Client::CL_AddButtonCommands();
            CL_AddKeyUpCommand();
            CL_AddSetKeyDataCommand();
            Cvar_Get("cl_altTab", "1", 0);
            once = true;
        }
        Cvar::SetValue("vm.cgame.type", "3");
        Client::Static() = {};
        Client::Connection() = {};
        Client::Game() = {};
        Client::ResetForTests();
        Sys::ClearQueuedEvents();
        // Both handlers capture this fixture and write into its vector, so they may be called only
        // while it lives; each SetUp installs new ones.
        Client::GraphicalConsole().toggle = [this] { console.push_back("toggle"); };
        Client::GraphicalConsole().handleKey = [this](Key key) {
            console.push_back(Str::Format("console %d %d", key.kind, key.id));
        };
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.level.common.commands", "warning");
        cgvm.Stop();
        Keyboard::ClearBindings();
        (void)Keyboard::TakeBindingsChanged();
        Client::ResetForTests();
        ModuleFixture::TearDown();
    }
    static void StartWith(const std::string& scenario) { StartCGameWith(scenario); }
    // Only queues the event. Nothing is routed until Com_EventLoop runs, and the commands that the
    // routing adds wait for Cmd::ExecuteCommandBuffer.
    static void Queue(const Event& event)
    {
        Com_QueueEvent(std::make_unique<Sys::KeyEvent>(event.key1, event.key2, event.down, event.repeat, event.time));
    }

    // What reached the console, in order: "toggle", or "console <kind> <id>" for a key.
    std::vector<std::string> console;
};

// The text after the first marker of each captured line that has one, in log order. With
// untilQuote the text ends before the last quote, so "Execing command 'krfire'" gives "krfire" and
// quotes inside a command are kept; without a closing quote the whole rest stays.
std::vector<std::string> Matching(const CaptureTarget& capture, const std::string& marker, bool untilQuote)
{
    std::vector<std::string> lines;
    for (const std::string& line : capture.lines) {
        size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        std::string rest = line.substr(at + marker.size());
        lines.push_back(untilQuote ? rest.substr(0, rest.rfind('\'')) : rest);
    }
    return lines;
}

TEST_F(KeyRouting, QueuedKeyEvents)
{
    // The test cgame logs "key <kind> <id> <repeat> consumed=<0|1>" for message 4 and
    // "keyup <kind> <id>" for message 5. Bindings: ENTER, TAB and 'a' run "krfire", the
    // scancode of 'a' runs "+forward". The command lines are those the buffer ran; "%g"
    // stands for the generation id when the event came.
    struct Case {
        const char* name;
        std::string scenario = "cgame";
        // 0 leaves the keys to the game, 1 gives them to the console and 2 to the cgame's
        // interface.
        int inputOwners = 0;
        ConnState state = ConnState::Active;
        int altTab = 1;
        // Pressed in this order before the event, each as an event of its own.
        std::vector<Key> held;
        Event event;
        std::vector<std::string> cgame;
        std::vector<std::string> commands;
        std::vector<std::string> console;
        bool fullscreenToggled = false;
        // The event releases all held keys at once, so its commands are compared without regard to
        // order.
        bool groupRelease = false;
        bool forwardAfter = false;
    };
    const std::string g = "%g";
    // For example, kA with kHwA sends "key 1 97" and "key 3 4" to the cgame. Neither is consumed,
    // so each binding then runs between a "setkeydata" naming its key and a bare one that clears
    // it. The scenario "cgame-consume:3:4" makes the module take the key of kind 3 and id 4, and
    // then neither binding runs, not even that of kA.
    const Case kCases[] = {
        {.name = "ALT+ENTER toggles the fullscreen and nobody sees ENTER", .held = {kAlt},
            .event = {kEnter, {}}, .fullscreenToggled = true},
        {.name = "the release of that ENTER still runs keyup and reaches the cgame", .held = {kAlt, kEnter},
            .event = {kEnter, {}, false}, .cgame = {"keyup 2 13"}, .commands = {"keyup %g ENTER 1000"}},
        {.name = "ALT+TAB releases every key and minimises", .held = {kAlt, kA}, .event = {kTab, {}},
            .commands = {"keyup %g ALT 0", "keyup %g TAB 0", "keyup %g " + Text(kA) + " 0", "minimize"},
            .groupRelease = true},
        {.name = "ALT+TAB without cl_altTab reaches the cgame and the bindings", .altTab = 0, .held = {kAlt},
            .event = {kTab, {}}, .cgame = {"key 2 9 0 consumed=0"},
            .commands = {"setkeydata %g TAB 1000", "krfire", "setkeydata"}},
        {.name = "SHIFT+ESCAPE toggles the console and stops a held +forward", .held = {kShift, kHwA},
            .event = {kEscape, {}},
            .commands = {"keyup %g ESCAPE 0", "keyup %g SHIFT 0", "keyup %g " + Text(kHwA) + " 0",
                "setkeydata %g " + Text(kHwA) + " 0", "-forward", "setkeydata"},
            .console = {"toggle"}, .groupRelease = true},
        {.name = "the open console takes both keys", .inputOwners = 1, .event = {kA, kHwA},
            .console = {"console 1 97", "console 3 4"}},
        {.name = "both go to the cgame, key1 first; the bindings run in that order", .event = {kA, kHwA},
            .cgame = {"key 1 97 0 consumed=0", "key 3 4 0 consumed=0"},
            .commands = {"setkeydata %g " + Text(kA) + " 1000", "krfire", "setkeydata",
                "setkeydata %g " + Text(kHwA) + " 1000", "+forward", "setkeydata"},
            .forwardAfter = true},
        {.name = "the cgame takes key2: both sent, no binding", .scenario = "cgame-consume:3:4", .event = {kA, kHwA},
            .cgame = {"key 1 97 0 consumed=0", "key 3 4 0 consumed=1"}},
        {.name = "the cgame takes key1: key2 is still sent", .scenario = "cgame-consume:1:97", .event = {kA, kHwA},
            .cgame = {"key 1 97 0 consumed=1", "key 3 4 0 consumed=0"}},
        {.name = "the cgame's interface takes the keys", .inputOwners = 2, .event = {kA, {}},
            .cgame = {"key 1 97 0 consumed=0"}},
        {.name = "disconnected: no binding", .state = ConnState::Disconnected, .event = {kA, {}},
            .cgame = {"key 1 97 0 consumed=0"}},
        {.name = "a repeat press goes with repeat 1 and runs no binding", .held = {kA},
            .event = {kA, {}, true, true}, .cgame = {"key 1 97 1 consumed=0"}},
        {.name = "a repeat with the console open goes to its handler", .inputOwners = 1, .held = {kA},
            .event = {kA, {}, true, true}, .console = {"console 1 97"}},
        {.name = "a release runs keyup for both keys and sends message 5", .held = {kA}, .event = {kA, kHwA, false},
            .cgame = {"keyup 1 97", "keyup 3 4"},
            .commands = {"keyup %g " + Text(kA) + " 1000", "keyup %g " + Text(kHwA) + " 1000"}},
        {.name = "with the console open a release sends no message 5", .inputOwners = 1, .event = {kA, {}, false},
            .commands = {"keyup %g " + Text(kA) + " 1000"}},
        {.name = "with the cgame's interface up a release still runs keyup", .inputOwners = 2,
            .event = {kA, {}, false}, .cgame = {"keyup 1 97"}, .commands = {"keyup %g " + Text(kA) + " 1000"}},
    };
    Cmd::test::RecordingCmd fire("krfire");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        StartWith(c.scenario);
        // The renderer's own "minimize" would act on the test display.
        Cmd::RemoveCommand("minimize");
        Cmd::test::RecordingCmd minimize("minimize");
        // The cases share one process, so keys left down by the case before would spoil the count
        // asserted below.
        Keyboard::ResetKeyStatesForTests();
        Keyboard::ClearBindings();
        Keyboard::SetBinding(kEnter, 0, "krfire");
        Keyboard::SetBinding(kTab, 0, "krfire");
        Keyboard::SetBinding(kA, 0, "krfire");
        Keyboard::SetBinding(kHwA, 0, "+forward");
        Cvar::SetValue("cl_altTab", std::to_string(c.altTab));
        console.clear();
        // The held keys, pressed first: a held scancode of 'a' holds +forward.
        const bool initialFullscreen = r_fullscreen.Get();
        // The held keys are pressed in play with no input owner, whatever the case asks for, so
        // that their bindings run. The case's own state and owners are set only afterwards.
        Client::Static().state = ConnState::Active;
        Client::Static().inputOwners = 0;
        for (Key key : c.held)
            Queue({key, {}, true, false, 900});
        Com_EventLoop();
        Cmd::ExecuteCommandBuffer();
        // A case is meaningful only if exactly its held keys are down; otherwise the test ends
        // here.
        ASSERT_EQ(Keyboard::KeysDownCount(), static_cast<int>(c.held.size()));
        console.clear();
        Client::Static().state = c.state;
        Client::Static().inputOwners = c.inputOwners;
        // Read again after the held keys, since holding ALT and then ENTER already toggles the
        // fullscreen. The event is judged against this value, while initialFullscreen is what gets
        // restored at the end.
        const bool fullscreen = r_fullscreen.Get();
        const int generation = Keyboard::KeyGeneration();

        // Created only now, so that the output of the module's start and of the held keys stays
        // out of the comparison.
        CaptureTarget capture;
        // The "Execing command" lines that Matching looks for are needed only while the event is
        // handled.
        Cvar::SetValue("logs.level.common.commands", "debug");
        Queue(c.event);
        Com_EventLoop();
        Cmd::ExecuteCommandBuffer();
        Cvar::SetValue("logs.level.common.commands", "warning");

        std::vector<std::string> expected;
        // A copy, since the placeholder is replaced in it: with generation 7, "keyup %g ENTER
        // 1000" becomes "keyup 7 ENTER 1000". Lines without it, such as "krfire", stay as they
        // are.
        for (std::string line : c.commands) {
            size_t at = line.find(g);
            if (at != std::string::npos)
                line.replace(at, g.size(), std::to_string(generation));
            expected.push_back(line);
        }
        std::vector<std::string> commands = Matching(capture, "Execing command '", true);
        if (c.groupRelease) {
            // A group release walks the key table in the hash map's order; "minimize" comes
            // after it.
            if (c.event.key1 == kTab) {
                // Has to come before the sort, which loses the order.
                EXPECT_EQ(commands.back(), "minimize");
            }
            std::sort(commands.begin(), commands.end());
            std::sort(expected.begin(), expected.end());
        }
        // Compares the complete list in order, so an extra message to the module fails the case as
        // much as a missing one.
        EXPECT_EQ(Matching(capture, "testcgame ", false), c.cgame);
        EXPECT_EQ(commands, expected);
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(r_fullscreen.Get() != fullscreen, c.fullscreenToggled);
        r_fullscreen.Set(initialFullscreen);
        // The running count must agree with the keys marked down in the table, also after a
        // release of a key that was never pressed, such as kHwA in the case that releases both
        // keys with only kA held.
        int marked = 0;
        for (const auto& [key, entry] : Keyboard::GetKeyTable())
            marked += entry.down ? 1 : 0;
        EXPECT_EQ(Keyboard::KeysDownCount(), marked);
        // With SHIFT+ESCAPE the held kHwA has already started this button, so false there proves
        // that "-forward" took effect.
        EXPECT_EQ(Client::Buttons()[2].active, c.forwardAfter);
    }
}

} // namespace
