/*
 * Turns the program's arguments into start-up settings plus a text of console commands, and builds
 * the help text and a loggable copy of the command line. Parsing goes left to right in two phases:
 * options first, then, from the first argument starting with '+', only commands. ParseCommandLine
 * and CommandLineBanner walk argv separately but share StartsCommand, so they agree on where a
 * command begins; a new option that takes a value may need a change in both. The -set pairs go
 * through AddCvarPair, which keeps one pair per name.
 */
#include "engine/core/startup/CommandLine.h"

#include <algorithm>
#include <unistd.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/String.h"
#include "engine/core/Version.h"

namespace Sys {

namespace {

// This program's application takes -connect, so its help text shows it.
constexpr bool kSupportsConnect = true;

// The empty check comes first because front() on an empty view is undefined, and an empty string
// is a legal argument.
bool StartsCommand(std::string_view argument)
{
    return !argument.empty() && argument.front() == '+';
}

// Needs an argument that passed StartsCommand, since it cuts the first character off unseen. The
// newline goes before a command and not after it, so the text never ends in a separator: "+set a 1
// +map b" becomes "set a 1", newline, "map b".
void AppendCommandStart(CommandLineArgs& args, std::string_view argument)
{
    if (!args.commands.empty())
        args.commands += '\n';
    args.commands += argument.substr(1);
}

} // namespace

void AddCvarPair(CommandLineArgs& args, std::string name, std::string value)
{
    // The old pair is erased before the new one is added, and name is moved from only after the
    // comparison has used it.
    std::erase_if(args.cvars, [&](const auto& pair) { return Str::IsIEqual(pair.first, name); });
    args.cvars.emplace_back(std::move(name), std::move(value));
}

// The pointer leads into args.cvars, so a later AddCvarPair can leave it dangling.
const std::string* FindCvarPair(const CommandLineArgs& args, std::string_view name)
{
    for (const auto& pair : args.cvars) {
        if (Str::IsIEqual(pair.first, name))
            return &pair.second;
    }
    return nullptr;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, CommandLineArgs& args)
{
    Log::Logger& logger = Log::DefaultLogger();
    bool inCommand = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        bool hasNext = i + 1 < argc;

        // Tested before the options, so a '+' argument starts a new command even inside another
        // one. inCommand is never cleared again, which is why an option after the first command is
        // just text.
        if (StartsCommand(argument)) {
            AppendCommandStart(args, argument);
            inCommand = true;
            continue;
        }
        if (inCommand) {
            args.commands += ' ';
            // Escaping keeps an argument in one piece when the text is parsed again: without it,
            // the ';' in "a;b" could split the command.
            args.commands += Cmd::Escape(argument);
            continue;
        }

        if (Str::IsIEqual(argument, "-connect")) {
            if (!hasNext) {
                logger.Notice("Ignoring -connect parameter as no server was provided");
                break;
            }
            // Ends the parsing, so commands holds just this connect line. Anything after the
            // address is dropped with a single warning.
            args.commands = "connect " + Cmd::Escape(argv[i + 1]);
            if (i + 2 < argc)
                logger.Warn("Ignoring extraneous arguments after -connect URI");
            break;
        }
        if (Str::IsIEqual(argument, "-connect-trusted")) {
            if (!hasNext) {
                logger.Warn("Missing command line parameter for -connect-trusted");
                break;
            }
            // Unlike -connect, parsing goes on, so later '+' commands are appended on lines of
            // their own. Plain assignment loses no '+' command, as none can come before an option.
            args.commands = "connect " + Cmd::Escape(argv[++i]);
            continue;
        }
        // Returns at once, leaving in args whatever the earlier options stored.
        if (argument == "--help" || argument == "-help" || argument == "-h")
            return ParseOutcome::Help;
        if (argument == "--version" || argument == "-version" || argument == "-v")
            return ParseOutcome::Version;
        if (argument == "-set") {
            // Nothing is skipped here, so with "-set a" the loop goes on to "a" and warns about it
            // as an unrecognized parameter as well.
            if (i + 2 >= argc) {
                logger.Warn("Missing argument for -set");
                continue;
            }
            AddCvarPair(args, argv[i + 1], argv[i + 2]);
            i += 2;
            continue;
        }
        if (argument == "-pakpath" || argument == "-libpath" || argument == "-homepath") {
            if (!hasNext) {
                logger.Warn("Missing argument for %s", argument);
                continue;
            }
            // The next argument is taken as the value even if it looks like an option. Repeated
            // -pakpath values add up in order, while the other two paths keep the last one.
            std::string value = argv[++i];
            if (argument == "-pakpath")
                args.pakPaths.push_back(std::move(value));
            else if (argument == "-libpath")
                args.libPath = std::move(value);
            else
                args.homePath = std::move(value);
            continue;
        }
        if (argument == "-resetconfig") {
            args.resetConfig = true;
            continue;
        }
        if (argument == "-curses") {
            args.curses = true;
            continue;
        }
        logger.Warn("Ignoring unrecognized parameter \"%s\"", argument);
    }
    return ParseOutcome::Run;
}

std::string HelpText(std::string_view programName)
{
    std::string text = Str::Format("Usage: %s [-OPTION]... [%s+COMMAND...]\n", programName,
        kSupportsConnect ? "-connect <uri> | " : "");
    text += "\nPossible options are:\n"
            "  -h, -help                print this help and exit\n"
            "  -v, -version             print version and exit\n"
            "  -homepath <path>         set the path used for user-specific configuration files and downloaded kzp files\n"
            "  -libpath <path>          set the path containing additional executables and libraries\n"
            "  -pakpath <path>          add another path from which kzp files are loaded\n"
            "  -resetconfig             reset all cvars and keybindings to their default value\n"
            "  -curses                  activate the curses interface\n"
            "  -set <variable> <value>  set the value of a cvar\n";
    if (kSupportsConnect)
        text += "  -connect ozt://<address>[:<port>]>\n"
                "                           connect to server at startup\n";
    text += "  +<command> <args>        execute an ingame command after startup\n"
            "\n"
            "Order is important, -options must be set before +commands.\n"
            "Nothing is read and executed after -connect option and the following URI.\n"
            "If another instance is already running, commands will be forwarded to it.\n";
    return text;
}

// Follows argv without judging it: arguments that the parser would ignore, such as those after a
// -connect address, are shown too.
std::string CommandLineBanner(int argc, const char* const* argv)
{
    // Secrets are masked by the rule of logged commands, so "+set", "+seta", a secret
    // cvar's own name and a "pw@host" address hide what a "-set" hides.
    std::string banner = "cmdline:";
    std::vector<std::string> command;
    bool inCommand = false;
    // Writes out the command collected so far, if there is one. Masking needs the whole command at
    // once, because the name in it decides whether the value is hidden.
    auto endCommand = [&] {
        if (inCommand)
            banner += " +" + Cmd::LoggableArgs(Cmd::Args(std::move(command)));
        command.clear();
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (StartsCommand(argument)) {
            endCommand();
            command.emplace_back(argument.substr(1));
            inCommand = true;
            continue;
        }
        if (inCommand) {
            command.emplace_back(argument);
            continue;
        }
        banner += ' ';
        banner += argument;
        // With fewer than two arguments left there is no value to hide, so "-set password" is
        // shown as it stands.
        if (argument == "-set" && i + 2 < argc) {
            banner += Str::Format(" %s %s", argv[i + 1], Cvar::IsSecret(argv[i + 1]) ? "********" : argv[i + 2]);
            i += 2;
            continue;
        }
        bool takesAddress = Str::IsIEqual(argument, "-connect") || Str::IsIEqual(argument, "-connect-trusted");
        if (takesAddress && i + 1 < argc) {
            // The address is dressed up as a connect command to get the same password masking.
            // Cutting "connect" off the result leaves the blank that separates it from the option.
            std::string loggable = Cmd::LoggableArgs(Cmd::Args(std::vector<std::string> { "connect", argv[++i] }));
            banner += loggable.substr(std::string_view("connect").size());
        }
    }
    // The last command has no '+' argument after it to trigger the write.
    endCommand();
    return banner;
}

std::string ExecutableDirectory()
{
    std::string buffer(64, '\0');
    for (;;) {
        // readlink adds no terminator and cuts a long path silently. A result that fills the
        // buffer may therefore be cut: at 64 bytes the buffer doubles to 128 and the link is read
        // again. Only a shorter result is known to be complete.
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return "";
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    size_t slash = buffer.rfind('/');
    if (slash == std::string::npos)
        return "";
    // Leaves out the slash itself: "/opt/game/bin" gives "/opt/game".
    return buffer.substr(0, slash);
}

} // namespace Sys
