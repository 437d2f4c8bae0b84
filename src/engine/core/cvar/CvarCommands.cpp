/*
 * Turns console lines into calls on the cvar registry. Each command picks names and values out of
 * its words and passes them to SetValue, AddFlags and ClearFlags, so the checks for read-only,
 * cheat and latched cvars, and the notices about them, stay in the registry. The commands keep no
 * cvar state; they look records up afresh on each run. Static objects at the end put the named
 * commands in place during start-up, while the object shared by the cvars is built on first
 * demand.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Filter.h"
#include "engine/core/string/String.h"
#include "engine/core/detail/CvarDetail.h"

// The console commands of the cvars: set and its variants, reset, listCvars, and the one
// command object registered under the name of every cvar.
namespace Cvar {

// Typing a cvar's name prints it; the name and a value set it.
class CvarCommand : public Cmd::CmdBase {
public:
    // Has no name to register under: the registry adds this one object under the name of each cvar
    // it creates.
    CvarCommand()
        : CmdBase(Cmd::CVAR)
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        // Word 0 is the only clue to which cvar is meant. It is printed as typed, so the output
        // keeps the user's letter case.
        const std::string& name = args.Argv(0);
        if (args.Argc() >= 2) {
            // Takes one word only, unlike set: "name 4 5" sets 4.
            SetValue(name, args.Argv(1));
            return;
        }
        const CvarRecord* record = FindCvar(name);
        if (!record)
            return;
        // The description already opens with the quoted current value, so only the default is
        // added here.
        Print("\"%s\" - %s ^*- default: \"%s^*\"", name, record->description, record->defaultValue);
    }
};

// One class serves set, setu, sets and seta, which differ only in the flags they add after setting
// the value.
class SetCmd : public Cmd::StaticCmd {
public:
    SetCmd(std::string name, std::string description, uint32_t flags)
        : StaticCmd(std::move(name), Cmd::BASE, std::move(description))
        , m_flags(flags)
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        // The count includes the command itself, so "set x" passes and sets x to the empty text.
        if (args.Argc() < 2) {
            PrintUsage(args, "<variable> <value>", "");
            return;
        }
        const std::string& name = args.Argv(1);
        // Joins the remaining words with single spaces. The set has to come before AddFlags, which
        // does nothing for a name without a record; for a new valid name SetValue creates that
        // record.
        SetValue(name, args.ConcatArgs(2));
        // Also after a refused set: seta of a read-only cvar still archives its value.
        (void)AddFlags(name, m_flags);
    }

    [[nodiscard]] Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        return argNum == 1 ? CompleteNames(prefix) : Cmd::CompletionList {};
    }

private:
    uint32_t m_flags;
};

// Resets by an ordinary unforced set to the default, so a read-only cvar keeps its value and a
// latched one waits for its restart.
class ResetCmd : public Cmd::StaticCmd {
public:
    ResetCmd()
        : StaticCmd("reset", Cmd::BASE, "resets the named variables")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (args.Argc() < 2) {
            PrintUsage(args, "<variable>\u2026", "");
            return;
        }
        for (int i = 1; i < args.Argc(); ++i) {
            const std::string& name = args.Argv(i);
            const CvarRecord* record = FindCvar(name);
            // SetValue would create a cvar for an unknown name, so such a name is reported here
            // and the loop goes on with the next.
            if (!record) {
                Print("Cvar '%s' doesn't exist", name);
                continue;
            }
            // The archive mark is cleared after the set because setting a cvar with the Archive
            // flag puts UserArchive on again.
            SetValue(name, record->defaultValue);
            (void)ClearFlags(name, UserArchive);
        }
    }

    [[nodiscard]] Cmd::CompletionList Complete(int argNum, const Cmd::Args&, const std::string& prefix) const override
    {
        return argNum >= 1 ? CompleteNames(prefix) : Cmd::CompletionList {};
    }
};

class ListCvars : public Cmd::StaticCmd {
public:
    ListCvars()
        : StaticCmd("listCvars", Cmd::BASE, "lists variables")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        bool raw = false;
        std::string pattern;
        if (args.Argc() >= 2) {
            if (IsRawOption(args.Argv(1))) {
                raw = true;
                pattern = args.Argv(2);
            } else {
                pattern = args.Argv(1);
            }
        }

        // Two passes: the first finds the matches and the longest name, the second prints with
        // that width, so the columns line up only among the cvars listed.
        std::vector<const CvarRecord*> matches;
        size_t width = 0;
        for (const auto& [name, record] : GetCvarMap()) {
            if (!Com_Filter(pattern.c_str(), name.c_str(), 0))
                continue;
            matches.push_back(record.get());
            width = std::max(width, name.size());
        }
        for (const CvarRecord* record : matches) {
            std::string description = raw ? DoubleCarets(record->description) : record->description;
            Print("  %-*s %s %s", static_cast<int>(width), record->name, FlagsColumn(record->flags), description);
        }
        Print("%zu cvars", matches.size());
    }

    [[nodiscard]] Cmd::CompletionList Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const override
    {
        if (argNum == 1) {
            Cmd::CompletionList list = CompleteNames(prefix);
            Cmd::AddToCompletion(list, prefix, { { "-raw", "display colour controls" } });
            return list;
        }
        // Word 2 is a pattern only after an option; following a plain pattern there is nothing to
        // complete.
        if (argNum == 2 && !args.Argv(1).empty() && args.Argv(1)[0] == '-')
            return CompleteNames(prefix);
        return {};
    }

private:
    // "-raw" in at least its first two letters, any letter case.
    static bool IsRawOption(const std::string& argument)
    {
        return Str::IsIPrefix("-r", argument);
    }

    // A doubled caret is printed as a caret instead of starting a colour code: "^1red" becomes
    // "^^1red".
    static std::string DoubleCarets(const std::string& text)
    {
        std::string doubled;
        for (char c : text) {
            doubled += c;
            if (c == '^')
                doubled += '^';
        }
        return doubled;
    }

    // S s U R I, T or A, L, C, ?: one letter, or '_' when absent.
    static std::string FlagsColumn(uint32_t flags)
    {
        auto letter = [flags](uint32_t bits, char c) { return (flags & bits) ? c : '_'; };
        std::string column;
        column += letter(ServerInfo, 'S');
        column += letter(SystemInfo, 's');
        column += letter(UserInfo, 'U');
        column += letter(ReadOnly, 'R');
        column += letter(InitOnly, 'I');
        // Temporary hides the archive mark, in line with WriteVariables, which skips temporary
        // cvars: Temporary, UserArchive and LegacyLatch together give "_____TL__".
        column += (flags & Temporary) ? 'T' : letter(UserArchive, 'A');
        column += letter(LegacyLatch | Latched, 'L');
        column += letter(Cheat, 'C');
        column += letter(UserCreated, '?');
        return column;
    }
};

namespace detail {

// Must return the same object every time: the registry compares its address to tell a cvar's own
// command from another command that holds the name.
const Cmd::CmdBase& CvarCommand()
{
    // Function-local: cvars of any translation unit register their command before main.
    static const ::Cvar::CvarCommand command;
    return command;
}

} // namespace detail

namespace {

// Built first, as the commands of this file are registered in this order.
[[maybe_unused]] const Cmd::CmdBase& cvarCommand = detail::CvarCommand();
const SetCmd setCmd("set", "sets the value of a cvar", 0);
const SetCmd setuCmd("setu", "sets the value of a cvar", UserInfo);
const SetCmd setsCmd("sets", "sets the value of a cvar", ServerInfo);
// WriteVariables picks cvars by this flag and writes them as seta lines, so running the saved
// script marks them again.
const SetCmd setaCmd("seta", "sets the value of a cvar and marks the cvar as archived", UserArchive);
const ResetCmd resetCmd;
const ListCvars listCvars;

} // namespace

} // namespace Cvar
