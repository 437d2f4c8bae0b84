/*
 * Drives the key-binding commands the way a console user would and checks four results: the text
 * they print, the slots they fill, the config files they write and the completions they offer.
 * Commands go through the command system, while slots are read and sometimes set directly through
 * the Keyboard functions, so parsing and storage are checked against each other. Bindings, the
 * changed flag and the home path are global, and the fixture resets them after each test. Within a
 * test, later steps usually build on the bindings that earlier ones left, so the order of the
 * statements matters.
 */
#include "engine/client/input/KeyBindings.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/input/KeyNames.h"
#include "engine/client/testing/PosedKeyboard.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/filesystem/ConfigFiles.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

using Keyboard::Key;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The x key by position: letters start at scancode 4, and x is 23 places after a, giving 27.
constexpr Key kX { Key::SCANCODE, 27 };

// Members are built before SetUp and destroyed after TearDown, so the posed keyboard is in place
// for the whole of a test, setup and cleanup included.
class KeyBindingsTest : public testing::Test {
protected:
    void SetUp() override { RegisterConfigFileCommands(); }
    void TearDown() override
    {
        // Clearing comes before the flag is taken, so that a change mark from the test or from the
        // clearing itself does not leak into the next test.
        Keyboard::ClearBindings();
        (void)Keyboard::TakeBindingsChanged();
        FS::homePath.clear();
    }

    // What the commands printed.
    std::vector<std::string> Run(std::initializer_list<std::string_view> commands)
    {
        // A fresh environment for each call: the result holds the output of these commands alone,
        // in the order they ran, while the bindings they made persist.
        Cmd::test::CapturingEnvironment env;
        for (std::string_view command : commands)
            Cmd::ExecuteCommand(command, false, &env);
        return env.printed;
    }

    // Reads exactly one team's slot. The false turns off the fallback to the default slot, without
    // which an empty team slot could not be told from one that inherits slot 0.
    std::optional<std::string> Slot(Key key, unsigned team) { return Keyboard::GetBinding(key, team, false); }

    // Entries stay in the table once made; what matters is whether any holds a binding.
    static bool AnyBinding()
    {
        for (const auto& [key, entry] : Keyboard::GetKeyTable()) {
            for (const auto& slot : entry.bindings) {
                if (slot)
                    return true;
            }
        }
        return false;
    }

    PosedKeyboard keyboard;
};

TEST_F(KeyBindingsTest, CommandMessages)
{
    struct Case {
        std::string_view command;
        std::vector<std::string> printed;
    };
    // Wrong argument counts give the usage, then bad teams and bad keys are named in the message.
    // Teams run from 0 to 3, so 4 fails; 0x200 is 512, one past the highest scancode; "hw:ab" has
    // two characters after the prefix where one is allowed. A valid key without a command is a
    // query and reports that nothing is bound.
    const Case cases[] = {
        { "bind", { "usage: bind <key> [<command>] — attach a command to a key" } },
        { "teambind x", { "usage: teambind <team> <key> [<command>] — attach a command to a key" } },
        { "editbind", { "usage: editbind [<team>] <key>" } },
        { "unbind", { "usage: unbind [<team>] <key> — remove commands from a key" } },
        { "unbind a b c", { "usage: unbind [<team>] <key> — remove commands from a key" } },
        { "teambind 4 x jump", { "\"4\" is not a valid team" } },
        { "teambind zombies x jump", { "\"zombies\" is not a valid team" } },
        { "unbind zz x", { "\"zz\" is not a valid team" } },
        { "editbind -1 x", { "\"-1\" is not a valid team" } },
        { "bind FOO say", { "\"FOO\" is not a recognized key" } },
        { "teambind 1 0x200", { "\"0x200\" is not a recognized key" } },
        { "unbind hw:ab", { "\"hw:ab\" is not a recognized key" } },
        { "editbind 2 char:", { "\"char:\" is not a recognized key" } },
        { "bind x", { "hw:x is not bound" } },
        { "teambind humans x", { "hw:x is not bound" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Run({ c.command }), c.printed);
    }
    // Checked after the whole table: neither a refused command nor a query may create a binding or
    // mark the bindings as changed, since that would cause a needless write of the config file.
    EXPECT_FALSE(AnyBinding());
    EXPECT_FALSE(Keyboard::TakeBindingsChanged());
}

TEST_F(KeyBindingsTest, ListAndShowBindings)
{
    // With the default slot alone filled, the listing leaves out the team label; the next step
    // adds a team slot and the label appears on both lines.
    EXPECT_THAT(Run({ "bind x say hi", "listBinds" }), ElementsAre("hw:x → say hi"));
    EXPECT_THAT(Run({ "teambind 2 x kill", "listBinds" }),
        ElementsAre("hw:x [default] → say hi", "hw:x [humans] → kill"));
    // The query for one key quotes a command that contains a space, whereas the listing above
    // prints the same command bare.
    EXPECT_THAT(Run({ "bind x" }), ElementsAre("hw:x [default] → \"say hi\"", "hw:x [humans] → kill"));
    EXPECT_THAT(Run({ "teambind h x" }), ElementsAre("hw:x [humans] → kill"));
    EXPECT_THAT(Run({ "teambind spectators x" }), ElementsAre("hw:x is not bound"));
    // Naming team 0 removes the default slot alone; the humans binding must survive.
    EXPECT_THAT(Run({ "unbind 0 x", "bind x" }), ElementsAre("hw:x [humans] → kill"));

    // The layout shows where the physical key types something else.
    PosedKeyboard azerty(true, 20, 'a');
    // Scancode 20 is q on the US layout (4 + 16) and is posed here as typing "a", hence the suffix
    // "(a)" after the name.
    EXPECT_THAT(Run({ "bind hw:q +attack", "bind hw:q" }), ElementsAre("hw:q (a) [default] → +attack"));
}

TEST_F(KeyBindingsTest, CommandsSetTheirSlots)
{
    (void)Run({ "teambind 2 x kill", "bind x say hi" });
    // The team slot was filled first on purpose: a plain bind replaces the key's whole set, not
    // just slot 0.
    EXPECT_EQ(Slot(kX, 0), "say hi");
    EXPECT_EQ(Slot(kX, 2), std::nullopt) << "bind clears the team slots";

    (void)Run({ "teambind spec x jump", "teambind a x crouch", "teambind default x walk" });
    EXPECT_EQ(Slot(kX, 0), "walk");
    EXPECT_EQ(Slot(kX, 1), "crouch");
    EXPECT_EQ(Slot(kX, 3), "jump") << "teambind 0 leaves the team slots";
    // With the fallback on, the empty humans slot yields the default command. Team 4 is out of
    // range and yields nothing even then.
    EXPECT_EQ(Keyboard::GetBinding(kX, 2, true), "walk");
    EXPECT_EQ(Keyboard::GetBinding(kX, 4, true), std::nullopt);

    (void)Run({ "unbind humans x", "unbind a x" });
    // Unbinding with a team touches that slot alone; unbinding without one, below, empties all
    // four.
    EXPECT_EQ(Slot(kX, 0), "walk");
    EXPECT_EQ(Slot(kX, 1), std::nullopt);
    EXPECT_EQ(Slot(kX, 3), "jump");
    (void)Run({ "unbind x" });
    for (unsigned team = 0; team < 4; ++team)
        EXPECT_EQ(Slot(kX, team), std::nullopt) << team;

    (void)Run({ "bind ENTER +attack", "teambind 3 MOUSE1 follow" });
    // Taking the flag also resets it, so the same check after unbindall proves that unbindall
    // marks a change by itself.
    EXPECT_TRUE(Keyboard::TakeBindingsChanged());
    (void)Run({ "unbindall" });
    // ENTER is engine key 13 and MOUSE1 is 178, so this covers engine key numbers as well as a
    // default and a team slot.
    EXPECT_EQ(Slot({ Key::KEYNUM, 13 }, 0), std::nullopt);
    EXPECT_EQ(Slot({ Key::KEYNUM, 178 }, 3), std::nullopt);
    EXPECT_TRUE(Keyboard::TakeBindingsChanged());

    // Kinds outside 1 to 3 take no binding.
    Keyboard::SetBinding({ Key::RESERVED, 1 }, 0, "x");
    EXPECT_FALSE(Keyboard::TakeBindingsChanged());
}

TEST_F(KeyBindingsTest, ParseTeam)
{
    struct Case {
        std::string_view text;
        int team;
    };
    // A team is a digit from 0 to 3 or a beginning of its name in either letter case. Empty text
    // is refused although it begins every name, and so are a leading space and anything longer
    // than the name.
    const Case cases[] = { { "a", 1 }, { "Hum", 2 }, { "spec", 3 }, { "DEFAULT", 0 }, { "", -1 }, { "4", -1 },
        { "-1", -1 }, { "2", 2 }, { " 2", -1 }, { "humansx", -1 }, { "x", -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Keyboard::ParseTeam(c.text), c.team);
    }
}

TEST_F(KeyBindingsTest, EditBindFillsTheEditLine)
{
    struct Case {
        std::vector<std::string_view> before;
        std::string_view command;
        std::string_view line;
    };
    // The rows share their bindings and depend on their order: the first needs x unbound and
    // expects a trailing space where the command is to be typed, the second then binds x. The
    // third shows that ";" and SEMICOLON reach the same key.
    const Case cases[] = {
        { {}, "editbind x", "/bind hw:x " },
        { { "bind x say hi" }, "editbind x", "/bind hw:x \"say hi\"" },
        { { "teambind 2 SEMICOLON kill" }, "editbind h ;", "/teambind humans hw:SEMICOLON kill" },
        { {}, "editbind spec ENTER", "/teambind spectators ENTER " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (std::string_view before : c.before)
            (void)Run({ before });
        // The command prints nothing; its whole effect is the text it puts into the global console
        // field.
        EXPECT_TRUE(Run({ c.command }).empty());
        EXPECT_EQ(g_consoleField.GetTextUTF8(), c.line);
    }
}

TEST_F(KeyBindingsTest, TheFileHoldsSortedEscapedLines)
{
    FS::Test::TestTree tree;
    FS::homePath = tree.Root();
    (void)Run({ "bind a +forward", "bind ENTER +attack", "bind SEMICOLON \"echo a; echo b\"", "teambind 1 MOUSE1 say \"a b\"" });
    // This resets the flag, so the write below is triggered by the direct SetBinding call that
    // follows and not by the commands above.
    ASSERT_TRUE(Keyboard::TakeBindingsChanged());
    Keyboard::SetBinding(kX, 0, "x");
    WriteBackConfigFiles(ConfigWriteBack::OnChange);
    // Default bindings come before team ones, or MOUSE1 would stand between ENTER and the hw:
    // lines. Within them the order follows the printed name and not the number: SEMICOLON is
    // scancode 51 and a is 4, yet SEMICOLON comes first because capitals sort before small
    // letters. The inner quotes of the say command are gone, as the words were joined before
    // storing, and the whole command is quoted instead.
    const std::string expected = "// generated by Tallowmere, do not modify\n"
                                 "unbindall\n"
                                 "bind       ENTER +attack\n"
                                 "bind       hw:SEMICOLON \"echo a; echo b\"\n"
                                 "bind       hw:a +forward\n"
                                 "bind       hw:x x\n"
                                 "teambind 1 MOUSE1 \"say a b\"\n";
    EXPECT_EQ(tree.Read("config/keybindings.cfg"), expected);
    // Writing the file has used up the change mark.
    EXPECT_FALSE(Keyboard::TakeBindingsChanged());

    // An explicit writebindings works without a pending change, and adds the .cfg extension to a
    // bare name.
    std::string log = CapturedLog([&] { Cmd::ExecuteCommand("writebindings mine"); });
    EXPECT_NE(log.find("Writing mine.cfg."), std::string::npos) << log;
    EXPECT_EQ(tree.Read("config/mine.cfg"), expected);

    // Reading the file back gives the same bindings, and so the same file.
    Keyboard::ClearBindings();
    // The exec is buffered and then run with the log captured. Scancode 51 must come back with its
    // semicolon intact; had the file left the command unquoted, it would have been split in two.
    Cmd::BufferCommandText("exec -f keybindings.cfg");
    (void)CapturedLog([] { Cmd::ExecuteCommandBuffer(); });
    EXPECT_EQ(Slot({ Key::SCANCODE, 51 }, 0), "echo a; echo b");
    EXPECT_TRUE(Keyboard::TakeBindingsChanged());
    // The flag was just taken, and the text on disk must still be the same after the shutdown
    // write.
    WriteBackConfigFiles(ConfigWriteBack::AtShutdown);
    EXPECT_EQ(tree.Read("config/keybindings.cfg"), expected);
}

// The cgame and a server through it may run "writebindings": the name stays under config/.
TEST_F(KeyBindingsTest, WriteBindingsStaysUnderConfig)
{
    FS::Test::TestTree tree;
    // Home sits one level below the tree's root, so a name that climbs out by one or two levels
    // would still land inside the tree, where the checks below can find it.
    FS::homePath = tree.Root() + "/home";
    // The directory exists beforehand, so a failed write cannot be put down to a missing config
    // directory.
    tree.MakeDir("home/config");
    Keyboard::SetBinding(kX, 0, "x");
    for (const char* command : { "writebindings ../x", "writebindings ../../x", "writebindings /x",
             "writebindings sub/../../x" }) {
        SCOPED_TRACE(command);
        std::string log = CapturedLog([&] { Cmd::ExecuteCommand(command); });
        EXPECT_THAT(log, ::testing::HasSubstr("Couldn't write"));
    }
    EXPECT_FALSE(tree.Exists("x.cfg"));
    EXPECT_FALSE(tree.Exists("home/x.cfg"));
    // A refused name must not leave an empty or partial file behind either.
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("home/config")));
}

// Until SDL's video runs, every binding command waits, in its order and escaped; the first
// frame after the video is up buffers them.
TEST_F(KeyBindingsTest, CommandsWaitForTheVideo)
{
    PosedKeyboard::SetVideoUp(false);
    // Even the bare "bind", which would normally print its usage, stays silent while it waits.
    EXPECT_TRUE(Run({ "bind x a", "unbind x", "bind SEMICOLON \"echo a; echo b\"", "unbindall",
                        "teambind 2 ENTER kill", "bind" })
                    .empty());
    EXPECT_FALSE(Keyboard::TakeBindingsChanged());
    EXPECT_FALSE(AnyBinding());
    // Called too early, this must neither run nor drop the waiting commands; the results below
    // depend on them still being there.
    Keyboard::BufferDeferredBindings();
    Cmd::test::CapturingEnvironment none;
    PosedKeyboard::SetVideoUp(true);
    Keyboard::BufferDeferredBindings();
    std::string log = CapturedLog([] { Cmd::ExecuteCommandBuffer(); });
    EXPECT_EQ(Slot(kX, 0), std::nullopt) << "the unbind after the bind wins";
    EXPECT_EQ(Slot({ Key::SCANCODE, 51 }, 0), std::nullopt) << "unbindall ran after it";
    // This teambind came after unbindall, so it is the one binding left once the commands have run
    // in order.
    EXPECT_EQ(Slot({ Key::KEYNUM, 13 }, 2), "kill");
    // The usage text shows up in the log now, which shows that the bare "bind" was held back as
    // well and not discarded.
    EXPECT_NE(log.find("usage: bind <key> [<command>]"), std::string::npos) << log;
    // The list is empty again.
    Keyboard::BufferDeferredBindings();
    EXPECT_TRUE(CapturedLog([] { Cmd::ExecuteCommandBuffer(); }).empty());
}

TEST_F(KeyBindingsTest, ConsoleKeys)
{
    EXPECT_EQ(Cvar::GetValue("cl_consoleKeys"), "hw:`");
    // The backquote is scancode 53 on the US layout.
    EXPECT_THAT(Keyboard::GetConsoleKeys(), ElementsAre(Key { Key::SCANCODE, 53 }));
    // The value is a list of words with quoting. FOO is no key and is skipped without spoiling the
    // rest; U+00F6 is the code point of the quoted character, and F1 is engine key 145.
    Cvar::SetValue("cl_consoleKeys", "hw:` \"char:ö\" FOO F1");
    EXPECT_THAT(Keyboard::GetConsoleKeys(),
        ElementsAre(Key { Key::SCANCODE, 53 }, Key { Key::CHARACTER, 0xf6 }, Key { Key::KEYNUM, 145 }));

    // A name is read in the layout of the moment the cvar changed.
    Cvar::SetValue("cl_consoleKeys", "a");
    EXPECT_THAT(Keyboard::GetConsoleKeys(), ElementsAre(Key { Key::SCANCODE, 4 }));
    PosedKeyboard azerty(true, 20, 'a');
    // The new layout alone leaves the parsed list as it was, so scancode 4 stays.
    EXPECT_THAT(Keyboard::GetConsoleKeys(), ElementsAre(Key { Key::SCANCODE, 4 }));
    // The trailing space makes the text differ from the old value, which counts as a change and
    // has the name read again, now as scancode 20.
    Cvar::SetValue("cl_consoleKeys", "a ");
    EXPECT_THAT(Keyboard::GetConsoleKeys(), ElementsAre(Key { Key::SCANCODE, 20 }));
    // The fixture does not reset this cvar, so the test puts the default back itself.
    Cvar::SetValue("cl_consoleKeys", "hw:`");
    ASSERT_NE(Cvar::FindCvar("cl_consoleKeys"), nullptr);
    EXPECT_TRUE(Cvar::FindCvar("cl_consoleKeys")->flags & Cvar::Archive);
}

TEST_F(KeyBindingsTest, TheBindCommandsAreRegisteredWithTheirDescriptions)
{
    const std::pair<const char*, const char*> rows[] = {
        { "listBinds", "Lists all key bindings" },
        { "bind", "Set or view command to be executed when a key is pressed" },
        { "teambind", "Set key binding for a specific team" },
        { "editbind", "Puts a key binding in the text field for editing" },
        { "unbind", "Removes a key binding" },
        { "unbindall", "Removes all key bindings" },
        { "modcase", "Conditionally performs an action based on modifier keys" },
    };
    for (const auto& [name, description] : rows) {
        SCOPED_TRACE(name);
        auto found = Cmd::GetCommandMap().find(name);
        // A fatal check, because the next line dereferences the iterator.
        ASSERT_NE(found, Cmd::GetCommandMap().end());
        EXPECT_EQ(found->second.description, description);
    }
}

TEST_F(KeyBindingsTest, Completion)
{
    auto names = [](const Cmd::CompletionList& list) {
        std::vector<std::string> result;
        for (const auto& [name, description] : list)
            result.push_back(name);
        return result;
    };
    // Argument numbers count the command itself as 0, so 1 is the first word after it.
    auto complete = [&](std::string_view line, int argNum) { return names(Cmd::CompleteArgument(Cmd::Args(line), argNum)); };
    struct Case {
        std::string_view line;
        int argNum;
        std::vector<std::string> candidates;
    };
    // For unbind and editbind the first argument may be a team or a key, so "s" offers spectators
    // next to SHIFT. A second argument is completed as a key when the first is a valid team, which
    // is why "zz" gives nothing.
    const Case cases[] = {
        { "bind kp_pg", 1, { "KP_PGUP", "KP_PGDN" } },
        { "bind hw:ls", 1, { "hw:LSHIFT" } },
        { "bind x +at", 2, {} },
        { "teambind h", 1, { "humans" } },
        { "teambind hum kp_ent", 2, { "KP_ENTER" } },
        { "unbind hum", 1, { "humans" } },
        { "unbind s", 1, { "spectators", "SHIFT", "SCROLLLOCK", "SYSREQ" } },
        { "unbind aliens mwheel", 2, { "MWHEELUP", "MWHEELDOWN" } },
        { "unbind zz mwheel", 2, {} },
        { "editbind d", 1, { "default", "DOWNARROW", "DEL" } },
        { "editbind 3 del", 2, { "DEL" } },
        { "editbind 3 del x", 3, {} },
        { "unbindall", 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto got = complete(c.line, c.argNum);
        std::vector<std::string> expected = c.candidates;
        // Both lists are sorted because the order of candidates is not part of what is tested.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
    // Later arguments complete as a command line of their own.
    EXPECT_THAT(complete("bind x bin", 2), ::testing::Contains("bind"));
    // Argument 3 of the outer line is argument 1 of the inner "bind MOUSE", so key names are
    // offered. In the next check, argument 4 is likewise the first argument of the inner unbind.
    EXPECT_THAT(complete("bind x bind MOUSE", 3), ::testing::Contains("MOUSE1"));
    EXPECT_THAT(complete("teambind 1 x unbind hu", 4), ElementsAre("humans"));
}

} // namespace
