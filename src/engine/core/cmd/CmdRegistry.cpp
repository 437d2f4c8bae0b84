/*
 * Holds the table from command names to the objects that run them and answers completion requests
 * from it. The table stores bare pointers, so a command object has to be removed before it is
 * destroyed. Completion of the first word lists matching names, sorted and folded into groups;
 * completion of later words is left to the command itself, whose list is returned unfolded.
 */
#include "engine/core/cmd/CmdRegistry.h"

#include <algorithm>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/String.h"
#include "engine/core/detail/CommandLogger.h"

namespace Cmd {

namespace {

// Fixed ASCII ranges keep the result independent of the locale and refuse each byte of a UTF-8
// sequence.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

} // namespace

namespace detail {

Log::Logger& CommandLogger()
{
    // Function-local like the command table, because a registration before main may already have
    // to warn.
    static Log::Logger logger("common.commands", "", Log::Level::WARNING);
    return logger;
}

} // namespace detail

CommandMap& GetCommandMap()
{
    // Function-local so that commands of any translation unit may register before main.
    static CommandMap map;
    return map;
}

void AddCommand(std::string name, const CmdBase& cmd, std::string description)
{
    if (!IsValidCmdName(name)) {
        detail::CommandLogger().Warn("Cmd::AddCommand: Invalid command name '%s'", name);
        return;
    }
    // An existing entry is left untouched. The name is passed as a copy, so the warning below can
    // still print it.
    auto [it, inserted] = GetCommandMap().try_emplace(name, CommandRecord{std::move(description), &cmd});
    if (!inserted)
        detail::CommandLogger().Warn("Cmd::AddCommand: %s already defined", name);
}

void RemoveCommand(std::string_view name)
{
    auto& map = GetCommandMap();
    auto it = map.find(name);
    if (it != map.end())
        map.erase(it);
}

bool CommandExists(std::string_view name)
{
    return GetCommandMap().contains(name);
}

void ChangeDescription(std::string_view name, std::string description)
{
    auto it = GetCommandMap().find(name);
    if (it != GetCommandMap().end())
        it->second.description = std::move(description);
}

bool IsValidCmdName(std::string_view text)
{
    // Removes one sign only: "+left" is judged as "left", while "++a" leaves "+a" and is refused.
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    return IsValidCvarName(text);
}

bool IsValidCvarName(std::string_view text)
{
    // True for empty text as well, so an empty name and a lone "+" pass.
    return std::all_of(text.begin(), text.end(), IsNameChar);
}

CompletionList CompleteArgument(const Args& args, int argNum)
{
    // The line being typed may already hold a secret value.
    detail::CommandLogger().Debug("Completing argument %i of '%s'", argNum, LoggableArgs(args));
    if (args.Argc() == 0)
        return {};
    // Below 1 the command name itself is still being typed.
    if (argNum < 1)
        return CompleteCommandNames(args.Argv(0));
    auto it = GetCommandMap().find(args.Argv(0));
    if (it == GetCommandMap().end())
        return {};
    return it->second.cmd->Complete(argNum, args, args.Argv(argNum));
}

CompletionList CompleteCommandNames(std::string_view prefix)
{
    CompletionList list;
    for (const auto& [name, record] : GetCommandMap()) {
        if (Str::IsIPrefix(prefix, name))
            list.emplace_back(name, record.description);
    }
    FilterCompletion(list);
    return list;
}

void AddToCompletion(CompletionList& list, std::string_view prefix, std::initializer_list<NameDescription> entries)
{
    for (const auto& entry : entries) {
        if (Str::IsIPrefix(prefix, entry.name))
            list.emplace_back(std::string(entry.name), std::string(entry.description));
    }
}

// Looks for the first '.' or '_' after the prefix common to all names and folds neighbours that
// agree up to it. With logs.level.audio, logs.level.fs and logs.logFile the common part is
// "logs.l", so the first two become "logs.level." with no description and the third stays whole.
void FilterCompletion(CompletionList& list)
{
    std::sort(list.begin(), list.end());
    if (list.empty())
        return;
    const std::string& first = list.front().first;
    const std::string& last = list.back().first;
    // In a sorted list the first and last names differ earliest, so their common prefix is that of
    // the whole list. The length is bounded by the shorter name because this form of mismatch does
    // not check the end of the second range.
    size_t common = std::mismatch(first.begin(), first.begin() + std::min(first.size(), last.size()), last.begin()).first - first.begin();

    CompletionList folded;
    for (size_t i = 0; i < list.size();) {
        const std::string& candidate = list[i].first;
        size_t delimiter = candidate.find_first_of("._", common);
        size_t groupEnd = i + 1;
        if (delimiter != std::string::npos) {
            std::string_view group(candidate.data(), delimiter + 1);
            while (groupEnd < list.size() && std::string_view(list[groupEnd].first).substr(0, delimiter + 1) == group)
                ++groupEnd;
        }
        // A group of one keeps its full name and description, since folding it would only hide
        // them.
        if (groupEnd == i + 1) {
            folded.push_back(std::move(list[i]));
            ++i;
            continue;
        }
        folded.emplace_back(candidate.substr(0, delimiter + 1), "");
        i = groupEnd;
    }
    list = std::move(folded);
}

} // namespace Cmd
