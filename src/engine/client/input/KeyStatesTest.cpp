// Key states without a cgame: the release path, the group release and its generation id,
// "setkeydata" and "keyup", the button arithmetic, the team switch and "modcase".
#include "engine/client/input/KeyStates.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyNames.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/server/records/ApplicationSeams.h"

namespace {

using Keyboard::Key;
using Runs = std::vector<std::vector<std::string>>;

constexpr Key kA { Key::CHARACTER, 'a' };
constexpr Key kB { Key::CHARACTER, 'b' };
constexpr Key kC { Key::CHARACTER, 'c' };
// These are the keynums of SHIFT and CTRL in the name table, the ones a modifier check looks up.
constexpr Key kShift { Key::KEYNUM, 138 };
constexpr Key kCtrl { Key::KEYNUM, 137 };

// At namespace scope so that the captureless lambda given to the server's frame clock can read it;
// a test moves time by assigning to it.
int testFrameTime = 0;

std::string Text(Key key)
{
    return Keyboard::KeyToString(key);
}

// Gives each test an active client with no keys held, no bindings and no input owner. Events only
// fill the command buffer, so a test runs the buffer itself before it looks at effects. Commands
// run directly through AsBinding skip the event path and leave the down flags alone.
class KeyStates : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        // The flag is static, so "setkeydata" is registered once per process and not again for
        // each test.
        static bool registered = false;
        if (!registered) {
            CL_AddSetKeyDataCommand();
            registered = true;
        }
        // Runs what is still queued before the reset, so that old lines cannot act on the new
        // state.
        Cmd::ExecuteCommandBuffer();
        Keyboard::ResetKeyStatesForTests();
        Keyboard::ClearBindings();
        Cvar::SetValueForce("p_team", "0");
        // With any other owner of the input, or a disconnected client, a press would stop before
        // its binding.
        Client::Static().state = Client::ConnState::Active;
        Client::Static().inputOwners = 0;
        // Held fractions are measured against this length: 30 ms of 50 is 0.6.
        Client::CL_SetButtonFrameLength(50);
        SV_SetFrameTimeFunction([] { return testFrameTime; });
        // The "Execing command" lines that Executed reads are logged at this level.
        Cvar::SetValue("logs.level.common.commands", "debug");
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.level.common.commands", "warning");
        // Empties the buffer while the test's clock is still set, then drops bindings and states.
        Cmd::ExecuteCommandBuffer();
        Keyboard::ClearBindings();
        (void)Keyboard::TakeBindingsChanged();
        Keyboard::ResetKeyStatesForTests();
        SV_SetFrameTimeFunction(nullptr);
        ClientFixture::TearDown();
    }

    // The commands the buffer ran, as the command logger shows them.
    static std::vector<std::string> Executed(const CaptureTarget& capture)
    {
        std::vector<std::string> lines;
        const std::string marker = "Execing command '";
        for (const std::string& line : capture.lines) {
            size_t at = line.find(marker);
            // Cuts from the end of the marker to the last quote of the line, so a command that
            // contains quotes itself stays whole.
            if (at != std::string::npos)
                lines.push_back(line.substr(at + marker.size(), line.rfind('\'') - at - marker.size()));
        }
        return lines;
    }
    // Only queues text; nothing runs until the test executes the buffer. The repeat flag is always
    // false here.
    static void Event(Key key, bool down, int time, Key second = {})
    {
        CL_KeyEvent(Sys::KeyEvent(key, second, down, false, time));
    }
    // The command as a binding of the key runs it.
    static void AsBinding(Key key, int time, const std::string& command)
    {
        // Runs the same three steps that a binding queues, but at once and with the current id, so
        // the button code sees the key and time of a real press.
        Cmd::ExecuteCommand(Str::Format("setkeydata %d %s %d", Keyboard::KeyGeneration(), Text(key), time));
        Cmd::ExecuteCommand(command);
        Cmd::ExecuteCommand("setkeydata");
    }
    static Client::ButtonState& Forward() { return Client::Buttons()[2]; }
    // Counts the flags themselves, as a check that is independent of the stored count.
    static int MarkedDown()
    {
        int count = 0;
        for (const auto& [key, entry] : Keyboard::GetKeyTable())
            count += entry.down ? 1 : 0;
        return count;
    }
};

TEST_F(KeyStates, ReleasesRunKeyupWhetherOrNotTheKeyWasDown)
{
    CaptureTarget capture;
    Event(kA, true, 100);
    EXPECT_EQ(Keyboard::KeysDownCount(), 1);
    Event(kA, false, 130);
    // kB was never pressed, yet its release still queues a line; the invalid key after it queues
    // none. That leaves exactly two lines.
    Event(kB, false, 140);
    Event(Key {}, false, 150);
    EXPECT_EQ(Keyboard::KeysDownCount(), 0) << "a key that was not down changes no count";
    Cmd::ExecuteCommandBuffer();
    const int id = Keyboard::KeyGeneration();
    EXPECT_EQ(Executed(capture), (std::vector<std::string> {Str::Format("keyup %d %s 130", id, Text(kA)),
                                     Str::Format("keyup %d %s 140", id, Text(kB))}));
}

TEST_F(KeyStates, ClearKeyStatesReleasesHeldKeysWithTheOldIdAndDrawsANewOne)
{
    Event(kA, true, 100);
    // One event with two keys marks both, so three keys are held after two events.
    Event(kB, true, 110, kShift);
    ASSERT_EQ(Keyboard::KeysDownCount(), 3);
    Cmd::ExecuteCommandBuffer();
    // Read before the clear, because the queued lines must carry this id and not the new one.
    const int old = Keyboard::KeyGeneration();
    CaptureTarget capture;
    // Many draws: each must differ from the one before, whatever the generator gives.
    Keyboard::ClearKeyStates();
    EXPECT_EQ(Keyboard::KeysDownCount(), 0);
    EXPECT_EQ(MarkedDown(), 0);
    EXPECT_NE(Keyboard::KeyGeneration(), old);
    Cmd::ExecuteCommandBuffer();
    std::vector<std::string> lines = Executed(capture);
    // The lines come in the iteration order of the key table, on which the test does not rely, so
    // both lists are sorted.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected {Str::Format("keyup %d %s 0", old, Text(kA)),
        Str::Format("keyup %d %s 0", old, Text(kB)), Str::Format("keyup %d %s 0", old, Text(kShift))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    for (int i = 0; i < 1000; ++i) {
        const int before = Keyboard::KeyGeneration();
        Keyboard::ClearKeyStates();
        ASSERT_NE(Keyboard::KeyGeneration(), before);
    }
}

TEST_F(KeyStates, SetKeyDataTakesOnlyTheCurrentIdWithThreeArguments)
{
    const int id = Keyboard::KeyGeneration();
    struct Case {
        std::string text;
        Key key;
        int time;
    };
    // Only the first line is accepted. The others fail on a stale id, a missing time, one argument
    // too many, an id with a trailing letter and no arguments at all, and each of them must clear
    // the data.
    const Case kCases[] = {
        {Str::Format("setkeydata %d %s 77", id, Text(kA)), kA, 77},
        {Str::Format("setkeydata %d %s 77", id + 1, Text(kA)), {}, 0},
        {Str::Format("setkeydata %d %s", id, Text(kA)), {}, 0},
        {Str::Format("setkeydata %d %s 77 x", id, Text(kA)), {}, 0},
        {Str::Format("setkeydata %dx %s 77", id, Text(kA)), {}, 0},
        {"setkeydata", {}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // Puts other data in place first; otherwise a line that did nothing could not be told from
        // one that cleared.
        Cmd::ExecuteCommand(Str::Format("setkeydata %d %s 5", id, Text(kB)));
        Cmd::ExecuteCommand(c.text);
        EXPECT_EQ(Keyboard::CurrentKeyData().key, c.key);
        EXPECT_EQ(Keyboard::CurrentKeyData().time, c.time);
    }
}

TEST_F(KeyStates, KeyupReleasesCGameSlotsThenEngineButtonsThenReleaseCommands)
{
    // Records its runs, which shows that the release commands arrive in order and with their
    // arguments.
    Cmd::test::RecordingCmd later("kslater");
    // Slot 2 lies behind the 13 engine buttons, so its state is record 13 + 2.
    Client::CGameButtonNames()[2] = "+ksattack";
    Cmd_AddCommand("+ksattack", &Client::CL_ButtonCmd);
    Cmd_AddCommand("-ksattack", &Client::CL_ButtonCmd);
    // Pressed in a different order from the one expected at release, so the result cannot come
    // from the order of the presses.
    for (const char* command : {"+forward", "+ksattack", "+moveup"})
        AsBinding(kA, 100, command);
    AsBinding(kB, 100, "+back");
    Keyboard::GetReleaseCommands()[kA] = {"kslater one", "kslater two"};
    CaptureTarget capture;
    const int id = Keyboard::KeyGeneration();
    const std::string keyup = Str::Format("keyup %d %s 130", id, Text(kA));
    Cmd::ExecuteCommand(keyup);
    // The slot's command comes first, then the engine's buttons in the order of their names, where
    // moveup stands before forward. The release commands follow the bare "setkeydata" and so run
    // without key data.
    EXPECT_EQ(Executed(capture), (std::vector<std::string> {keyup, Str::Format("setkeydata %d %s 130", id, Text(kA)),
                                     "-ksattack", "-moveup", "-forward", "setkeydata", "kslater one", "kslater two"}));
    EXPECT_FALSE(Forward().active);
    // Released at 130 after a press at 100.
    EXPECT_EQ(Forward().msec, 30);
    EXPECT_FALSE(Client::Buttons()[10].active);
    EXPECT_FALSE(Client::Buttons()[13 + 2].active);
    EXPECT_TRUE(Client::Buttons()[3].active) << "another key's button stays";
    EXPECT_TRUE(Keyboard::GetReleaseCommands().empty());
    capture.lines.clear();
    // By now no button remembers the key and no release command is left, so not even "setkeydata"
    // runs.
    Cmd::ExecuteCommand(keyup);
    EXPECT_EQ(Executed(capture), (std::vector<std::string> {keyup})) << "release commands run once";
    EXPECT_EQ(later.runs, (Runs {{"kslater", "one"}, {"kslater", "two"}}));
    // The button commands are registered by this test alone and must not remain for the next one.
    Cmd_RemoveCommand("+ksattack");
    Cmd_RemoveCommand("-ksattack");
}

TEST_F(KeyStates, AStaleKeyupReleasesItsButtonsCompletely)
{
    AsBinding(kA, 100, "+forward");
    AsBinding(kB, 110, "+forward");
    const int old = Keyboard::KeyGeneration();
    // No key is marked down here, so this queues no lines and only draws a new id.
    Keyboard::ClearKeyStates();
    // The nested "setkeydata" refuses the old id, so "-forward" runs as if typed, without a key,
    // and empties both places.
    Cmd::ExecuteCommand(Str::Format("keyup %d %s 0", old, Text(kA)));
    EXPECT_FALSE(Forward().active) << "kB held it too, yet the stale release frees both";
    EXPECT_EQ(Forward().keys[0], Key {});
    EXPECT_EQ(Forward().keys[1], Key {});
    EXPECT_EQ(Forward().msec, 0) << "no time is added";
}

TEST_F(KeyStates, ButtonArithmetic)
{
    // Each step is a command run as the binding of a key at a time ({} for typed at the
    // console, where no key data is set); then the button's fields.
    struct Step {
        Key key;
        int time;
        std::string command;
        bool active;
        // The time of the press that started the hold; a second key joining in leaves it alone.
        int downTime;
        int msec;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Time counts from the first press to the last release: pressed at 100 and 120 and let go at
    // 130 and 150, the button gets 150 - 100 = 50. A refused third key was never stored, so its
    // release changes nothing. With a release time of 0 the button gets half the frame, 50 / 2 =
    // 25.
    const Case kCases[] = {
        {"two keys hold it; releasing one keeps it",
            {{kA, 100, "+forward", true, 100, 0}, {kB, 120, "+forward", true, 100, 0},
                {kA, 130, "-forward", true, 100, 0}, {kB, 150, "-forward", false, 100, 50}}},
        {"the same key again is a repeat", {{kA, 100, "+forward", true, 100, 0}, {kA, 140, "+forward", true, 100, 0},
                                               {kA, 150, "-forward", false, 100, 50}}},
        {"a third key is refused",
            {{kA, 100, "+forward", true, 100, 0}, {kB, 110, "+forward", true, 100, 0},
                {kC, 120, "+forward", true, 100, 0}, {kA, 130, "-forward", true, 100, 0},
                {kC, 135, "-forward", true, 100, 0}, {kB, 140, "-forward", false, 100, 40}}},
        {"typed at the console", {{{}, 0, "+forward", true, 0, 0}, {{}, 0, "-forward", false, 0, 0}}},
        {"-forward typed with an argument releases whatever holds it",
            {{kA, 100, "+forward", true, 100, 0}, {kB, 110, "+forward", true, 100, 0},
                {{}, 0, "-forward x", false, 100, 0}}},
        {"+forward with an argument has no key and no time", {{kA, 100, "+forward x", true, 0, 0}}},
        {"a release without a time counts half the frame",
            {{kA, 100, "+forward", true, 100, 0}, {kA, 0, "-forward", false, 100, 25}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from released buttons, as msec would otherwise add up over the cases.
        Client::Buttons() = {};
        // Gathered over all steps, because the message about a third key appears in the middle of
        // its case.
        std::string log;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.command + " " + std::to_string(step.time));
            Cvar::SetValue("logs.level.default", "debug");
            log += CapturedLog([&] {
                // An invalid key stands for a command typed at the console: it runs with no key
                // data around it.
                if (step.key.IsValid())
                    AsBinding(step.key, step.time, step.command);
                else
                    Cmd::ExecuteCommand(step.command);
            });
            Cvar::SetValue("logs.level.default", "notice");
            EXPECT_EQ(Forward().active, step.active);
            EXPECT_EQ(Forward().downTime, step.downTime);
            EXPECT_EQ(Forward().msec, step.msec);
        }
        // Compares two truth values, so the message must appear in that one case and be absent
        // from the others.
        EXPECT_EQ(log.find("Three keys down for a button!") != std::string::npos,
            std::string(c.name) == "a third key is refused");
    }
}

TEST_F(KeyStates, HeldFractionOfAPressInsideOneFrame)
{
    // Bound in slot 0 while the team index is 3, so the press also relies on the fallback to the
    // default slot.
    Keyboard::SetBinding(kA, 0, "+forward");
    Event(kA, true, 1000);
    // The press only queued the binding; the button changes once the buffer runs.
    Cmd::ExecuteCommandBuffer();
    EXPECT_TRUE(Forward().active);
    EXPECT_EQ(Forward().downTime, 1000);
    EXPECT_TRUE(Forward().pressed);
    Event(kA, false, 1030);
    Cmd::ExecuteCommandBuffer();
    EXPECT_FALSE(Forward().active);
    // Held from 1000 to 1030, which is 30 of the frame's 50 ms.
    EXPECT_FLOAT_EQ(Client::CL_ButtonHeldFraction(Forward()), 0.6f);
    // Reading the fraction uses up the counted time, so a second read without a new press gives
    // nothing.
    EXPECT_FLOAT_EQ(Client::CL_ButtonHeldFraction(Forward()), 0.0f) << "the count starts again";

    // Held through the frame: counted up to the frame time, which becomes the new start.
    Event(kA, true, 2000);
    Cmd::ExecuteCommandBuffer();
    // The key is still down, so the time since 2000 is counted up to now: 20 / 50 = 0.4.
    testFrameTime = 2020;
    EXPECT_FLOAT_EQ(Client::CL_ButtonHeldFraction(Forward()), 0.4f);
    EXPECT_EQ(Forward().downTime, 2020);
    testFrameTime = 2100;
    // 2100 - 2020 is 80 ms, more than one frame; 80 / 50 = 1.6 is cut to 1.
    EXPECT_FLOAT_EQ(Client::CL_ButtonHeldFraction(Forward()), 1.0f) << "clamped";
}

TEST_F(KeyStates, TheFirstCGameSlotOfANameWins)
{
    Client::CGameButtonNames()[4] = "+ksuse";
    // Differs from slot 4 in case only, so the search must ignore case and stop at the lower slot.
    Client::CGameButtonNames()[7] = "+KSUSE";
    Cmd_AddCommand("+ksuse", &Client::CL_ButtonCmd);
    AsBinding(kA, 100, "+ksuse");
    EXPECT_TRUE(Client::Buttons()[13 + 4].active);
    EXPECT_FALSE(Client::Buttons()[13 + 7].active);
    Cmd_RemoveCommand("+ksuse");
}

TEST_F(KeyStates, CenterViewLevelsByTheSnapshotDeltaPitch)
{
    const int32_t pitch = -8192; // an eighth of a turn up
    // Writes the four bytes straight into the player state at the offset where the delta pitch is
    // read; memcpy does this without needing a typed or aligned field.
    std::memcpy(reinterpret_cast<uint8_t*>(&Client::Game().snap.playerState) + 116, &pitch, sizeof(pitch));
    Cmd::ExecuteCommand("centerview");
    // With 65536 units to a turn, -8192 is -45 degrees, and levelling the view takes the opposite
    // angle.
    EXPECT_FLOAT_EQ(Client::Game().viewAngles[0], 45.0f);
}

TEST_F(KeyStates, SetBindingTeam)
{
    // One call and what must hold after it: the p_team value, the slot, and whether the slot
    // change was logged and the script queued.
    struct Call {
        int team;
        int pTeam;
        int index;
        bool debugLine;
        bool exec;
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
    };
    // The first case repeats team 0: the first call runs the script although p_team is 0 already,
    // the second does nothing. Teams 7 and -1 keep slot 3, so they log no change, yet each of them
    // runs the script because the team itself differs.
    const Case kCases[] = {
        {"the first call acts on an unchanged team", {{0, 0, 3, false, true}, {0, 0, 3, false, false}}},
        {"teams 1 to 3 pick their slot", {{1, 1, 1, true, true}, {2, 2, 2, true, true}, {3, 3, 3, true, true}}},
        {"other teams pick slot 3, still running the script",
            {{3, 3, 3, false, true}, {7, 7, 3, false, true}, {-1, -1, 3, false, true}, {0, 0, 3, false, true}}},
        {"back to no team", {{2, 2, 2, true, true}, {0, 0, 3, true, true}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Makes the next call a first call again, so the cases do not depend on their order.
        Keyboard::ResetKeyStatesForTests();
        Cvar::SetValueForce("p_team", "0");
        for (const Call& call : c.calls) {
            SCOPED_TRACE(call.team);
            Cvar::SetValue("logs.level.default", "debug");
            CaptureTarget capture;
            Keyboard::SetBindingTeam(call.team);
            // The script is queued, not run, by the call; the log shows it only after this.
            Cmd::ExecuteCommandBuffer();
            Cvar::SetValue("logs.level.default", "notice");
            EXPECT_EQ(Cvar::GetValue("p_team"), std::to_string(call.pTeam));
            EXPECT_EQ(Keyboard::BindingTeamIndex(), call.index);
            EXPECT_EQ(capture.Text().find(Str::Format("Setting binding team index to %d", call.index)) != std::string::npos,
                call.debugLine);
            const std::vector<std::string> executed = Executed(capture);
            // Counts the one line of interest, so other commands that ran do not matter.
            EXPECT_EQ(std::count(executed.begin(), executed.end(), "exec -f teamconfig.cfg"), call.exec ? 1 : 0);
        }
    }
    // A key press reads the team's slot, falling back to the default one.
    Keyboard::SetBindingTeam(2);
    Keyboard::SetBinding(kA, 0, "ksdefault");
    // Both slots are filled, so the run recorded below shows that the team's binding is preferred
    // to the default one.
    Keyboard::SetBinding(kA, 2, "ksteam");
    Cmd::test::RecordingCmd team("ksteam");
    Event(kA, true, 10);
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(team.runs, (Runs {{"ksteam"}}));
}

TEST_F(KeyStates, Modcase)
{
    Cmd::test::RecordingCmd a("mca");
    Cmd::test::RecordingCmd b("mcb");
    Cmd::test::RecordingCmd say("mcsay");
    // Keys held, the line to run, the runs expected of the two recorders, and a piece of the
    // message; an empty notice means that no complaint is expected.
    struct Case {
        std::vector<Key> held;
        std::string line;
        Runs a;
        Runs b;
        std::string notice;
    };
    // Keynums 330 and 128 are COMPOSE and COMMAND in the name table, modifiers given by key name
    // and by an alias.
    const Key kCompose {Key::KEYNUM, 330};
    const Key kCommand {Key::KEYNUM, 128};
    // Pairs are tried from the left and the first match wins: with shift and ctrl held,
    // "shift,ctrl mca shift mcb" runs only mca; with shift alone, mcb; with ctrl alone, neither. A
    // last command without modifiers is the default. A blank, unknown or contradictory list ends
    // the whole line, so neither a later matching pair nor the default runs. Spaces around names,
    // repeated names and case do not matter.
    const Case kCases[] = {
        {{kShift}, "modcase shift \"mca 1\" !shift \"mcb 2\"", {{"mca", "1"}}, {}, ""},
        {{}, "modcase shift \"mca 1\" !shift \"mcb 2\"", {}, {{"mcb", "2"}}, ""},
        {{kShift, kCtrl}, "modcase shift,ctrl mca shift mcb", {{"mca"}}, {}, ""},
        {{kShift}, "modcase shift,ctrl mca shift mcb", {}, {{"mcb"}}, ""},
        {{kCtrl}, "modcase shift,ctrl mca shift mcb", {}, {}, ""},
        {{}, "modcase shift mca mcb", {}, {{"mcb"}}, ""},
        {{}, "modcase shift mca", {}, {}, ""},
        {{}, "modcase \"\" mca mcb", {}, {}, ""},
        {{kShift}, "modcase \"  \" mca shift mcb", {}, {}, ""},
        {{kShift, kCtrl}, "modcase shift,shift mca ctrl mcb", {{"mca"}}, {}, ""},
        {{kShift}, "modcase \"  shift ,  ctrl\" mca \" shift\" mcb", {}, {{"mcb"}}, ""},
        {{kCompose}, "modcase compose mca", {{"mca"}}, {}, ""},
        {{kCompose}, "modcase Compose mca", {{"mca"}}, {}, ""},
        {{kCompose}, "modcase COMPOSE mca", {{"mca"}}, {}, ""},
        {{kCommand}, "modcase cmd mca", {{"mca"}}, {}, ""},
        {{kCommand}, "modcase \"command !cmd\" mca", {}, {}, "can't have cmd both pressed and not pressed"},
        {{}, "modcase \" shiftx\" mca mcb", {}, {}, "unknown modifier key name in \"shiftx\""},
        {{}, "modcase \"!shift,shift\" mca", {}, {}, "can't have shift both pressed and not pressed"},
        {{}, "modcase shift mca \"shift, hyper\" mcb", {}, {}, "unknown modifier key name in \"shift, hyper\""},
        {{}, "modcase shift", {}, {}, "usage: modcase <modifiers> <command>"},
        {{}, "modcase !alt \"/mcsay hi\"", {}, {}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        Keyboard::ResetKeyStatesForTests();
        a.runs.clear();
        b.runs.clear();
        // Sets the flags directly, so no event queues a binding or triggers a shortcut. The count
        // of held keys is not updated by this.
        for (Key key : c.held)
            Keyboard::GetKeyTable()[key].down = true;
        std::string log = CapturedLog([&] {
            Cmd::BufferCommandText(c.line);
            Cmd::ExecuteCommandBuffer();
        });
        EXPECT_EQ(a.runs, c.a);
        EXPECT_EQ(b.runs, c.b);
        // The usage text and the complaint about an unknown name both contain "modifier", so its
        // absence shows that neither was printed.
        if (c.notice.empty())
            EXPECT_EQ(log.find("modifier"), std::string::npos) << log;
        else
            EXPECT_NE(log.find(c.notice), std::string::npos) << log;
    }
    // Checked once after the loop, since this recorder is not cleared between cases. The leading
    // slash of "/mcsay hi" is not part of the command's name.
    EXPECT_EQ(say.runs, (Runs {{"mcsay", "hi"}}));
}

// From a binding the chosen command runs next: before the bare "setkeydata", with the key's data.
TEST_F(KeyStates, ModcaseFromABindingRunsWithTheKeyData)
{
    // A command that notes the key data at the moment it runs, which cannot be seen once the
    // buffer is finished.
    class KeyProbe : public Cmd::CmdBase {
    public:
        KeyProbe()
            : CmdBase(Cmd::BASE)
        {
            Cmd::AddCommand("mcprobe", *this, "");
        }
        ~KeyProbe() override { Cmd::RemoveCommand("mcprobe"); }
        // A copy would remove the command in its destructor while the original still needs it.
        KeyProbe(const KeyProbe&) = delete;
        KeyProbe& operator=(const KeyProbe&) = delete;
        void Run(const Cmd::Args&) const override { seen.push_back(Keyboard::CurrentKeyData()); }
        // Mutable because Run is const.
        mutable std::vector<Keyboard::KeyData> seen;
    } probe;
    // Shift is not held, so modcase picks its default, the first probe; the second follows in the
    // same binding. Were the chosen command put at the end of the buffer, it would run after the
    // data was cleared.
    Keyboard::SetBinding(kA, 0, "modcase shift mcnothing /mcprobe; mcprobe");
    Event(kA, true, 500);
    Cmd::ExecuteCommandBuffer();
    // Asserted, so that an empty list cannot pass the loop below unnoticed.
    ASSERT_EQ(probe.seen.size(), 2u);
    for (const Keyboard::KeyData& data : probe.seen) {
        EXPECT_EQ(data.key, kA);
        EXPECT_EQ(data.time, 500);
    }
    EXPECT_EQ(Keyboard::CurrentKeyData().key, Key {}) << "cleared after the binding";
}

} // namespace
