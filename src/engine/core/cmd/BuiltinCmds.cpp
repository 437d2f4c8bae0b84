/*
 * Implements the console commands that give scripts variables, arithmetic, branching and listings.
 * Each command is a StaticCmd subclass with an instance at the end of the file, and those
 * instances are what the registry knows. Cvars are the only storage scripts share: commands read
 * them as text, convert where needed and write text back. vstr and if do not run their text
 * themselves but hand it to the command buffer, ahead of what is already waiting there. Where
 * arguments are checked, a bad one prints a message and returns before any cvar is written.
 */
#include "engine/core/cmd/BuiltinCmds.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cmd/Nesting.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/String.h"

namespace Cmd {

namespace {

CompletionList CompleteCvarNames(const std::string& prefix)
{
    return Cvar::CompleteNames(prefix);
}

// Default source, so that showfps can call through the pointer before the application has
// installed one.
float NoFrameRate()
{
    return 0.0f;
}

// Never null: it starts as NoFrameRate, and SetFrameRateSource puts that back when it is given
// null. showfps relies on this and calls it unchecked.
FrameRateSource frameRateSource = NoFrameRate;

class EchoCmd : public StaticCmd {
public:
    EchoCmd()
        : StaticCmd("echo", BASE, "prints to the console")
    {
    }

    void Run(const Args& args) const override
    {
        // Every argument is followed by a blank, the last one too, so "echo a b" prints "a b " and
        // a bare echo prints an empty line. The arguments come already split, so blanks survive
        // only inside quotes.
        std::string line;
        for (int i = 1; i < args.Argc(); ++i) {
            line += args.Argv(i);
            line += ' ';
        }
        Print(line);
    }
};

class VstrCmd : public StaticCmd {
public:
    VstrCmd()
        : StaticCmd("vstr", BASE, "executes a variable command")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() != 2) {
            PrintUsage(args, "<variablename>", "executes a variable command");
            return;
        }
        // A cvar may contain a vstr of itself. MayNest counts the depth of the chain; past the
        // bound it reports the variable and refuses, which ends the loop. The value runs before
        // the rest of the buffer, with its $name$ references replaced.
        if (MayNest("vstr", "variable", args.Argv(1)))
            ExecuteNested(Cvar::GetValue(args.Argv(1)), true);
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 1 ? CompleteCvarNames(prefix) : CompletionList{};
    }
};

class ConcatCmd : public StaticCmd {
public:
    ConcatCmd()
        : StaticCmd("concat", BASE, "concatenates variables")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() < 3) {
            PrintUsage(args, "<variableToSet> <variable1> … <variableN>",
                "concatenates variable1 to variableN and sets the result to variableToSet");
            return;
        }
        // The result is complete before the target is written, so the target may also be one of
        // the sources: "concat a a b" appends b to a. A cvar that does not exist adds nothing.
        std::string result;
        for (int i = 2; i < args.Argc(); ++i)
            result += Cvar::GetValue(args.Argv(i));
        Cvar::SetValue(args.Argv(1), std::move(result));
    }

    CompletionList Complete(int, const Args&, const std::string& prefix) const override
    {
        // Every argument of concat is a cvar name, so the position does not matter here, unlike in
        // the other commands.
        return CompleteCvarNames(prefix);
    }
};

// Like std::stof: leading blanks skipped, a number at the start required, trailing text
// ignored; a value outside the float range is refused.
bool ParseFloat(const std::string& text, float& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but does not reset it on success, so a stale ERANGE from
    // an earlier call would refuse a good number. "  7x" gives 7, "x" fails because end stays at
    // begin, and 1e40 fails with ERANGE.
    errno = 0;
    out = std::strtof(begin, &end);
    return end != begin && errno != ERANGE;
}

class MathCmd : public StaticCmd {
public:
    MathCmd()
        : StaticCmd("math", BASE, "does math and sets the result to a variable")
    {
    }

    void Run(const Args& args) const override
    {
        // Read before the argument count is known, so a bare "math" depends on Argv returning a
        // usable string for an index past the end.
        const std::string& target = args.Argv(1);
        // Like strtod: what is not a number counts as 0.
        float current = static_cast<float>(std::strtod(Cvar::GetValue(target).c_str(), nullptr));
        // Argc includes the command name: 3 is "math m ++", 4 is "math m + 1" and 6 is "math m = 2
        // * 3". Any other count, or an unknown operator in the short form, ends at the usage
        // lines.
        switch (args.Argc()) {
        case 3:
            if (args.Argv(2) == "++")
                return Store(target, current + 1);
            if (args.Argv(2) == "--")
                return Store(target, current - 1);
            break;
        case 4: {
            float operand;
            if (!ParseNumber(args.Argv(3), operand))
                return;
            return Apply(args, target, current, args.Argv(2), operand);
        }
        case 6: {
            // Argument 2 is not examined: scripts write "=" there by convention.
            float first;
            float second;
            // Both operands are parsed before either result is tested, so "math m = a + b" reports
            // a and b in one go.
            bool firstValid = ParseNumber(args.Argv(3), first);
            bool secondValid = ParseNumber(args.Argv(5), second);
            if (!firstValid || !secondValid)
                return;
            return Apply(args, target, first, args.Argv(4), second);
        }
        default:
            break;
        }
        Usage(args);
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 1 ? CompleteCvarNames(prefix) : CompletionList{};
    }

private:
    static void Usage(const Args& args)
    {
        PrintUsage(args, "<variableToSet> = <number> <operator> <number>", "");
        PrintUsage(args, "<variableToSet> <operator> <number>", "");
        PrintUsage(args, "<variableToSet> (++|--)", "");
        Print("valid operators: + - × * ÷ /");
    }

    // Prints its own message on failure, so callers just return and add no usage lines.
    static bool ParseNumber(const std::string& text, float& out)
    {
        if (ParseFloat(text, out))
            return true;
        Print("Invalid number format: %s", text);
        return false;
    }

    static void Store(const std::string& target, float value)
    {
        // %g keeps six significant digits: 1 / 3 is stored as 0.333333 and 1e6 * 1000 as 1e+09.
        // The next math command on the same variable starts from this rounded text.
        Cvar::SetValue(target, Str::Format("%g", value));
    }

    // Shared by the short form, where left is the current value of the target, and the long form,
    // where left is the first operand. The target is written only for a known operator and a
    // possible division.
    static void Apply(const Args& args, const std::string& target, float left, const std::string& op, float right)
    {
        if (op == "+")
            return Store(target, left + right);
        if (op == "-")
            return Store(target, left - right);
        // "×" is offered by the usage line, so it multiplies like "*".
        if (op == "*" || op == "×")
            return Store(target, left * right);
        if (op == "/" || op == "÷") {
            // Tested after parsing, so "0", "0.0" and "-0" are all caught, and the target keeps
            // its old value.
            if (right == 0.0f) {
                Print("Error: Cannot divide by 0!");
                return;
            }
            return Store(target, left / right);
        }
        Usage(args);
    }
};

class IfCmd : public StaticCmd {
public:
    IfCmd()
        : StaticCmd("if", BASE, "conditionally executes commands")
    {
    }

    void Run(const Args& args) const override
    {
        // Five words are a condition with a then branch; a sixth adds the else branch.
        if (args.Argc() != 5 && args.Argc() != 6)
            return Usage(args);
        const std::string& left = args.Argv(1);
        const std::string& relation = args.Argv(2);
        const std::string& right = args.Argv(3);

        bool holds;
        // eq, ne, in and !in compare text, so "1 eq 01" is false although the numbers are equal.
        // For in, the left side is searched for inside the right: "a in abc" holds, "abc in a"
        // does not.
        if (relation == "eq") {
            holds = left == right;
        } else if (relation == "ne") {
            holds = left != right;
        } else if (relation == "in") {
            holds = right.find(left) != std::string::npos;
        } else if (relation == "!in") {
            holds = right.find(left) == std::string::npos;
        } else {
            int a;
            int b;
            // The numbers are checked before the relation. "if a ~ b x" therefore prints only the
            // usage, while "if 1 ~ 2 x" first names the valid relations. A number outside the int
            // range counts as invalid too.
            if (!Str::ParseInt(a, left) || !Str::ParseInt(b, right))
                return Usage(args);
            if (!CompareNumbers(a, relation, b, holds)) {
                Print("invalid relation operator in if command. valid relation operators are = != ≠ < > ≥ >= ≤ <= eq "
                      "ne in !in");
                return Usage(args);
            }
        }

        if (holds)
            RunBranch(args.Argv(4));
        else if (args.Argc() == 6)
            RunBranch(args.Argv(5));
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 4 || argNum == 5 ? CompleteCvarNames(prefix) : CompletionList{};
    }

private:
    static void Usage(const Args& args)
    {
        PrintUsage(args, "if <number|string> <relation> <number|string> <cmdthen> (<cmdelse>)",
            "compares two numbers or two strings and executes <cmdthen> if true, <cmdelse> if false\n");
        Print("-- commands are cvar names unless prefixed with / or \\");
    }

    // Returns false for an unknown relation and then leaves holds unset, so the caller may read it
    // only after true.
    static bool CompareNumbers(int a, const std::string& relation, int b, bool& holds)
    {
        if (relation == "=" || relation == "==")
            holds = a == b;
        else if (relation == "!=" || relation == "≠")
            holds = a != b;
        else if (relation == "<")
            holds = a < b;
        else if (relation == "<=" || relation == "≤")
            holds = a <= b;
        else if (relation == ">")
            holds = a > b;
        else if (relation == ">=" || relation == "≥")
            holds = a >= b;
        else
            return false;
        return true;
    }

    static void RunBranch(const std::string& branch)
    {
        if (!branch.empty() && (branch[0] == '/' || branch[0] == '\\'))
            ExecuteAfter(std::string_view(branch).substr(1), true);
        else
            ExecuteAfter(Cvar::GetValue(branch), true);
    }
};

class ToggleCmd : public StaticCmd {
public:
    ToggleCmd()
        : StaticCmd("toggle", BASE, "toggles a cvar between different values")
    {
    }

    void Run(const Args& args) const override
    {
        if (args.Argc() < 2)
            return Usage(args);
        int step = 1;
        int variable = 1;
        // With a direction sign the variable name moves from argument 1 to argument 2. "toggle -"
        // then has no name left and fails the next count check.
        if (args.Argv(1) == "+" || args.Argv(1) == "-") {
            step = args.Argv(1) == "+" ? 1 : -1;
            variable = 2;
        }
        if (args.Argc() <= variable)
            return Usage(args);
        const std::string& name = args.Argv(variable);
        std::string current = Cvar::GetValue(name);

        int firstValue = variable + 1;
        int valueCount = args.Argc() - firstValue;
        // Without a list the cvar is switched as a boolean: "on" becomes 0 and "0" becomes 1. Text
        // that does not parse as a boolean, such as "2", becomes 1.
        if (valueCount == 0) {
            bool value = false;
            bool isBool = Cvar::CvarTraits<bool>::Parse(current, value);
            Cvar::SetValue(name, Str::Format("%d", isBool ? !value : 1));
            return;
        }
        // The first equal entry decides the position, so a value listed twice always continues
        // from its first place.
        for (int i = 0; i < valueCount; ++i) {
            if (args.Argv(firstValue + i) != current)
                continue;
            // In C++ the remainder of a negative number is negative. Stepping back from the first
            // of three values gives (0 - 1) % 3 = -1, and adding 3 turns it into index 2, the last
            // one.
            int next = ((i + step) % valueCount + valueCount) % valueCount;
            Cvar::SetValue(name, args.Argv(firstValue + next));
            return;
        }
        // The current value is not in the list: start with the first one, whichever direction was
        // asked for.
        Cvar::SetValue(name, args.Argv(firstValue));
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 1 || argNum == 2 ? CompleteCvarNames(prefix) : CompletionList{};
    }

private:
    static void Usage(const Args& args) { PrintUsage(args, "[+|-] <variable> [<value>…]", ""); }
};

class CycleCmd : public StaticCmd {
public:
    CycleCmd()
        : StaticCmd("cycle", BASE, "cycles a cvar through numbers")
    {
    }

    void Run(const Args& args) const override
    {
        int current;
        int start;
        int end;
        // The order matters: the count is tested first, and the three numbers are set only when
        // the whole chain passes. A variable whose value is not an integer also ends in the usage
        // line and stays as it is.
        if ((args.Argc() != 4 && args.Argc() != 5) || !Str::ParseInt(current, Cvar::GetValue(args.Argv(1)))
            || !Str::ParseInt(start, args.Argv(2)) || !Str::ParseInt(end, args.Argv(3))) {
            PrintUsage(args, "<variable> <start> <end> [<step>]", "");
            return;
        }
        int parsedStep;
        // 64 bits: the sums below may pass the int range without becoming undefined.
        int64_t step = args.Argc() == 5 && Str::ParseInt(parsedStep, args.Argv(4)) ? parsedStep : 1;
        int64_t distance = int64_t{end} - start;
        // A step longer than the whole range falls back to 1: "cycle c 1 3 10" moves from 1 to 2.
        if ((distance < 0 ? -distance : distance) < step)
            step = 1;

        int64_t next;
        if (end >= start) {
            next = current + step;
            // What passes the end carries on from the start: in 1 to 5 with step 2, 4 gives 6 and
            // wraps to 1, while 5 gives 7 and wraps to 2.
            if (next > end)
                next = start + (next - end - 1);
        } else {
            next = current - step;
            // The same wrap counting down: in 5 to 1 with step 3, 2 gives -1, which lies two below
            // the end, so the result is 5 - 1 = 4.
            if (next < end)
                next = start - (end - next - 1);
        }
        Cvar::SetValue(args.Argv(1), Str::Format("%i", static_cast<int>(next)));
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 1 ? CompleteCvarNames(prefix) : CompletionList{};
    }
};

// rand() gives 31 bits; a range wider than that draws a second value so that every result
// up to the exclusive maximum can come out.
uint64_t RandomBelow(uint64_t range)
{
    uint64_t r = static_cast<uint64_t>(std::rand());
    if (range > static_cast<uint64_t>(RAND_MAX) + 1)
        r = (r << 31) | static_cast<uint64_t>(std::rand());
    // The range must not be 0, as the remainder would be undefined. random refuses min >= max and
    // so passes at least 1.
    return r % range;
}

class RandomCmd : public StaticCmd {
public:
    RandomCmd()
        : StaticCmd("random", BASE, "sets a variable to a random integer")
    {
    }

    void Run(const Args& args) const override
    {
        int min;
        int max;
        if (args.Argc() != 4 || !Str::ParseInt(min, args.Argv(2)) || !Str::ParseInt(max, args.Argv(3)) || min >= max) {
            PrintUsage(args, "<variableToSet> <minNumber> <maxNumber>",
                "sets a variable to a random integer between minNumber and maxNumber");
            return;
        }
        // Computed in 64 bits because the full int range spans 4294967295. The value lies between
        // min and max - 1, so the cast back to int loses nothing.
        int64_t range = int64_t{max} - min;
        int64_t value = min + static_cast<int64_t>(RandomBelow(static_cast<uint64_t>(range)));
        Cvar::SetValue(args.Argv(1), Str::Format("%d", static_cast<int>(value)));
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 1 ? CompleteCvarNames(prefix) : CompletionList{};
    }
};

class ShowFPSCommand : public StaticCmd {
public:
    // Registered without category flags, so showfps appears in neither listCmds nor listBaseCmds.
    ShowFPSCommand()
        : StaticCmd("showfps", "prints engine frame rate")
    {
    }

    void Run(const Args&) const override { Print("FPS: %.1f", frameRateSource()); }
};

// One class serves all the listing commands; the instances differ in their name, their own
// category flags and the mask they select by.
class ListCmdsCmd : public StaticCmd {
public:
    ListCmdsCmd(std::string name, uint32_t flags, uint32_t showOnly, std::string description)
        : StaticCmd(std::move(name), flags, std::move(description))
        , showOnly(showOnly)
    {
    }

    void Run(const Args& args) const override
    {
        // Without an argument the prefix is empty and matches every name.
        const std::string& prefix = args.Argv(1);
        // Two passes: the column width is known only after every match has been seen. The pointers
        // stay good because nothing changes the map in between.
        std::vector<const CommandMap::value_type*> selected;
        size_t width = 0;
        for (const auto& entry : GetCommandMap()) {
            if (!(entry.second.cmd->GetFlags() & showOnly) || !Str::IsIPrefix(prefix, entry.first))
                continue;
            selected.push_back(&entry);
            width = std::max(width, entry.first.size());
        }
        for (const auto* entry : selected)
            Print("  %s%s %s", entry->first, std::string(width - entry->first.size(), ' '), entry->second.description);
        Print("%zu commands", selected.size());
    }

    CompletionList Complete(int argNum, const Args&, const std::string& prefix) const override
    {
        return argNum == 1 ? CompleteCommandNames(prefix) : CompletionList{};
    }

private:
    // The category bits of which a listed command carries at least one.
    uint32_t showOnly;
};

EchoCmd echoCmdRegistration;
VstrCmd vstrCmdRegistration;
ConcatCmd concatCmdRegistration;
MathCmd mathCmdRegistration;
IfCmd ifCmdRegistration;
ToggleCmd toggleCmdRegistration;
CycleCmd cycleCmdRegistration;
RandomCmd randomCmdRegistration;
ShowFPSCommand showFpsCmdRegistration;

// Everything that carries a bit other than CVAR and ALIAS, which keeps the variables and the
// aliases out of the list.
ListCmdsCmd listCmdsRegistration("listCmds", BASE, ~uint32_t{CVAR | ALIAS}, "lists all the commands");
ListCmdsCmd listBaseCmdsRegistration("listBaseCmds", BASE, BASE, "lists all the base commands");
// From here on, most listing commands carry the category they list next to BASE, so they show up
// in their own output and in listBaseCmds.
ListCmdsCmd listSystemCmdsRegistration("listSystemCmds", BASE | SYSTEM, SYSTEM, "lists all the system commands");
ListCmdsCmd listRendererCmdsRegistration(
    "listRendererCmds", BASE | RENDERER, RENDERER, "lists all the renderer commands");
ListCmdsCmd listAudioCmdsRegistration("listAudioCmds", BASE | AUDIO, AUDIO, "lists all the audio commands");
ListCmdsCmd listCGameCmdsRegistration(
    "listCGameCmds", BASE | CGAME, CGAME, "lists all the client-side game commands");
ListCmdsCmd listSGameCmdsRegistration(
    "listSGameCmds", BASE | SGAME, SGAME, "lists all the server-side game commands");
ListCmdsCmd listKeyBindingCmdsRegistration(
    "listKeyBindingCmds", BASE | KEY_BINDING, KEY_BINDING, "lists all the key binding commands");
ListCmdsCmd listOldStyleCmdsRegistration(
    "listOldStyleCmds", BASE, OLD_STYLE, "lists all the commands registered through the C interface");

} // namespace

// Null restores the default rate of 0, so an application can detach its source before that stops
// being callable.
void SetFrameRateSource(FrameRateSource source)
{
    frameRateSource = source ? source : NoFrameRate;
}

} // namespace Cmd
