/*
 * Implements commands that wait for a clock time or a number of frames. The delay command parses
 * its arguments into an entry on one shared pending list, and the undelay commands take entries
 * off it. Once per frame ExecuteDelayedCommands advances the frame count, moves the text of due
 * entries to the command buffer and closes the gaps. The commands themselves run when that buffer
 * is executed, so the check has to come before the buffer run for them to fire in the same frame.
 */
#include "engine/core/cmd/Delay.h"

#include <chrono>
#include <limits>
#include <utility>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/string/String.h"

namespace Cmd {

int64_t frameCount = 0;

namespace {

// The list is created on the first call, so code that runs during static initialisation can use it
// whatever the order.
std::vector<DelayedCommand>& PendingCommands()
{
    static std::vector<DelayedCommand> pending;
    return pending;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

enum class DelayUnit { Milliseconds, Seconds, Minutes, Hours, Frames };

constexpr std::string_view kUnitMessage
    = "delay: optional unit suffixes are ms (millisecond), s (second), m (minute), h (hour), f (frame)";
constexpr std::string_view kPositiveMessage = "delay: the delay must be a positive integer";

// Strips the unit suffix from the text; false when what is left does not end in a digit.
bool TakeUnit(std::string_view& text, DelayUnit& unit)
{
    // The caller must pass non-empty text, since back() is read at once. "5ms" first loses its s
    // as seconds, then the m turns the unit into milliseconds. "5mm" loses one m and is refused
    // because "5m" does not end in a digit.
    unit = DelayUnit::Milliseconds;
    bool suffix = true;
    switch (text.back()) {
    case 'f':
        unit = DelayUnit::Frames;
        break;
    case 'h':
        unit = DelayUnit::Hours;
        break;
    case 'm':
        unit = DelayUnit::Minutes;
        break;
    case 's':
        unit = DelayUnit::Seconds;
        break;
    default:
        suffix = false;
        break;
    }
    if (suffix) {
        text.remove_suffix(1);
        if (unit == DelayUnit::Seconds && !text.empty() && text.back() == 'm') {
            text.remove_suffix(1);
            unit = DelayUnit::Milliseconds;
        }
    }
    return !text.empty() && IsDigit(text.back());
}

int64_t MillisecondsPer(DelayUnit unit)
{
    switch (unit) {
    case DelayUnit::Milliseconds:
        return 1;
    case DelayUnit::Seconds:
        return 1000;
    case DelayUnit::Minutes:
        return 60 * 1000;
    case DelayUnit::Hours:
        return 60 * 60 * 1000;
    // Frames have no length in time; Run handles them before it asks for a factor.
    case DelayUnit::Frames:
        break;
    }
    return 0;
}

class DelayCmd : public StaticCmd {
public:
    DelayCmd()
        : StaticCmd("delay", BASE, "executes a command after a delay")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() < 3) {
            PrintUsage(args,
                "(name) <delay>(unit) <command>\n  executes <command> after the delay,\n  no unit means a time in "
                "millisecond,\n  unit can be ms (millisecond), s (second), m (minute), h (hour), f (frame)",
                "");
            return;
        }
        // The first character alone decides: an argument that does not start with a digit is a
        // name, so in "delay -5 7 echo" the name is -5 and the delay is 7.
        bool named = args.Argv(1).empty() || !IsDigit(args.Argv(1).front());
        std::string name = named ? args.Argv(1) : "";
        std::string_view delay = args.Argv(named ? 2 : 1);
        // Quoting the arguments again lets the stored text tokenise to the same arguments when it
        // fires. With a name and no command, as in "delay tag 10s", this is empty.
        std::string command = args.EscapedArgs(named ? 3 : 2);

        if (delay.empty() || !IsDigit(delay.front())) {
            Print("delay: missing delay");
            return;
        }
        DelayUnit unit;
        if (!TakeUnit(delay, unit)) {
            Print(kUnitMessage);
            return;
        }
        int count;
        // TakeUnit looks only at the end of the text, so "5x5" gets this far and is refused here,
        // as are zero and numbers too large for an int.
        if (!Str::ParseInt(count, delay) || count < 1) {
            Print(kPositiveMessage);
            return;
        }

        if (unit == DelayUnit::Frames) {
            // An entry is due once frameCount has passed its target. Made at count 10, "1f" has
            // target 11: the check that counts 11 leaves it and the one that counts 12 fires it.
            AddDelayedCommand({std::move(name), std::move(command), 0, frameCount + count, 1});
            return;
        }
        // A delay past the end of the clock's range cannot be waited for: refused like any
        // other delay that is not a usable positive number.
        int64_t nanoseconds;
        int64_t deadline;
        // The inner product fits in 64 bits: the largest count in hours is about 7.7e15
        // milliseconds. Turning that into nanoseconds does not fit, so both remaining steps are
        // checked for overflow.
        if (__builtin_mul_overflow(count * MillisecondsPer(unit), int64_t{1000000}, &nanoseconds)
            || __builtin_add_overflow(DelayClockNow(), nanoseconds, &deadline)) {
            Print(kPositiveMessage);
            return;
        }
        AddDelayedCommand({std::move(name), std::move(command), deadline, 0, 0});
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        if (argNum == 1)
            return CompleteDelayNames(prefix);
        return {};
    }
};

class UndelayCmd : public StaticCmd {
public:
    UndelayCmd()
        : StaticCmd("undelay", BASE, "removes named /delay commands")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() < 2) {
            PrintUsage(args, "<name> (command)",
                "removes all commands with <name> in them.\nif (command) is specified, the removal will be limited "
                "only to delays whose commands contain (command).");
            return;
        }
        const std::string& name = args.Argv(1);
        // The filter is quoted the same way as the stored commands, so an argument with spaces can
        // match. An empty filter matches every command, and likewise an empty name matches every
        // entry.
        std::string command = args.Argc() > 2 ? args.EscapedArgs(2) : "";
        std::erase_if(PendingCommands(), [&](const DelayedCommand& entry) {
            return Str::IsISubstring(name, entry.name) && Str::IsISubstring(command, entry.command);
        });
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        if (argNum == 1)
            return CompleteDelayNames(prefix);
        return {};
    }
};

class UndelayAllCmd : public StaticCmd {
public:
    UndelayAllCmd()
        : StaticCmd("undelayAll", BASE, "removes all the pending /delay commands")
    {
    }

    void Run(const Args&) const override { PendingCommands().clear(); }
};

DelayCmd delayCmdRegistration;
UndelayCmd undelayCmdRegistration;
UndelayAllCmd undelayAllCmdRegistration;

} // namespace

// The reference is to the live list, so adding, firing or removing entries can invalidate
// references to its elements.
const std::vector<DelayedCommand>& GetDelayedCommands()
{
    return PendingCommands();
}

void AddDelayedCommand(DelayedCommand entry)
{
    PendingCommands().push_back(std::move(entry));
}

int64_t DelayClockNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ExecuteDelayedCommands()
{
    ExecuteDelayedCommands(DelayClockNow());
}

void ExecuteDelayedCommands(int64_t now)
{
    // Counting comes before the comparison, so an entry whose target equals the old count is due
    // in this very check.
    ++frameCount;
    std::vector<DelayedCommand>& pending = PendingCommands();
    // Entries before kept are the survivors in their original order; each later survivor moves
    // down into the gap left by fired ones.
    auto kept = pending.begin();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        bool due = it->inFrames ? it->frameTarget < frameCount : it->deadline <= now;
        if (due) {
            BufferCommandText(it->command, true);
            continue;
        }
        // Until something has fired both iterators are equal, and moving an entry onto itself
        // could lose its strings.
        if (kept != it)
            *kept = std::move(*it);
        ++kept;
    }
    pending.erase(kept, pending.end());
}

CompletionList CompleteDelayNames(std::string_view prefix)
{
    CompletionList list;
    for (const DelayedCommand& entry : PendingCommands()) {
        if (Str::IsIPrefix(prefix, entry.name))
            list.emplace_back(entry.name, "");
    }
    return list;
}

} // namespace Cmd
