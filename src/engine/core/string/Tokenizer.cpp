#include "engine/core/string/Tokenizer.h"

#include <cstddef>

#include "engine/core/errors/Errors.h"

namespace {

constexpr size_t kMaxTokenChars = 1023;
char token[kMaxTokenChars + 1];

// Fills the token buffer, dropping whatever goes past its capacity.
class TokenWriter {
public:
    TokenWriter() { token[0] = '\0'; }
    void Append(char c)
    {
        if (m_length < kMaxTokenChars)
            token[m_length++] = c;
    }
    const char* Finish()
    {
        token[m_length] = '\0';
        return token;
    }

private:
    size_t m_length = 0;
};

bool IsBlank(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x01 && u <= 0x20;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Moves past blanks and comments to the next token's first byte. Returns null when the
// answer is the empty token: at the end of the text (the cursor becomes null) or, without
// allowLineBreaks, when a line break came first (the cursor then rests on the next byte).
const char* StartToken(const char** data_p, bool allowLineBreaks)
{
    const char* p = *data_p;
    if (!p)
        return nullptr;
    bool crossedLine = false;
    for (;;) {
        while (IsBlank(*p)) {
            if (*p == '\n')
                crossedLine = true;
            ++p;
        }
        if (*p == '\0') {
            *data_p = nullptr;
            return nullptr;
        }
        if (crossedLine && !allowLineBreaks) {
            *data_p = p;
            return nullptr;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n')
                ++p;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            // Searching from after the opener, so that "/*/" does not close.
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/'))
                ++p;
            if (*p)
                p += 2;
            continue;
        }
        return p;
    }
}

bool StartsNumber(const char* p)
{
    if (IsDigit(p[0]))
        return true;
    if (p[0] == '-')
        return IsDigit(p[1]) || (p[1] == '.' && IsDigit(p[2]));
    return p[0] == '.' && IsDigit(p[1]);
}

bool IsWordStart(char c)
{
    return IsLetter(c) || c == '_' || c == '/' || c == '\\' || c == '$' || c == '*';
}

bool IsWordChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '/' || c == '\\' || c == ':' || c == '.'
        || c == '$' || c == '*' || c == '@';
}

bool IsOperator(const char* p)
{
    static constexpr const char* kOperators[] = {"+=", "-=", "&=", "|=", "++", "--", "&&", "||", "<=", ">=", "==", "!="};
    for (const char* op : kOperators) {
        if (p[0] == op[0] && p[1] == op[1])
            return true;
    }
    return false;
}

} // namespace

const char* COM_ParseExt(const char** data_p, bool allowLineBreaks)
{
    if (!data_p)
        Sys::Error("COM_ParseExt: NULL data_p");
    TokenWriter writer;
    const char* p = StartToken(data_p, allowLineBreaks);
    if (!p)
        return writer.Finish();

    if (*p == '"') {
        for (++p; *p; ++p) {
            // A backslash stands in the token for an escaped quote.
            if (p[0] == '\\' && p[1] == '"') {
                writer.Append('\\');
                ++p;
                continue;
            }
            if (*p == '"') {
                ++p;
                break;
            }
            writer.Append(*p);
        }
    } else if (StartsNumber(p)) {
        writer.Append(*p++);
        while (IsDigit(*p) || *p == '.')
            writer.Append(*p++);
        if (*p == 'e' || *p == 'E') {
            writer.Append(*p++);
            if (*p == '+' || *p == '-')
                writer.Append(*p++);
            while (IsDigit(*p))
                writer.Append(*p++);
        }
    } else if (IsWordStart(*p)) {
        writer.Append(*p++);
        while (IsWordChar(*p))
            writer.Append(*p++);
    } else if (IsOperator(p)) {
        writer.Append(*p++);
        writer.Append(*p++);
    } else {
        writer.Append(*p++);
    }
    *data_p = p;
    return writer.Finish();
}

const char* COM_ParseEscaped(const char** data_p, bool allowLineBreaks)
{
    TokenWriter writer;
    const char* p = data_p ? StartToken(data_p, allowLineBreaks) : nullptr;
    if (!p)
        return writer.Finish();

    if (*p == '"') {
        // Each \" pair puts a quote into the token and opens or closes a literal section,
        // in which plain quotes are kept instead of ending the string.
        bool literal = false;
        for (++p; *p; ++p) {
            if (p[0] == '\\' && p[1] == '"') {
                writer.Append('"');
                literal = !literal;
                ++p;
                continue;
            }
            if (*p == '"' && !literal) {
                ++p;
                break;
            }
            writer.Append(*p);
        }
        *data_p = p;
        return writer.Finish();
    }

    const char* wordStart = p;
    while (static_cast<unsigned char>(*p) > 0x20)
        ++p;
    *data_p = p;
    // A word too long for the buffer is consumed whole and yields nothing.
    if (static_cast<size_t>(p - wordStart) > kMaxTokenChars)
        return writer.Finish();
    for (const char* q = wordStart; q < p; ++q)
        writer.Append(*q);
    return writer.Finish();
}

void COM_SkipRestOfLine(const char** data_p)
{
    const char* p = *data_p;
    if (!p)
        return;
    while (*p) {
        if (*p++ == '\n')
            break;
    }
    *data_p = p;
}

bool SkipBracedSection(const char** data_p)
{
    int depth = 0;
    for (;;) {
        const char* t = COM_ParseEscaped(data_p, true);
        if (t[0] == '{' && t[1] == '\0')
            ++depth;
        else if (t[0] == '}' && t[1] == '\0')
            --depth;
        if (depth == 0)
            return true;
        if (!*data_p)
            return false;
    }
}
