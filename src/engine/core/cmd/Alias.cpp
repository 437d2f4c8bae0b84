/*
 * Lets users name a piece of command text and run it like a command. An alias lives in two places
 * that must stay in step: its text in the alias map, and its name in the command map, where all
 * aliases share one proxy. When the name is run, the proxy looks up the text by the name it was
 * called with, appends the caller's arguments and executes the result. A generation number, raised
 * at each outermost alias call, stops aliases from calling themselves in a circle.
 */
#include "engine/core/cmd/Alias.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/cmd/Nesting.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/String.h"

namespace Cmd {

// Number of the current or latest outermost alias call. An alias whose lastGeneration equals it
// has already run in that call.
int aliasGeneration = 0;
// True while an outermost alias call is under way; it tells nested calls to keep the generation.
bool aliasRunning = false;

AliasMap& GetAliasMap()
{
    // Built on first use, so code that runs during static initialisation can use the map too.
    static AliasMap map;
    return map;
}

namespace {

constexpr std::string_view kAliasDescription = "a user-defined alias command";

// One object serves every alias, since it holds no text of its own and goes by the name in
// argument 0. It is static, so the reference given to AddCommand stays valid.
const AliasProxy& GetAliasProxy()
{
    static AliasProxy proxy;
    return proxy;
}

class AliasCmd : public StaticCmd {
public:
    AliasCmd()
        : StaticCmd("alias", BASE, "creates or views an alias")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() < 2) {
            PrintUsage(args, "<name>", "view an alias");
            PrintUsage(args, "<name> <exec>", "create an alias");
            return;
        }
        const std::string& name = args.Argv(1);
        AliasMap& aliases = GetAliasMap();
        auto it = aliases.find(name);
        if (args.Argc() == 2) {
            if (it == aliases.end())
                Print("Alias %s does not exist", name);
            else
                Print("%s ⇒ %s", name, it->second.command);
            return;
        }

        std::string text = args.ConcatArgs(2);
        // Must come before the CommandExists test: an existing alias is itself a registered
        // command and would be refused as a builtin. Only the text changes; the registration and
        // lastGeneration stay.
        if (it != aliases.end()) {
            it->second.command = std::move(text);
            return;
        }
        if (CommandExists(name)) {
            Print("Can't override a builtin function with an alias");
            return;
        }
        if (!IsValidCmdName(name)) {
            Print("Invalid alias name '%s'", name);
            return;
        }
        // Starts with the current generation. An alias made between calls at generation 5 runs, as
        // the next outermost call raises it to 6; one made by a running alias counts as already
        // run until that call ends.
        aliases.emplace(name, AliasRecord{std::move(text), aliasGeneration});
        AddCommand(name, GetAliasProxy(), std::string(kAliasDescription));
        // Aliases are not written anywhere, but the write-back follows a new one all the same.
        Cvar::AddChangedFlags(Cvar::Archive | Cvar::UserArchive);
    }

    CompletionList Complete(int argNum, const Args& args, const std::string& prefix) const override
    {
        if (argNum == 1)
            return CompleteAliasNames(prefix);
        if (argNum > 1) {
            // The text of a new alias completes like a command line of its own.
            Args text(args.EscapedArgs(2));
            // The new line starts at argument 2, so the index moves down by two: in "alias a map
            // x", x is argument 3 here and argument 1 of "map x".
            return CompleteArgument(text, argNum - 2);
        }
        return {};
    }
};

class UnaliasCmd : public StaticCmd {
public:
    UnaliasCmd()
        : StaticCmd("unalias", BASE, "deletes an alias")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() != 2) {
            PrintUsage(args, "<name>", "delete an alias");
            return;
        }
        AliasMap& aliases = GetAliasMap();
        auto it = aliases.find(args.Argv(1));
        // Leaving here keeps RemoveCommand away from names that are not aliases, such as builtin
        // commands.
        if (it == aliases.end())
            return;
        aliases.erase(it);
        RemoveCommand(args.Argv(1));
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        if (argNum == 1)
            return CompleteAliasNames(prefix);
        return {};
    }
};

class ClearAliasesCmd : public StaticCmd {
public:
    ClearAliasesCmd()
        : StaticCmd("clearAliases", BASE, "deletes all the aliases")
    {
    }

    void Run(const Args&) const override
    {
        CommandMap& map = GetCommandMap();
        // Picks commands by their ALIAS flag, so the others stay registered; the alias map is
        // emptied next to match.
        std::erase_if(map, [](const auto& entry) { return (entry.second.cmd->GetFlags() & ALIAS) != 0; });
        GetAliasMap().clear();
    }
};

class ListAliasesCmd : public StaticCmd {
public:
    ListAliasesCmd()
        : StaticCmd("listAliases", BASE, "lists aliases")
    {
    }

    void Run(const Args& args) const override
    {
        const std::string& filter = args.Argv(1);
        std::vector<const AliasMap::value_type*> selected;
        size_t width = 0;
        for (const auto& entry : GetAliasMap()) {
            if (!Str::IsISubstring(filter, entry.first))
                continue;
            selected.push_back(&entry);
            // Widest selected name, which makes the padding below safe from going under zero: with
            // "a" and "long" the width is 4 and "a" gets 3 spaces.
            width = std::max(width, entry.first.size());
        }
        for (const auto* entry : selected)
            Print("  %s%s ⇒ %s", entry->first, std::string(width - entry->first.size(), ' '), entry->second.command);
        Print("%zu aliases", selected.size());
    }
};

AliasCmd aliasCmdRegistration;
UnaliasCmd unaliasCmdRegistration;
ClearAliasesCmd clearAliasesCmdRegistration;
ListAliasesCmd listAliasesCmdRegistration;

} // namespace

void AliasProxy::Run(const Args& args) const
{
    std::string arguments = args.EscapedArgs(1);
    auto it = GetAliasMap().find(args.Argv(0));
    if (it == GetAliasMap().end()) {
        Print("alias %s doesn't exist", args.Argv(0));
        return;
    }

    // Asked before the generation and the flag are touched, so a refused call leaves both
    // unchanged.
    if (!MayNest("alias", "alias", args.Argv(0)))
        return;

    bool topLevel = !aliasRunning;
    if (topLevel) {
        ++aliasGeneration;
        aliasRunning = true;
    }
    AliasRecord& alias = it->second;
    // With a calling b and b calling a, the outermost a marks itself, b runs, and the second a
    // finds its own mark and is reported instead of run.
    if (alias.lastGeneration == aliasGeneration) {
        Print("recursive alias call at alias %s", args.Argv(0));
    } else {
        alias.lastGeneration = aliasGeneration;
        // The nested text may run unalias or clearAliases and so destroy this record; alias must
        // not be used after this call. The text passed is a joined copy: "say hello" called with
        // there gives "say hello there".
        ExecuteNested(alias.command + " " + arguments, true);
    }
    if (topLevel)
        aliasRunning = false;
}

CompletionList CompleteAliasNames(std::string_view prefix)
{
    CompletionList list;
    for (const auto& entry : GetAliasMap()) {
        if (Str::IsIPrefix(prefix, entry.first))
            list.emplace_back(entry.first, "");
    }
    return list;
}

} // namespace Cmd
