#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/cmd/CmdBase.h"

namespace Cmd {

// Command and cvar names compare ignoring ASCII case.
[[nodiscard]] size_t HashName(std::string_view name);
[[nodiscard]] bool IsSameName(std::string_view a, std::string_view b);

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return HashName(name); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return IsSameName(a, b); }
};

struct CommandRecord {
    std::string description;
    const CmdBase* cmd; // not owned
};

// Keys keep the spelling given at registration. Main thread only (and static initialisers).
using CommandMap = std::unordered_map<std::string, CommandRecord, NameHash, NameEqual>;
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
