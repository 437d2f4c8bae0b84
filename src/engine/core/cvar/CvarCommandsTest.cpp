/*
 * Drives the cvar commands with console lines and checks both what they print and what the
 * registry holds afterwards. Output arrives by two routes: text a command prints is returned by
 * Execute, while the registry's own notices go through the log and are collected by CvarCapture.
 * The registry and its changed flags are shared by the whole process, and a record outlives the
 * typed cvar that made it. So the tests use names of their own and clear the changed flags before
 * checking them.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/CvarCapture.h"

namespace {

using Strings = std::vector<std::string>;

// What the command printed through its environment.
Strings Execute(std::string_view text)
{
    // Sees only what the command itself prints. A refusal by the registry is logged, so it does
    // not show up in this result.
    Cmd::test::CapturingEnvironment env;
    Cmd::ExecuteCommand(text, false, &env);
    return env.printed;
}

// A missing record gives all bits set, which fails the exact comparisons below instead of passing
// for a cvar with no flags.
uint32_t Flags(std::string_view name)
{
    const Cvar::CvarRecord* record = Cvar::FindCvar(name);
    return record ? record->flags : 0xffffffffu;
}

} // namespace

TEST(CvarCommands, SetJoinsTheWordsAndAddsItsFlags)
{
    Cvar::Cvar<std::string> text("test.cmd.text", "words", 0, "x");
    EXPECT_EQ(Execute("set"), Strings { "usage: set <variable> <value>" });
    // The double space and the quotes only separate words, so neither survives the joining.
    EXPECT_TRUE(Execute("set test.cmd.text one  two \"three four\"").empty());
    EXPECT_EQ(text.Get(), "one two three four");
    (void)Execute("set test.cmd.text");
    EXPECT_EQ(text.Get(), "");

    // Registering and setting the cvar may already have left bits here; clearing them means the
    // check of ChangedFlags below sees just what the three commands add.
    Cvar::ClearChangedFlags(~0u);
    (void)Execute("setu test.cmd.text u");
    // The cvar was registered with no flags, so these exact values also show that each variant
    // keeps the bits added before it.
    EXPECT_EQ(Flags("test.cmd.text"), static_cast<uint32_t>(Cvar::UserInfo));
    (void)Execute("sets test.cmd.text s");
    EXPECT_EQ(Flags("test.cmd.text"), static_cast<uint32_t>(Cvar::UserInfo | Cvar::ServerInfo));
    (void)Execute("seta test.cmd.text a");
    EXPECT_EQ(Flags("test.cmd.text"), static_cast<uint32_t>(Cvar::UserInfo | Cvar::ServerInfo | Cvar::UserArchive));
    EXPECT_EQ(Cvar::ChangedFlags(), static_cast<uint32_t>(Cvar::UserInfo | Cvar::ServerInfo | Cvar::UserArchive));
    EXPECT_EQ(text.Get(), "a");

    // A set of an unknown name makes a user-created cvar with a command of its own.
    (void)Execute("set test.cmd.created 1");
    EXPECT_EQ(Flags("test.cmd.created"), static_cast<uint32_t>(Cvar::UserCreated));
    // The command map finds names in any letter case.
    EXPECT_TRUE(Cmd::CommandExists("TEST.CMD.CREATED"));
}

// The two refusals are opposites: the temporary cvar takes the value but not the archive flag, the
// read-only one takes the flag but not the value.
TEST(CvarCommands, SetaOfTemporaryAndReadOnlyCvars)
{
    Cvar::Cvar<int> temporary("test.cmd.temporary", "", Cvar::Temporary, 1);
    Cvar::Cvar<int> readOnly("test.cmd.readOnly", "", Cvar::ReadOnly, 1);
    CvarCapture capture;
    (void)Execute("seta test.cmd.temporary 2");
    (void)Execute("seta test.cmd.readOnly 2");
    EXPECT_EQ(temporary.Get(), 2);
    EXPECT_EQ(Flags("test.cmd.temporary"), static_cast<uint32_t>(Cvar::Temporary));
    EXPECT_EQ(readOnly.Get(), 1);
    EXPECT_EQ(Flags("test.cmd.readOnly"), static_cast<uint32_t>(Cvar::ReadOnly | Cvar::UserArchive));
    EXPECT_EQ(capture.lines, (Strings {
        "Cvar 'test.cmd.temporary' is temporary and will not be archived",
        "test.cmd.readOnly is read only.",
    }));
}

TEST(CvarCommands, ResetGoesOnPastMissingNames)
{
    Cvar::Cvar<int> first("test.reset.first", "", Cvar::Archive, 1);
    Cvar::Cvar<int> second("test.reset.second", "", 0, 2);
    (void)Execute("set test.reset.first 10");
    (void)Execute("set test.reset.second 20");
    // The cvar was registered with Archive only; its first set added UserArchive, which the reset
    // below has to remove.
    ASSERT_TRUE(Flags("test.reset.first") & Cvar::UserArchive);
    Cvar::ClearChangedFlags(~0u);

    EXPECT_EQ(Execute("reset"), Strings { "usage: reset <variable>\u2026" });
    // The missing name stands between two real ones, so the last is reset only if the loop carries
    // on past it.
    EXPECT_EQ(Execute("reset test.reset.first test.reset.missing TEST.RESET.SECOND"),
        Strings { "Cvar 'test.reset.missing' doesn't exist" });
    EXPECT_EQ(first.Get(), 1);
    EXPECT_EQ(second.Get(), 2);
    // The archive mark goes and the write-back hears of it.
    EXPECT_FALSE(Flags("test.reset.first") & Cvar::UserArchive);
    // The flags were cleared before the reset, so this bit comes from its ClearFlags call.
    EXPECT_TRUE(Cvar::ChangedFlags() & Cvar::UserArchive);
}

TEST(CvarCommands, ResetOfALatchedCvarWaitsForTheLatch)
{
    Cvar::Cvar<int> latched("test.reset.latched", "", 0, 1);
    (void)Execute("set test.reset.latched 5");
    // Latching comes after the first set, so 5 is the value in force and only later changes are
    // held back.
    Cvar::Latch(latched);
    CvarCapture capture;
    (void)Execute("reset test.reset.latched");
    // The registry offers 1 to the typed cvar to validate it, then puts 5 back and keeps "1" as
    // the latched value.
    EXPECT_EQ(latched.Get(), 5);
    EXPECT_EQ(Cvar::FindCvar("test.reset.latched")->latchedValue, "1");
    EXPECT_EQ(capture.lines, Strings { "The change to test.reset.latched will take effect after restart." });
}

TEST(CvarCommands, CvarNameAloneShowsItAndWithValuesSetsTheFirst)
{
    Cvar::Cvar<int> shown("test.cmd.shown", "shown cvar", 0, 3);
    // The name appears as typed, not as registered.
    EXPECT_EQ(Execute("TEST.CMD.SHOWN"), Strings { "\"TEST.CMD.SHOWN\" - \"3^*\" - int - shown cvar ^*- default: \"3^*\"" });
    EXPECT_TRUE(Execute("test.cmd.shown 4 5").empty());
    EXPECT_EQ(shown.Get(), 4);
    // The command's description carries the value too, so each accepted set has to renew it.
    EXPECT_EQ(Cmd::GetCommandMap().find("test.cmd.shown")->second.description, "cvar - \"4^*\" - int - shown cvar");

    // The value of a secret is shown when asked for explicitly.
    Cvar::Cvar<std::string> secret("test.cmd.password", "secret", 0, "");
    (void)Execute("test.cmd.password hunter2");
    // Having "password" in its name makes the cvar secret, which masks its text in the registry's
    // notices but not in its description.
    EXPECT_EQ(Execute("test.cmd.password"),
        Strings { "\"test.cmd.password\" - \"hunter2^*\" - text - secret ^*- default: \"^*\"" });
}

TEST(CvarCommands, NameTakenByACommandKeepsThatCommand)
{
    // The command has to exist before the cvar, so that the cvar finds its name taken.
    Cmd::test::RecordingCmd command("test.cmd.taken");
    Cvar::Cvar<int> cvar("test.cmd.taken", "", 0, 1);
    // Set through the registry, since typing the name would run the recording command.
    Cvar::SetValue("test.cmd.taken", "2");
    EXPECT_EQ(cvar.Get(), 2);
    EXPECT_EQ(Cmd::GetCommandMap().find("test.cmd.taken")->second.description, "records its runs");
}

TEST(CvarCommands, ListCvars)
{
    Cvar::Cvar<int> plain("test.list.a", "^1red", 0, 1);
    Cvar::Cvar<int> flagged("test.list.longerName", "flagged",
        Cvar::ServerInfo | Cvar::SystemInfo | Cvar::UserInfo | Cvar::ReadOnly | Cvar::InitOnly | Cvar::UserArchive
            | Cvar::Latched | Cvar::Cheat,
        2);
    Cvar::Cvar<int> temporary("test.list.temp", "t", Cvar::Temporary | Cvar::UserArchive | Cvar::LegacyLatch, 3);
    // Created without a typed owner, so its line below has the '?' mark and a description of just
    // the value.
    Cvar::SetValue("test.list.user", "u");

    Strings lines = Execute("listCvars test.list.");
    // The lines come in registry order, which the test does not rely on; the count stays out of
    // the sort to remain last.
    std::sort(lines.begin(), lines.end() - 1);
    // The longest name has 20 characters, so "test.list.a" with its 11 is padded by nine spaces
    // before the separating one.
    EXPECT_EQ(lines, (Strings {
        "  test.list.a          _________ \"1^*\" - int - ^1red",
        "  test.list.longerName SsURIALC_ \"2^*\" - int - flagged",
        "  test.list.temp       _____TL__ \"3^*\" - int - t",
        "  test.list.user       ________? \"u^*\"",
        "4 cvars",
    }));

    // With a single match the width shrinks to that name. Carets are doubled in the whole
    // description, including the "^*" after the value.
    EXPECT_EQ(Execute("listCvars -R TEST.LIST.A"), (Strings { "  test.list.a _________ \"1^^*\" - int - ^^1red", "1 cvars" }));
    // Only an option starting with "-r" is recognised; "-x" is taken as a pattern and matches
    // nothing.
    EXPECT_EQ(Execute("listCvars -x"), Strings { "0 cvars" });
    EXPECT_EQ(Execute("listCvars test.list.*Name"), (Strings { "  test.list.longerName SsURIALC_ \"2^*\" - int - flagged", "1 cvars" }));
    EXPECT_EQ(Execute("listCvars test.nothing.matches"), Strings { "0 cvars" });
    // Every cvar with no pattern, the count last.
    Strings all = Execute("listCvars -raw");
    // Compared with the map's size because cvars from the engine and from other tests are listed
    // as well.
    EXPECT_EQ(all.back(), Str::Format("%zu cvars", Cvar::GetCvarMap().size()));
}

TEST(CvarCommands, Completion)
{
    Cvar::Cvar<int> a("test.complete.alpha", "", 0, 1);
    Cvar::Cvar<int> b("test.complete.beta", "", 0, 1);
    // Completes the last word of the line and keeps only the candidates' names.
    auto candidates = [](std::string_view line) {
        Cmd::Args args(line);
        Strings names;
        for (const auto& [name, description] : Cmd::CompleteArgument(args, args.Argc() - 1))
            names.push_back(name);
        return names;
    };
    EXPECT_EQ(candidates("set test.complete.a"), Strings { "test.complete.alpha" });
    EXPECT_EQ(candidates("set TEST.COMPLETE.b"), Strings { "test.complete.beta" });
    // Word 2 of set is a value, for which no names are offered.
    EXPECT_EQ(candidates("set test.complete.alpha 1"), Strings {});
    EXPECT_EQ(candidates("reset test.complete.alpha test.complete.b"), Strings { "test.complete.beta" });
    EXPECT_EQ(candidates("listCvars -r"), Strings { "-raw" });
    EXPECT_EQ(candidates("listCvars -r test.complete.al"), Strings { "test.complete.alpha" });
    // Without an option in word 1 the second word is not a pattern, so nothing is offered.
    EXPECT_EQ(candidates("listCvars x test.complete.al"), Strings {});
}

TEST(CvarCommands, LevelCvarsWorkFromTheCommandLine)
{
    // The logger brings its own level cvar, named "logs.level." plus the logger's name, which the
    // commands below change.
    Log::Logger logger("test.cmdLevel");
    CvarCapture capture;
    logger.Debug("hidden %d", 1);
    // The level is set once through the command buffer and once by running the cvar's name
    // directly, so both routes are covered.
    Cmd::BufferCommandText("set logs.level.test.cmdLevel debug");
    Cmd::ExecuteCommandBuffer();
    logger.Debug("shown %d", 2);
    Cmd::ExecuteCommand("logs.level.test.cmdLevel warning");
    logger.Notice("hidden");
    logger.Warn("warned");
    // Debug is hidden until the level is lowered, and Notice is hidden once it is raised to
    // warning, which leaves one line from each stage.
    EXPECT_EQ(capture.lines, (Strings { "^5Debug: shown 2", "^3Warn: warned" }));
}
