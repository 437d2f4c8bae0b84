#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/string/NameKey.h"

namespace Cmd {

struct CommandRecord {
    std::string description;
    const CmdBase* cmd; // not owned
};

// Keys keep the spelling given at registration and ignore ASCII case. Main thread only (and
// static initialisers).
using CommandMap = std::unordered_map<std::string, CommandRecord, Str::NameHash, Str::NameEqual>;
[[nodiscard]] CommandMap& GetCommandMap();

// Refuses (with a warning) an invalid name or one already registered in any letter case.
void AddCommand(std::string name, const CmdBase& cmd, std::string description);
void RemoveCommand(std::string_view name);
[[nodiscard]] bool CommandExists(std::string_view name);
void ChangeDescription(std::string_view name, std::string description);

// Letters, digits, '_' and '.'; a command name may begin with one '+' or '-'.
[[nodiscard]] bool IsValidCmdName(std::string_view text);
[[nodiscard]] bool IsValidCvarName(std::string_view text);

[[nodiscard]] CompletionList CompleteArgument(const Args& args, int argNum);
[[nodiscard]] CompletionList CompleteCommandNames(std::string_view prefix);
struct NameDescription {
    std::string_view name;
    std::string_view description;
};
void AddToCompletion(CompletionList& list, std::string_view prefix, std::initializer_list<NameDescription> entries);
// Sorts and folds the candidates below a common '.' or '_' group into one entry.
void FilterCompletion(CompletionList& list);

} // namespace Cmd
