/*
 * Turns command text into argument lists and back, finds where one command ends, and expands cvar
 * references. On the way to execution, SplitCommand cuts one command from a block, SubstituteCvars
 * rewrites it if asked to, and the Args constructor tokenises the result; Escape goes the other
 * way. These passes scan the text separately but must agree on backslashes, quotes and comments,
 * so a change to one rule usually has to be made in each. Apart from the cvar lookup and a
 * warning, the work depends only on the text passed in.
 */
#include "engine/core/cmd/CmdArgs.h"

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/detail/CommandText.h"

#include <algorithm>
#include <array>

namespace Cmd {

namespace {

bool IsSeparatorChar(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A single slash is ordinary text: "a/b" stays one argument, while "a//b" ends the argument after
// "a".
bool StartsComment(std::string_view text, size_t i)
{
    return i + 1 < text.size() && text[i] == '/' && (text[i + 1] == '/' || text[i + 1] == '*');
}

// Bytes that are neither separators nor quoting nor a possible comment opener.
constexpr auto kPlainArgChar = [] {
    std::array<bool, 256> table {};
    table.fill(true);
    for (unsigned char c : {' ', '\t', '\r', '\n', '"', '\\', '/'})
        table[c] = false;
    return table;
}();

bool IsPlainArgChar(char c)
{
    // The cast matters where char is signed: a byte above 0x7F would otherwise become a negative
    // index.
    return kPlainArgChar[static_cast<unsigned char>(c)];
}

// Moves past blanks and comments; returns the index of the next argument or text.size().
size_t SkipSeparators(std::string_view text, size_t i)
{
    while (i < text.size()) {
        if (IsPlainArgChar(text[i]))
            break;
        if (IsSeparatorChar(text[i])) {
            ++i;
            continue;
        }
        if (!StartsComment(text, i))
            break;
        // A line comment takes all remaining text, even past a newline, so several lines must go
        // through SplitCommand first.
        if (text[i + 1] == '/')
            return text.size();
        size_t close = text.find("*/", i + 2);
        i = close == std::string_view::npos ? text.size() : close + 2;
    }
    return i;
}

} // namespace

Args::Args(std::string_view text)
    : Args(text, {})
{
}

// The text must not point into the storage, whose strings are cleared and overwritten while the
// text is still being read.
Args::Args(std::string_view text, std::vector<std::string> storage)
    : m_args(std::move(storage))
{
    // Most command lines have only a few arguments: one allocation instead of regrowth.
    m_args.reserve(4);
    size_t used = 0;
    // Hands out recycled strings first, then new ones. The reference holds only until the next
    // call, since emplace_back may move the strings.
    auto nextArg = [&]() -> std::string& {
        if (used < m_args.size()) {
            m_args[used].clear();
            return m_args[used++];
        }
        ++used;
        return m_args.emplace_back();
    };
    size_t i = SkipSeparators(text, 0);
    while (i < text.size()) {
        // The slot is taken before any character is read, so a bare "" still produces an empty
        // argument.
        std::string& arg = nextArg();
        while (i < text.size()) {
            // Ordinary characters go in as one run.
            size_t run = i;
            while (run < text.size() && IsPlainArgChar(text[run]))
                ++run;
            arg.append(text.data() + i, run - i);
            i = run;
            if (i == text.size())
                break;
            char c = text[i];
            if (IsSeparatorChar(c) || StartsComment(text, i))
                break;
            if (c == '"') {
                // The closing quote ends the quoted section, not the argument.
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size())
                        ++i;
                    arg += text[i];
                }
                if (i < text.size())
                    ++i;
                // Staying in the same argument makes a"b c"d come out as the single argument ab
                // cd.
                continue;
            }
            // A backslash at the very end has nothing to escape and is kept; a lone slash also
            // reaches the append below.
            if (c == '\\' && i + 1 < text.size())
                ++i;
            arg += text[i];
            ++i;
        }
        i = SkipSeparators(text, i);
    }
    // Drops recycled strings that were not refilled: five old strings and two new arguments leave
    // two.
    m_args.resize(used);
}

Args::Args(std::vector<std::string> args)
    : m_args(std::move(args))
{
}

const std::string& Args::Argv(int index) const
{
    static const std::string empty;
    if (index < 0 || index >= Argc())
        return empty;
    return m_args[static_cast<size_t>(index)];
}

std::string Args::EscapedArgs(int start) const
{
    std::string result;
    for (int i = std::max(start, 0); i < Argc(); ++i) {
        // Compares with the clamped start, so a negative start doesn't put a blank before the
        // first argument.
        if (i > std::max(start, 0))
            result += ' ';
        result += Escape(m_args[static_cast<size_t>(i)]);
    }
    return result;
}

// Argument boundaries are lost: "a b" and "c" give a b c, which would tokenise as three arguments.
// EscapedArgs keeps them.
std::string Args::ConcatArgs(int start) const
{
    std::string result;
    for (int i = std::max(start, 0); i < Argc(); ++i) {
        if (i > std::max(start, 0))
            result += ' ';
        result += m_args[static_cast<size_t>(i)];
    }
    return result;
}

std::string Escape(std::string_view text)
{
    if (text.empty())
        return "\"\"";
    // The opening quote is written ahead and erased at the end if nothing needed it: a;b becomes
    // "a;b", but a$b becomes a\$b without quotes.
    std::string result = "\"";
    bool needsQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            Log::DefaultLogger().Warn("Truncating command with newline");
            break;
        }
        if (c == '\\' || c == '"' || c == '$')
            result += '\\';
        if (c == ' ' || c == '\t' || c == '\r' || c == ';' || StartsComment(text, i))
            needsQuotes = true;
        result += c;
    }
    if (needsQuotes)
        result += '"';
    else
        result.erase(0, 1);
    return result;
}

namespace detail {

// The only bytes the splitter has to look at; runs of all others are passed over quickly,
// since configuration files are mostly plain text.
constexpr auto kSplitSpecial = [] {
    std::array<bool, 256> table {};
    for (unsigned char c : {'\\', '/', '"', ';', '\n'})
        table[c] = true;
    return table;
}();

// commandEnd leaves the terminator out and next lies just past it: for "a;b" they are offsets 1
// and 2. Both "a" and "a;" give next == end, so a final terminator adds no empty command.
SplitResult SplitCommand(const char* begin, const char* end)
{
    bool inQuotes = false;
    bool inLineComment = false;
    for (const char* p = begin; p < end; ++p) {
        while (p < end && !kSplitSpecial[static_cast<unsigned char>(*p)])
            ++p;
        if (p == end)
            break;
        char c = *p;
        if (c == '\\') {
            // The escaped character has no special meaning, whatever it is.
            if (++p == end)
                break;
            continue;
        }
        bool inCode = !inQuotes && !inLineComment;
        if (inCode && c == '/' && p + 1 < end && p[1] == '*') {
            // Everything inside a block comment is ignored; an unclosed one takes the rest.
            std::string_view rest(p + 2, static_cast<size_t>(end - (p + 2)));
            size_t close = rest.find("*/");
            if (close == std::string_view::npos)
                break;
            p = p + 2 + close + 1;
            continue;
        }
        if (inCode && c == '/' && p + 1 < end && p[1] == '/') {
            // Never reset, because the next unescaped newline ends the command and the scan with
            // it.
            inLineComment = true;
            ++p;
            continue;
        }
        // A newline ends the command even inside quotes, so an unclosed quote can't swallow the
        // following lines.
        if (c == '"')
            inQuotes = !inQuotes;
        else if (c == ';' && inCode)
            return {p, p + 1};
        else if (c == '\n')
            return {p, p + 1};
    }
    return {end, end};
}

std::string SubstituteCvars(std::string_view text)
{
    auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    };
    std::string result;
    result.reserve(text.size());
    bool inQuotes = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\\') {
            // The pair is copied untouched for Args to resolve later, so \$ never opens a
            // reference. substr shortens itself at a trailing backslash.
            result.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            result += c;
            ++i;
            continue;
        }
        if (!inQuotes && c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t close = text.find("*/", i + 2);
            size_t stop = close == std::string_view::npos ? text.size() : close + 2;
            result.append(text.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (c != '$') {
            result += c;
            ++i;
            continue;
        }
        size_t nameEnd = i + 1;
        while (nameEnd < text.size() && isNameChar(text[nameEnd]))
            ++nameEnd;
        // Without a closing dollar this is no reference: "$a b" passes through unchanged.
        if (nameEnd == text.size() || text[nameEnd] != '$') {
            result.append(text.substr(i, nameEnd - i));
            i = nameEnd;
            continue;
        }
        // The value is escaped so that it stays inside this command and is never expanded again.
        for (char v : Cvar::GetValue(text.substr(i + 1, nameEnd - i - 1))) {
            // Blanks are not escaped, so outside quotes a value of a b;c becomes a b\;c and yields
            // two arguments, a and b;c.
            if (v == '\\' || v == '"' || v == '$' || (!inQuotes && (v == '/' || v == ';')))
                result += '\\';
            result += v;
        }
        i = nameEnd + 1;
    }
    return result;
}

} // namespace detail

const char* SplitCommandText(const char* begin, const char* end)
{
    return detail::SplitCommand(begin, end).next;
}

} // namespace Cmd
