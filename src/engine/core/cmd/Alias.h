#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cmd/Nesting.h"
#include "engine/core/string/NameKey.h"

// Aliases: names given to command text by scripts and key bindings. Each alias is a command
// of the registry, run by the one shared AliasProxy. Main thread only.
namespace Cmd {

struct AliasRecord {
    std::string command;
    // aliasGeneration when the alias was created or last run.
    int lastGeneration;
};

// Same case-insensitive keys as the command registry.
using AliasMap = std::unordered_map<std::string, AliasRecord, Str::NameHash, Str::NameEqual>;
[[nodiscard]] AliasMap& GetAliasMap();

// Counts top-level alias runs; aliasRunning is set while one is in progress.
extern int aliasGeneration;
extern bool aliasRunning;

// How deep alias expansions may nest (an alias whose text runs an alias, and so on) before
// the chain counts as endless recursion and the rest of it is dropped. Aliases share the
// bound with the other commands that queue text of their own.
inline constexpr int kMaxAliasDepth = kMaxNestingDepth;

// Runs every alias: its text, then its arguments escaped, right after the current command.
class AliasProxy : public CmdBase {
public:
    AliasProxy()
        : CmdBase(ALIAS)
    {
    }
    void Run(const Args& args) const override;
};

// Every alias name that begins with the prefix, ASCII case ignored, in table order.
[[nodiscard]] CompletionList CompleteAliasNames(std::string_view prefix);

} // namespace Cmd
