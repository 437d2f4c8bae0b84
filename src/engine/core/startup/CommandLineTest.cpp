/*
 * Checks command-line parsing, the help text, the masked banner and the lookup of the executable's
 * directory. Parsing tests go through Parse, which supplies the program name and gathers the
 * outcome, the filled arguments and the logged lines in one value. The larger tests are tables in
 * which a row pairs arguments with the exact expected text, so a change to a warning or to quoting
 * shows up here. The last test depends on where the test binary is built.
 */
#include "engine/core/startup/CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"

namespace {

// Everything one parse produced, so that a test can check the result and the warnings together.
struct Parsed {
    Sys::ParseOutcome outcome;
    Sys::CommandLineArgs args;
    std::string log;
};

// Adds a program name in front because ParseCommandLine starts at index 1; without it the first
// argument under test would be skipped.
Parsed Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "vexmor");
    // Has to exist before the parser runs, so that the lines it logs end up in capture.lines.
    CaptureTarget capture;
    Parsed parsed {};
    parsed.outcome = Sys::ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), parsed.args);
    // Every logged line gets a newline, so an expected log holds one "\n" per message and an empty
    // string means that nothing was logged.
    for (const std::string& line : capture.lines)
        parsed.log += line + "\n";
    return parsed;
}

// Covers how '+' arguments and the two connect options become command text, and what is logged
// when an option lacks its value. These mistakes never stop the parse: the outcome is Run in every
// row.
TEST(CommandLine, CommandTextAndWarnings)
{
    struct Case {
        std::vector<const char*> arguments;
        std::string commands;
        std::string log;
    };
    // A warning carries the "^3Warn: " prefix, while the message for a bare -connect is a notice
    // and has none. The "-set a" row expects two warnings, one for the missing value and one for
    // "a", which is then read as an argument of its own.
    const Case cases[] = {
        { { "+set", "a", "1", "+map", "b" }, "set a 1\nmap b", "" },
        // Options after a "+" command are its arguments, quoted.
        { { "+echo", "-curses", "x y", "a;b" }, "echo -curses \"x y\" \"a;b\"", "" },
        { { "-connect", "ozt://host:27960", "+echo", "x" }, "connect \"ozt://host:27960\"",
            "^3Warn: Ignoring extraneous arguments after -connect URI\n" },
        { { "-CONNECT", "ozt://host" }, "connect \"ozt://host\"", "" },
        { { "-connect" }, "", "Ignoring -connect parameter as no server was provided\n" },
        // The address is taken as it is, even when it looks like an option.
        { { "-connect-trusted", "-curses", "+echo", "x" }, "connect -curses\necho x", "" },
        { { "-connect-trusted" }, "", "^3Warn: Missing command line parameter for -connect-trusted\n" },
        { { "-set", "a" }, "",
            "^3Warn: Missing argument for -set\n^3Warn: Ignoring unrecognized parameter \"a\"\n" },
        { { "-pakpath" }, "", "^3Warn: Missing argument for -pakpath\n" },
        { { "-libpath" }, "", "^3Warn: Missing argument for -libpath\n" },
        { { "-homepath" }, "", "^3Warn: Missing argument for -homepath\n" },
        { { "-bogus", "+quit" }, "quit", "^3Warn: Ignoring unrecognized parameter \"-bogus\"\n" },
        // Option names other than -connect's are case-sensitive.
        { { "-Curses" }, "", "^3Warn: Ignoring unrecognized parameter \"-Curses\"\n" },
    };
    for (const Case& c : cases) {
        // Names the row in a failure message. Rows that expect no commands show an empty trace, so
        // the log comparison has to tell them apart.
        SCOPED_TRACE(c.commands);
        Parsed parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.outcome, Sys::ParseOutcome::Run);
        EXPECT_EQ(parsed.args.commands, c.commands);
        EXPECT_EQ(parsed.log, c.log);
        // Holds for the whole table because -curses appears only as a command argument, as an
        // address or in the wrong case.
        EXPECT_FALSE(parsed.args.curses);
    }
}

// One pass with every option that stores something. -pakpath is given twice to show that its
// values collect in order, and the empty log shows that no value was mistaken for an argument of
// its own.
TEST(CommandLine, Options)
{
    Parsed parsed = Parse({ "-homepath", "/h", "-libpath", "/l", "-pakpath", "/p1", "-pakpath", "/p2", "-resetconfig",
        "-curses", "-set", "a", "1", "-set", "b", "2" });
    EXPECT_EQ(parsed.outcome, Sys::ParseOutcome::Run);
    EXPECT_EQ(parsed.args.homePath, "/h");
    EXPECT_EQ(parsed.args.libPath, "/l");
    EXPECT_EQ(parsed.args.pakPaths, (std::vector<std::string> { "/p1", "/p2" }));
    EXPECT_TRUE(parsed.args.resetConfig);
    EXPECT_TRUE(parsed.args.curses);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(parsed.args.cvars, (Pairs { { "a", "1" }, { "b", "2" } }));
    EXPECT_EQ(parsed.log, "");
}

TEST(CommandLine, LaterSetOfTheSameNameWinsInAnyCase)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The same spelling twice leaves one pair with the later value. The next check mixes cases and
    // puts "b" in between, so it also shows the move to the end and that the later spelling is the
    // one kept.
    EXPECT_EQ(Parse({ "-set", "x", "1", "-set", "x", "2" }).args.cvars, (Pairs { { "x", "2" } }));
    // One cvar whatever the case: the later pair replaces the earlier one and goes last.
    EXPECT_EQ(Parse({ "-set", "Foo", "1", "-set", "b", "3", "-set", "fOO", "2" }).args.cvars,
        (Pairs { { "b", "3" }, { "fOO", "2" } }));
    // The arguments are stored in a local first because FindCvarPair returns a pointer into them,
    // which must not outlive the temporary that Parse returns.
    Sys::CommandLineArgs args = Parse({ "-set", "Foo", "1" }).args;
    // An assertion and not an expectation, since the next line dereferences the pointer.
    ASSERT_NE(Sys::FindCvarPair(args, "FOO"), nullptr);
    EXPECT_EQ(*Sys::FindCvarPair(args, "FOO"), "1");
    EXPECT_EQ(Sys::FindCvarPair(args, "bar"), nullptr);
}

// Each spelling is tried separately, as the parser compares them one by one and exactly.
TEST(CommandLine, HelpAndVersionEndParsing)
{
    for (const char* option : { "--help", "-help", "-h" }) {
        // Help wins even with a valid option before it and an unknown one after it.
        SCOPED_TRACE(option);
        EXPECT_EQ(Parse({ "-homepath", "/h", option, "-bogus" }).outcome, Sys::ParseOutcome::Help);
    }
    for (const char* option : { "--version", "-version", "-v" }) {
        SCOPED_TRACE(option);
        EXPECT_EQ(Parse({ option }).outcome, Sys::ParseOutcome::Version);
    }
    // After a "+" command they are arguments.
    Parsed parsed = Parse({ "+echo", "-h" });
    // Once a command has begun, "-h" no longer ends the parse but becomes part of the command
    // text.
    EXPECT_EQ(parsed.outcome, Sys::ParseOutcome::Run);
    EXPECT_EQ(parsed.args.commands, "echo -h");
}

// Compares the complete text, so any change to a help line or its spacing has to be made here too.
// The -connect parts are expected because kSupportsConnect is true in the parser's source file.
TEST(CommandLine, HelpText)
{
    const std::string expected = "Usage: ./vexmor [-OPTION]... [-connect <uri> | +COMMAND...]\n"
                                 "\n"
                                 "Possible options are:\n"
                                 "  -h, -help                print this help and exit\n"
                                 "  -v, -version             print version and exit\n"
                                 "  -homepath <path>         set the path used for user-specific configuration files "
                                 "and downloaded kzp files\n"
                                 "  -libpath <path>          set the path containing additional executables and libraries\n"
                                 "  -pakpath <path>          add another path from which kzp files are loaded\n"
                                 "  -resetconfig             reset all cvars and keybindings to their default value\n"
                                 "  -curses                  activate the curses interface\n"
                                 "  -set <variable> <value>  set the value of a cvar\n"
                                 "  -connect ozt://<address>[:<port>]>\n"
                                 "                           connect to server at startup\n"
                                 "  +<command> <args>        execute an ingame command after startup\n"
                                 "\n"
                                 "Order is important, -options must be set before +commands.\n"
                                 "Nothing is read and executed after -connect option and the following URI.\n"
                                 "If another instance is already running, commands will be forwarded to it.\n";
    EXPECT_EQ(Sys::HelpText("./vexmor"), expected);
}

// Guards against secrets reaching the log through the banner. The rows cover the ways a value can
// get there: -set, the set commands, a cvar's own name used as a command, and a password inside a
// connect address.
TEST(CommandLine, BannerMasksSecretValues)
{
    struct Case {
        std::vector<const char*> arguments;
        std::string banner;
    };
    // In the +seta row the values "a" and "b" shrink to a single "********", so not even their
    // number shows. In the last row "-set password x" follows +echo and is plain echo text, so
    // nothing in it is masked.
    const Case cases[] = {
        { {}, "cmdline:" },
        { { "-set", "name", "Bob", "+quit" }, "cmdline: -set name Bob +quit" },
        { { "-set", "g_password", "hunter2" }, "cmdline: -set g_password ********" },
        { { "-set", "rconPASSWORD", "x", "-set", "a", "b" }, "cmdline: -set rconPASSWORD ******** -set a b" },
        // The name itself is shown; only the value after it is hidden.
        { { "-set", "password" }, "cmdline: -set password" },
        // "+" commands are masked as logged commands are, whatever the set command.
        { { "+set", "rcon.server.password", "s3cretPW" }, "cmdline: +set rcon.server.password ********" },
        { { "+seta", "net_socksPassword", "a", "b", "+quit" }, "cmdline: +seta net_socksPassword ******** +quit" },
        { { "-set", "a", "b", "+SETU", "g_password", "x" }, "cmdline: -set a b +SETU g_password ********" },
        { { "+rcon.client.password", "pw" }, "cmdline: +rcon.client.password ********" },
        { { "+set", "name", "Bob", "+connect", "pw@example.org" }, "cmdline: +set name Bob +connect ********@example.org" },
        { { "-connect", "ozt://pw@example.org:27960" }, "cmdline: -connect \"ozt://********@example.org:27960\"" },
        { { "-connect-trusted", "example.org", "+echo", "-set", "password", "x" },
            "cmdline: -connect-trusted example.org +echo -set password x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner);
        std::vector<const char*> arguments = c.arguments;
        // The banner also starts at index 1, and this test calls it directly without Parse, so the
        // program name is added here.
        arguments.insert(arguments.begin(), "vexmor");
        EXPECT_EQ(Sys::CommandLineBanner(static_cast<int>(arguments.size()), arguments.data()), c.banner);
    }
}

// Passes only when the test binary lies in a directory whose path ends in "/src/engine/core", so
// moving the build output means changing the folder below.
TEST(CommandLine, ExecutableDirectoryIsTheTestBinarysFolder)
{
    std::string directory = Sys::ExecutableDirectory();
    // Stops the test on an empty result, because back() on an empty string is undefined.
    ASSERT_FALSE(directory.empty());
    EXPECT_NE(directory.back(), '/');
    const std::string folder = "/src/engine/core";
    // Protects the subtraction in the next line. The folder has 16 characters, and with a shorter
    // directory the unsigned difference would wrap round and make substr throw instead of
    // reporting a plain failure.
    ASSERT_GE(directory.size(), folder.size()) << directory;
    EXPECT_EQ(directory.substr(directory.size() - folder.size()), folder) << directory;
}

} // namespace
