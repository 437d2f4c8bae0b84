// The console commands over the key table: "bind", "teambind", "editbind", "unbind",
// "unbindall" and "listBinds".
#include <string>
#include <vector>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyNames.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cmd/CmdRegistry.h"

namespace Keyboard {

namespace {

void AddTeamNames(Cmd::CompletionList& list, std::string_view prefix)
{
    for (int team = 0; team < kNumTeams; ++team)
        Cmd::AddToCompletion(list, prefix, { { TeamName(team), "" } });
}

// Before SDL's video is up the whole line waits, escaped, in the deferred list: keeping
// "unbind" and "unbindall" in that list too keeps a script's order.
bool DeferUntilVideo(const Cmd::Args& args)
{
    // A true result means the line has been dealt with and the caller must return without acting
    // on it.
    if (!AreBindingsDeferred())
        return false;
    // From argument 0, so the command's own name is stored with its arguments.
    DeferBindingCommand(args.EscapedArgs(0));
    return true;
}

// The key of the last argument, or nothing after the message for a name that is not one.
std::optional<Key> KeyArgument(const Cmd::CmdBase& cmd, const std::string& name)
{
    Key key = StringToKey(name);
    if (key.IsBindable())
        return key;
    cmd.Print("\"%s\" is not a recognized key", name);
    return {};
}

// The team of argument 1, or nothing after the message for a text that is not one.
std::optional<int> TeamArgument(const Cmd::CmdBase& cmd, const std::string& text)
{
    int team = ParseTeam(text);
    if (team >= 0)
        return team;
    cmd.Print("\"%s\" is not a valid team", text);
    return {};
}

// Both "bind" and "teambind". The team form has one more argument before the key, so the positions
// in Run and Complete are counted from first, which is 1 for it and 0 otherwise.
class BindCmd : public Cmd::StaticCmd {
public:
    BindCmd(std::string name, std::string description, bool teamForm)
        : StaticCmd(std::move(name), Cmd::KEY_BINDING, std::move(description))
        , m_teamForm(teamForm)
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        // Comes before any check of the arguments, so a malformed line is deferred as well and
        // prints nothing yet.
        if (DeferUntilVideo(args))
            return;
        const int first = m_teamForm ? 1 : 0;
        // Argc counts the command's name: "bind x" has 2 arguments and "teambind <team> x" has 3,
        // the fewest each form accepts.
        if (args.Argc() < first + 2) {
            PrintUsage(args, m_teamForm ? "<team> <key> [<command>]" : "<key> [<command>]", "attach a command to a key");
            return;
        }
        // Stays -1 for plain "bind", where no team was named; ShowBindings takes it as every slot.
        int team = -1;
        if (m_teamForm) {
            auto parsed = TeamArgument(*this, args.Argv(1));
            if (!parsed)
                return;
            team = *parsed;
        }
        auto key = KeyArgument(*this, args.Argv(first + 1));
        if (!key)
            return;
        // A key with no command after it is a question, not a change. An empty command, as in bind
        // x "", is a third argument and goes on to SetBinding, which then gets the same empty text
        // that "unbind" passes.
        if (args.Argc() == first + 2) {
            ShowBindings(*key, team);
            return;
        }
        // Takes everything after the key, so a command of several words needs no quotes.
        SetBinding(*key, team, args.ConcatArgs(first + 2));
    }

    Cmd::CompletionList Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const override
    {
        const int first = m_teamForm ? 1 : 0;
        Cmd::CompletionList list;
        if (m_teamForm && argNum == 1) {
            AddTeamNames(list, prefix);
        } else if (argNum == first + 1) {
            CompleteKeyName(list, prefix);
        } else if (argNum > first + 1) {
            // Past the key, completion is handed to the command being bound, as if it stood alone
            // on the line. For "bind x say fo" with argNum 3, the new line is "say fo" and the
            // position 3 - 0 - 2 = 1; position 0 completes the command's name.
            const auto& all = args.ArgVector();
            std::vector<std::string> command;
            // With fewer arguments than that, begin() + first + 2 could point past the end; the
            // command then stays empty.
            if (all.size() > static_cast<size_t>(first + 2))
                command.assign(all.begin() + first + 2, all.end());
            return Cmd::CompleteArgument(Cmd::Args(std::move(command)), argNum - first - 2);
        }
        return list;
    }

private:
    // Every slot, or only the team's for the teambind form.
    void ShowBindings(Key key, int team) const
    {
        bool shown = false;
        for (int slot = 0; slot < kNumTeams; ++slot) {
            if (team >= 0 && slot != team)
                continue;
            auto binding = GetBinding(key, static_cast<unsigned>(slot), false);
            if (!binding)
                continue;
            Print("%s [%s] → %s", KeyDisplayName(key), TeamName(slot), Cmd_QuoteString(binding->c_str()));
            shown = true;
        }
        // Printed once at most, after all wanted slots were empty. For "teambind" that covers the
        // named team alone: the key may still be bound in another slot.
        if (!shown)
            Print("%s is not bound", KeyDisplayName(key));
    }

    bool m_teamForm;
};

// "unbind" and "editbind": a key with an optional team before it.
Cmd::CompletionList CompleteTeamAndKey(int argNum, const Cmd::Args& args, const std::string& prefix)
{
    Cmd::CompletionList list;
    if (argNum == 1) {
        AddTeamNames(list, prefix);
        // The first argument may be either a team or a key, so both kinds of name go into the
        // list.
        CompleteKeyName(list, prefix);
    } else if (argNum == 2 && ParseTeam(args.Argv(1)) >= 0) {
        // A second argument makes sense only after a team; after a key nothing is offered.
        CompleteKeyName(list, prefix);
    }
    return list;
}

// The team is -1 when the line named none; the key has passed IsBindable.
struct TeamAndKey {
    int team;
    Key key;
};

// Two or three arguments: [<team>] <key>; nothing after the usage or a message.
std::optional<TeamAndKey> ParseTeamAndKey(const Cmd::CmdBase& cmd, const Cmd::Args& args, std::string_view description)
{
    if (args.Argc() != 2 && args.Argc() != 3) {
        cmd.PrintUsage(args, "[<team>] <key>", description);
        return {};
    }
    int team = -1;
    // The count alone decides: a single word is read as a key, even if it would also parse as a
    // team.
    if (args.Argc() == 3) {
        auto parsed = TeamArgument(cmd, args.Argv(1));
        if (!parsed)
            return {};
        team = *parsed;
    }
    // The key is last in both forms: index 1 of 2 arguments, or index 2 of 3.
    auto key = KeyArgument(cmd, args.Argv(args.Argc() - 1));
    if (!key)
        return {};
    return TeamAndKey { team, *key };
}

// Changes no binding itself: it writes a complete "/bind" or "/teambind" line into the console
// field, which takes effect once the user runs it.
class EditBindCmd : public Cmd::StaticCmd {
public:
    EditBindCmd()
        : StaticCmd("editbind", Cmd::KEY_BINDING, "Puts a key binding in the text field for editing")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        auto parsed = ParseTeamAndKey(*this, args, "");
        if (!parsed)
            return;
        int team = parsed->team;
        std::string text;
        // The command word has to be chosen before -1 is replaced by 0. Without a team the text
        // shown is that of slot 0, while an explicit team 0 still gives "/teambind".
        if (team < 0) {
            text = "/bind ";
            team = 0;
        } else {
            text = "/teambind " + std::string(TeamName(team)) + " ";
        }
        text += Cmd::Escape(KeyToString(parsed->key)) + " ";
        // An unbound key leaves the line ending in the space after its name, ready for a command.
        // A bound one has its text escaped, so that it reads back as the command it was.
        if (auto binding = GetBinding(parsed->key, static_cast<unsigned>(team), false))
            text += Cmd::Escape(*binding);
        // This is a toggle: called while the console is open, it would close it.
        if (!con.isOpened)
            Con_ToggleCmd();
        g_consoleField.SetText(std::move(text));
    }

    Cmd::CompletionList Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const override
    {
        return CompleteTeamAndKey(argNum, args, prefix);
    }
};

class UnbindCmd : public Cmd::StaticCmd {
public:
    UnbindCmd()
        : StaticCmd("unbind", Cmd::KEY_BINDING, "Removes a key binding")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (DeferUntilVideo(args))
            return;
        auto parsed = ParseTeamAndKey(*this, args, "remove commands from a key");
        // Removing is setting an empty command. Without a team this passes -1, just as plain
        // "bind" does.
        if (parsed)
            SetBinding(parsed->key, parsed->team, "");
    }

    Cmd::CompletionList Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const override
    {
        return CompleteTeamAndKey(argNum, args, prefix);
    }
};

// Goes through the table and clears each key with the call "unbind" uses. Arguments are not looked
// at, apart from being stored when the line is deferred.
class UnbindAllCmd : public Cmd::StaticCmd {
public:
    UnbindAllCmd()
        : StaticCmd("unbindall", Cmd::KEY_BINDING, "Removes all key bindings")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        if (DeferUntilVideo(args))
            return;
        for (auto& [key, entry] : GetKeyTable())
            SetBinding(key, -1, "");
    }
};

class ListBindsCmd : public Cmd::StaticCmd {
public:
    ListBindsCmd()
        : StaticCmd("listBinds", Cmd::KEY_BINDING, "Lists all key bindings")
    {
    }

    void Run(const Cmd::Args&) const override
    {
        for (const auto& [key, entry] : GetKeyTable()) {
            const auto& slots = entry.bindings;
            // Decides the form for the whole key: with slot 0 and slot 2 filled, both lines carry
            // their team's name; with slot 0 alone, one line appears without a name. The indices
            // are written out, so a change to the number of teams must be made here too.
            const bool teams = slots[1] || slots[2] || slots[3];
            for (int slot = 0; slot < kNumTeams; ++slot) {
                const auto& binding = slots[static_cast<size_t>(slot)];
                if (!binding || (!teams && slot != 0))
                    continue;
                if (teams)
                    Print("%s [%s] → %s", KeyDisplayName(key), TeamName(slot), *binding);
                else
                    Print("%s → %s", KeyDisplayName(key), *binding);
            }
        }
    }
};

// One object for each command, alive for the whole program. Nothing below refers to them: the
// constructors pass name and description on to StaticCmd, and the flag alone tells "bind" from
// "teambind".
const ListBindsCmd listBindsCmd;
const BindCmd bindCmd("bind", "Set or view command to be executed when a key is pressed", false);
const BindCmd teambindCmd("teambind", "Set key binding for a specific team", true);
const EditBindCmd editBindCmd;
const UnbindCmd unbindCmd;
const UnbindAllCmd unbindAllCmd;

} // namespace

} // namespace Keyboard
