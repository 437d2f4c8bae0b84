// The common module services against the test module: its command run from the console,
// completed and removed with the module, its cvar kept past the module's end.

#include <string>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "tests/vmhost/GameHost.h"

namespace {

using ModuleTest::GameHost;

// Collects what a command prints.
class RecordingEnvironment : public Cmd::Environment {
public:
    // The newline added here ends every call's text, so an expected "hello there\n" also shows
    // that the text came in one Print.
    void Print(std::string_view text) override { printed += std::string(text) + "\n"; }
    void ExecuteAfter(std::string_view text, bool) override { after += std::string(text); }
    std::string printed;
    std::string after;
};

class ModuleServices : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        // The cvars are set before any test body starts its host. Type 2 runs the module as a
        // process of its own, from sgame-native-exe.
        ModuleFixture::SetUp();
        Cvar::SetValue("vm.sgame.type", "2");
        Cvar::SetValue("test.sgame.scenario", "services");
    }
};

TEST_F(ModuleServices, CommandReachesTheModuleWithItsArgumentsEscaped)
{
    CaptureTarget capture;
    GameHost host;
    host.Start();
    // LineWith gives "" when no captured line holds the text. A refused second registration only
    // warns: the first one stays in force, as the next check shows.
    EXPECT_NE(LineWith(capture, "VM 'SGame' tried to register command 'sgame_cmd' which is already registered"), "");
    ASSERT_TRUE(Cmd::CommandExists("sgame_cmd"));

    struct Case {
        const char* typed;
        const char* tokens;
    };
    // Quotes group words and keep a semicolon from splitting the command, but single quotes are
    // plain characters, so 'q' keeps them. In the last case the typed text is "back\\slash
    // \"quote\"", and each backslash pair or escaped quote becomes one character.
    for (const Case& c : {
             Case {"sgame_cmd plain", "sgame_cmd|plain"},
             Case {"sgame_cmd \"two words\" \"a;b\" 'q'", "sgame_cmd|two words|a;b|'q'"},
             Case {"sgame_cmd \"back\\\\slash \\\"quote\\\"\"", "sgame_cmd|back\\slash \"quote\""},
         }) {
        SCOPED_TRACE(c.typed);
        Cmd::ExecuteCommand(c.typed);
        EXPECT_EQ(Cvar::GetValue("test.sgame.tokens"), c.tokens);
        // The module's escaped line must equal what the engine's own Args makes of the same text,
        // from argument 0 on.
        EXPECT_EQ(Cvar::GetValue("test.sgame.lastcmd"), Cmd::Args(c.typed).EscapedArgs(0));
    }

    // Through the command buffer, as typed at the console.
    Cmd::BufferCommandText("sgame_cmd from buffer; sgame_cmd \"second one\"");
    // Buffered text runs only here. The semicolon outside quotes makes two commands, and the cvar
    // keeps just the tokens of the later one.
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(Cvar::GetValue("test.sgame.tokens"), "sgame_cmd|second one");
}

TEST_F(ModuleServices, CompletionAsksTheModule)
{
    GameHost host;
    host.Start();
    // Argument 2 is "a b", after the command name and x, so both candidates begin with it.
    Cmd::CompletionList candidates = Cmd::CompleteArgument(Cmd::Args("sgame_cmd x \"a b\""), 2);
    Cmd::CompletionList expected {{"a bone", "argument 2"}, {"a btwo", "sgame_cmd"}};
    EXPECT_EQ(candidates, expected);
}

TEST_F(ModuleServices, CvarsRoundTripAndOutliveTheModule)
{
    GameHost host;
    host.Start();
    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("test.sgame.var", record));
    EXPECT_NE(record.proxy, nullptr);
    EXPECT_EQ(record.value, "5");

    // The module's own set comes back to the module as a change it may accept.
    Cmd::ExecuteCommand("sgame_cmd cvars 7");
    // "before" is the value the module held, and "after" the one it sees once its own set has come
    // back.
    EXPECT_EQ(Cvar::GetValue("test.sgame.result"), "before=5 after=7 added=1 missing=0");
    ASSERT_TRUE(Cvar::FindCvar("test.sgame.var", record));
    EXPECT_TRUE(record.flags & Cvar::Archive);

    host.Stop();
    // Stopping removes the command but leaves the cvar with its last value, without a proxy and
    // now flagged as user created.
    EXPECT_FALSE(Cmd::CommandExists("sgame_cmd"));
    ASSERT_TRUE(Cvar::FindCvar("test.sgame.var", record));
    EXPECT_EQ(record.proxy, nullptr);
    EXPECT_EQ(record.value, "7");
    EXPECT_TRUE(record.flags & Cvar::UserCreated);
    // Without a module behind it, a set is a plain one.
    Cvar::SetValue("test.sgame.var", "8");
    EXPECT_EQ(Cvar::GetValue("test.sgame.var"), "8");

    // A new start adopts the value that stayed.
    host.Start();
    // before=8 shows that the restarted module took the value set while it was stopped, not its
    // first value of 5.
    Cmd::ExecuteCommand("sgame_cmd cvars 9");
    EXPECT_EQ(Cvar::GetValue("test.sgame.result"), "before=8 after=9 added=1 missing=0");
}

TEST_F(ModuleServices, SecretCvarsStayInTheEngine)
{
    Cvar::SetValue("test.sgame.password", "hunter2");
    GameHost host;
    host.Start();
    Cmd::ExecuteCommand("sgame_cmd secret test.sgame.password");
    // The module's read gives an empty text, while the engine still holds the real value.
    EXPECT_EQ(Cvar::GetValue("test.sgame.result"), "read=");
    EXPECT_EQ(Cvar::GetValue("test.sgame.password"), "hunter2");
}

TEST_F(ModuleServices, ModulePrintsThroughTheCommandsEnvironment)
{
    GameHost host;
    host.Start();
    RecordingEnvironment env;
    Cmd::ExecuteCommand("sgame_cmd print \"hello there\"", false, &env);
    EXPECT_EQ(env.printed, "hello there\n");
}

TEST_F(ModuleServices, ModuleErrorDropsWithItsMessage)
{
    GameHost host;
    host.Start();
    EXPECT_EQ(Sys::detail::DropMessage([] { Cmd::ExecuteCommand("sgame_cmd error \"it broke\""); }), "SGame VM: it broke");
    // The drop leaves the host to be stopped as usual, and that stop still takes the command away.
    host.Stop();
    EXPECT_FALSE(Cmd::CommandExists("sgame_cmd"));
}

} // namespace
