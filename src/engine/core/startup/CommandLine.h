#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Sys {

// What the command line asks of start-up. Lives only while start-up runs.
struct CommandLineArgs {
    std::string homePath;
    std::string libPath;
    std::vector<std::string> pakPaths;
    bool resetConfig = false;
    bool curses = false;
    // The -set pairs in command-line order. Cvar names ignore case, so a later -set of the
    // same name in any case replaces the earlier pair and moves it to the end: the last
    // value given wins, whatever order the pairs are applied in.
    std::vector<std::pair<std::string, std::string>> cvars;
    // The "+" commands (and -connect's), one per line, arguments quoted.
    std::string commands;
};

enum class ParseOutcome { Run, Help, Version };

// Reads the arguments after the program name into args, logging the warnings of bad or
// incomplete options. Help and Version mean the caller prints and ends the process.
[[nodiscard]] ParseOutcome ParseCommandLine(int argc, const char* const* argv, CommandLineArgs& args);

// The help text for the program name, exactly as printed.
[[nodiscard]] std::string HelpText(std::string_view programName);

// "cmdline:" and each argument after the program name with one blank before it; a secret
// cvar's value (given by -set or by a "+" command) and a connect password are shown as
// "********", as logged commands show them.
[[nodiscard]] std::string CommandLineBanner(int argc, const char* const* argv);

// The directory of the running executable from the /proc/self/exe link, or "" when the
// link cannot be read or holds no '/'.
[[nodiscard]] std::string ExecutableDirectory();

// Stores a -set pair by the replacement rule of CommandLineArgs::cvars.
void AddCvarPair(CommandLineArgs& args, std::string name, std::string value);
// The value of a stored -set pair by name (any case), or null.
[[nodiscard]] const std::string* FindCvarPair(const CommandLineArgs& args, std::string_view name);

} // namespace Sys
