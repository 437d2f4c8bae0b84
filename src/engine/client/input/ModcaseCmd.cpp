// "modcase": one of several commands, chosen by the modifier keys held when it runs.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/client/input/KeyBindings.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"

namespace Keyboard {

namespace {

struct Modifier {
    std::string_view name;
    // Two names may share a bit: command and cmd both give 8, so either spelling means the same
    // key in a list. The eight distinct bits fill a uint8_t.
    uint8_t bit;
    int keynum;
};

// Names are tried, and keys tested, in this order.
constexpr Modifier kModifiers[] = {
    { "shift", 1, 138 }, { "ctrl", 2, 137 }, { "alt", 4, 136 }, { "command", 8, 128 }, { "cmd", 8, 128 },
    { "mode", 16, 331 }, { "super", 32, 329 }, { "compose", 64, 330 }, { "menu", 128, 337 },
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

size_t SkipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// Finds the table entry whose name begins the text. The name must be followed by the end of the
// text, a blank or a comma, so "shift,alt" gives shift while "shifty" gives null.
const Modifier* MatchModifier(std::string_view word)
{
    for (const Modifier& modifier : kModifiers) {
        const size_t n = modifier.name.size();
        if (word.size() < n || Zk_stricmpn(word.data(), modifier.name.data(), static_cast<int>(n)) != 0)
            continue;
        // The size test comes first because word[n] lies past the end when the name fills the
        // text.
        if (word.size() == n || IsBlank(word[n]) || word[n] == ',')
            return &modifier;
    }
    return nullptr;
}

struct ModifierSets {
    uint8_t required = 0;
    uint8_t forbidden = 0;
};

// Nothing, after its notice, for a list that the command must not go on with.
std::optional<ModifierSets> ParseModifiers(std::string_view list)
{
    ModifierSets sets;
    size_t at = SkipBlanks(list, 0);
    const std::string_view shown = list.substr(at);
    // Each pass takes an optional '!', one name and at most one comma; "shift,!alt" gives required
    // 1 and forbidden 4. Blanks alone also separate names, but a second comma in a row is refused
    // as an unknown name.
    while (at < list.size()) {
        const bool negated = list[at] == '!';
        if (negated)
            ++at;
        const Modifier* modifier = MatchModifier(list.substr(at));
        if (!modifier) {
            Log::DefaultLogger().Notice("unknown modifier key name in \"%s\"", shown);
            return std::nullopt;
        }
        (negated ? sets.forbidden : sets.required) |= modifier->bit;
        // Testing the bit just added is enough, since earlier passes tested theirs. Because of the
        // shared bit, "cmd,!command" is refused too.
        if (sets.required & sets.forbidden & modifier->bit) {
            Log::DefaultLogger().Notice("can't have %s both pressed and not pressed", modifier->name);
            return std::nullopt;
        }
        at = SkipBlanks(list, at + modifier->name.size());
        if (at < list.size() && list[at] == ',')
            at = SkipBlanks(list, at + 1);
    }
    return sets;
}

uint8_t HeldModifiers()
{
    const KeyTable& table = GetKeyTable();
    uint8_t held = 0;
    for (const Modifier& modifier : kModifiers) {
        auto entry = table.find(Key { Key::KEYNUM, modifier.keynum });
        // A key with no entry in the table counts as not held.
        if (entry != table.end() && entry->second.down)
            held |= modifier.bit;
    }
    return held;
}

// Gives 0 when the held keys don't fit, else the number of distinct keys listed. With shift alone
// held, "shift,!alt" scores popcount(5) = 2 and "shift" scores 1, so the more specific list wins.
int Score(ModifierSets sets, uint8_t held)
{
    if ((held & sets.required) != sets.required || (held & sets.forbidden) != 0)
        return 0;
    return std::popcount(static_cast<unsigned>(sets.required | sets.forbidden));
}

// Next in the buffer, so that from a binding it still runs with that key's data.
void RunNext(std::string_view text)
{
    if (text.empty())
        return;
    if (text.front() == '/' || text.front() == '\\')
        text.remove_prefix(1);
    Cmd::BufferCommandTextInternal(text, true, nullptr, Cmd::InsertAt::Front);
}

class ModcaseCmd : public Cmd::StaticCmd {
public:
    ModcaseCmd()
        : StaticCmd("modcase", Cmd::KEY_BINDING, "Conditionally performs an action based on modifier keys")
    {
    }

    void Run(const Cmd::Args& args) const override
    {
        const int argc = args.Argc();
        if (argc < 3) {
            PrintUsage(args, "<modifiers> <command> [<modifiers> <command>] … [<command>]", "");
            return;
        }
        const uint8_t held = HeldModifiers();
        int bestScore = 0;
        int bestCommand = -1;
        int index = 1;
        // With argc 4 the loop leaves index at 3, the lone last argument, which is the fallback;
        // with argc 5 it leaves 5 and there is no fallback.
        for (; index + 1 < argc; index += 2) {
            std::optional<ModifierSets> sets = ParseModifiers(args.Argv(index));
            // A bad list ends the command with nothing run, even if an earlier pair fitted,
            // because the winner runs only after the loop.
            if (!sets)
                return;
            if (!sets->required && !sets->forbidden)
                return;
            const int score = Score(*sets, held);
            // The strict comparison lets the earliest of equal scores win and keeps a 0 from being
            // chosen.
            if (score > bestScore) {
                bestScore = score;
                bestCommand = index + 1;
            }
        }
        if (bestCommand < 0 && index < argc)
            bestCommand = index;
        if (bestCommand >= 0)
            RunNext(args.Argv(bestCommand));
    }
};

const ModcaseCmd modcaseCmd;

} // namespace

} // namespace Keyboard
