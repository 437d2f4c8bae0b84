/*
 * Parses the arithmetic expressions and the wave forms of shader scripts. ParseExpression has
 * ReadInfix split the text into a bounded infix list wrapped in one implicit pair of parentheses,
 * then has ConvertToPostfix reorder that list by precedence into the form Tess_EvalExpression
 * runs. Table names are resolved while reading, so a table must be known before an expression uses
 * it. ParseWaveForm stands apart and reads plain tokens. Warnings name the shader currently held
 * in the work shader.
 */
#include "engine/renderer/shader/ExpressionParse.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/shader/ShaderExpression.h"
#include "engine/renderer/shader/detail/ScriptComments.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

// Room for the implicit "(" and 31 more entries; the closing ")" has a slot of its own.
constexpr int kMaxInfixEntries = kMaxExpressionOps;
constexpr int kTokenSize = 1024;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

const char* ShaderName()
{
    return R_WorkShader().shader.name;
}

// The terminator and the newline are left out because both end an expression; skipping either
// would run on into other text.
bool IsBlank(unsigned char c)
{
    return (c >= 1 && c <= 32 && c != '\n') || c >= 128;
}

bool IsWordStart(unsigned char c)
{
    return std::isalpha(c) || c == '_';
}

// The expression's own tokens: "" at the end of the text or of the line, whose newline is
// consumed.
class ExpressionTokens {
public:
    explicit ExpressionTokens(const char** text)
        : m_text(text)
    {
    }

    // The returned text lives in this object and is overwritten by the next call. The caller's
    // pointer moves past the token.
    const char* Next()
    {
        m_length = 0;
        const char* p = *m_text;
        if (!p)
            return Finish(p);
        // Repeats because blanks may follow a comment and another comment may follow those.
        while (true) {
            while (IsBlank(static_cast<unsigned char>(*p)))
                p++;
            if (!*p)
                return Finish(p);
            if (*p == '\n')
                return Finish(p + 1);
            const char* after = SkipScriptComment(p);
            if (after == p)
                break;
            p = after;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            p++;
            while (*p && *p != '"') {
                if (p[0] == '\\' && p[1] == '"') {
                    Append(*p);
                    p += 2;
                    continue;
                }
                Append(*p++);
            }
            if (*p == '"')
                p++;
        } else if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(p[1])))) {
            // Takes a number with its exponent as one token, as in 1.5e-3. A leading sign is not
            // part of it and arrives as a token of its own.
            while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')
                Append(*p++);
            if (*p == 'e' || *p == 'E') {
                Append(*p++);
                if (*p == '+' || *p == '-')
                    Append(*p++);
                while (std::isdigit(static_cast<unsigned char>(*p)))
                    Append(*p++);
            }
        } else if (IsWordStart(c)) {
            // A word stops at an operator even without blanks, so time/2 gives three tokens.
            while (IsWordStart(static_cast<unsigned char>(*p)) || std::isdigit(static_cast<unsigned char>(*p)))
                Append(*p++);
        } else {
            // Two-character operators are tried before falling back to a single character;
            // otherwise <= would come out as < and =.
            static constexpr const char* kPairs[] = { "&&", "||", "<=", ">=", "==", "!=" };
            bool pair = false;
            for (const char* two : kPairs) {
                if (p[0] == two[0] && p[1] == two[1])
                    pair = true;
            }
            Append(*p++);
            if (pair)
                Append(*p++);
        }
        *m_text = p;
        m_token[m_length] = '\0';
        return m_token;
    }

private:
    const char* Finish(const char* rest)
    {
        *m_text = rest;
        m_token[0] = '\0';
        return m_token;
    }
    void Append(char c)
    {
        // An overlong token is cut, but the caller still moves past all of its characters, so its
        // tail is not read as another token.
        if (m_length < kTokenSize - 1)
            m_token[m_length++] = c;
    }

    const char** m_text;
    char m_token[kTokenSize] {};
    int m_length = 0;
};

// Higher binds tighter. Unary minus stands above multiplication, and a table lookup above both, so
// -t[x] negates the looked-up value.
int Precedence(int type)
{
    switch (type) {
    case OP_LOR:
        return 1;
    case OP_LAND:
        return 2;
    case OP_LEQ:
    case OP_LNE:
        return 3;
    case OP_GE:
    case OP_LE:
    case OP_LT:
    case OP_GT:
        return 4;
    case OP_ADD:
    case OP_SUB:
        return 5;
    case OP_DIV:
    case OP_MOD:
    case OP_MUL:
        return 6;
    case OP_NEG:
        return 7;
    case OP_TABLE:
        return 8;
    default:
        return 0;
    }
}

bool IsOperator(int type)
{
    return (type >= OP_LAND && type <= OP_GT) || type == OP_TABLE;
}

// The type a word names, or OP_BAD.
int TypeOfWord(const char* word)
{
    for (int type = 1; type < kNumExpressionOps; type++) {
        if (!Zk_stricmp(word, kExpressionOpNames[type]))
            return type;
    }
    return OP_BAD;
}

// The array has one slot more than HasRoom admits, so the final ")" fits even when the list is
// full.
struct InfixList {
    expOperation_t entries[kMaxInfixEntries + 1];
    int count = 0;

    [[nodiscard]] bool HasRoom(int more) const { return count + more <= kMaxInfixEntries; }
    void Add(int type, float value = 0.0f) { entries[count++] = { type, value }; }
};

// false when the expression holds too many tokens.
bool ReadInfix(const char** text, InfixList& infix)
{
    ExpressionTokens tokens(text);
    // Pairs with the ")" added after the loop, which makes the conversion flush all remaining
    // operators without a separate step.
    infix.Add(OP_LPAREN);
    while (true) {
        const char* token = tokens.Next();
        // The comma is consumed, so repeated calls can read a comma-separated row of expressions.
        if (!token[0] || !std::strcmp(token, ","))
            break;
        const auto first = static_cast<unsigned char>(token[0]);
        const bool isNumber = std::isdigit(first) || (first == '.' && std::isdigit(static_cast<unsigned char>(token[1])));
        // Tables are looked up before the operation names, so a table that shares a name with an
        // operand takes its place.
        const shaderTable_t* table = isNumber ? nullptr : R_FindShaderTableByName(token);
        const int type = isNumber ? OP_NUM : table ? OP_TABLE : TypeOfWord(token);
        // Brackets are stored with a parenthesis beside them and so need two entries.
        const int room = (type == OP_LBRACKET || type == OP_RBRACKET) ? 2 : 1;
        if (type != OP_BAD && !infix.HasRoom(room)) {
            Logger().Warn("too many arithmetic expression operations in shader '%s'", ShaderName());
            // Drops whatever is left on the line, including expressions after a comma, so that
            // parsing resumes on the next line.
            COM_SkipRestOfLine(text);
            return false;
        }
        if (isNumber) {
            infix.Add(OP_NUM, static_cast<float>(std::atof(token)));
        } else if (table) {
            // Stores the table's number as the operation's value; the evaluator uses it to fetch
            // the table.
            infix.Add(OP_TABLE, table->index);
        } else if (type == OP_BAD) {
            // An unknown word is left out and reading goes on, so "time + foo 1" is read as time +
            // 1.
            Logger().Warn("unknown token '%s' for arithmetic expression in shader '%s'", token, ShaderName());
        } else if (type == OP_LBRACKET) {
            // The parentheses inside the brackets group the index: t[x + 1] ends up as x 1 + t,
            // with the lookup applied to the finished sum.
            infix.Add(OP_LBRACKET);
            infix.Add(OP_LPAREN);
        } else if (type == OP_RBRACKET) {
            infix.Add(OP_RPAREN);
            infix.Add(OP_RBRACKET);
        } else {
            infix.Add(type);
        }
    }
    infix.Add(OP_RPAREN);

    // A "-" after anything that does not end an operand is a unary minus. A table lookup's
    // closing "]" ends one, so that "t[x] - 1" subtracts.
    for (int i = 1; i < infix.count; i++) {
        // Entry 0 is the implicit "(", so a left neighbour exists for each entry and a leading "-"
        // counts as unary. In 2 * -3 the neighbour is the "*", which makes the minus unary too.
        const int left = infix.entries[i - 1].type;
        if (infix.entries[i].type == OP_SUB && left != OP_RPAREN && left != OP_RBRACKET && !IsExpressionOperand(left)
            && left != OP_TABLE)
            infix.entries[i].type = OP_NEG;
    }
    return true;
}

// Operands go straight to the output, while operators wait on the stack until one that binds no
// tighter, or a closing parenthesis, releases them. For 1 + 2 * 3, the "*" is stacked above the
// "+", and the final ")" releases both, giving 1 2 3 * +.
bool ConvertToPostfix(const InfixList& infix, shaderExpression_t& out)
{
    // Bounded like the output: the infix list never holds more entries.
    expOperation_t stack[kMaxInfixEntries + 1];
    int depth = 0;
    uint64_t count = 0;
    const auto invalid = [] {
        Logger().Warn("invalid infix expression in shader '%s'", ShaderName());
        return false;
    };
    for (int i = 0; i < infix.count; i++) {
        const expOperation_t& entry = infix.entries[i];
        if (IsExpressionOperand(entry.type)) {
            out.ops[count++] = entry;
        } else if (entry.type == OP_LPAREN) {
            stack[depth++] = entry;
        } else if (IsOperator(entry.type)) {
            // The stack is empty when a surplus ")" has already closed the implicit "(", as in "1
            // ) + 2".
            if (depth == 0)
                return invalid();
            const int precedence = Precedence(entry.type);
            // Equal precedence also releases the waiting operator, so operators group from the
            // left: 8 - 3 - 2 becomes 8 3 - 2 -, which is 3.
            while (stack[depth - 1].type != OP_LPAREN && Precedence(stack[depth - 1].type) >= precedence) {
                if (depth == 1)
                    return invalid();
                out.ops[count++] = stack[--depth];
            }
            stack[depth++] = entry;
        } else if (entry.type == OP_RPAREN) {
            while (true) {
                // Running out of entries before finding a "(" means there are more closing
                // parentheses than opening ones.
                if (depth == 0)
                    return invalid();
                const expOperation_t top = stack[--depth];
                if (top.type == OP_LPAREN)
                    break;
                out.ops[count++] = top;
            }
        }
    }
    // Set only on success; ParseExpression discards the partly filled output otherwise.
    out.numOps = count;
    return true;
}

} // namespace

// The target is cleared first and filled only by a complete parse, so after a failure the
// evaluator falls back to its caller's default.
void ParseExpression(const char** text, shaderExpression_t* expression)
{
    *expression = shaderExpression_t {};
    InfixList infix;
    if (!ReadInfix(text, infix))
        return;
    shaderExpression_t parsed;
    if (ConvertToPostfix(infix, parsed))
        *expression = parsed;
}

// Reads a shape name and four numbers from the current line, such as "sin 0.5 0.5 0 1". If the
// line ends early, it warns and leaves the fields not yet read as they were, so the caller should
// have initialised them.
void ParseWaveForm(const char** text, shaderWave_t* wave)
{
    static constexpr const char* kShapes[] = { "sin", "square", "triangle", "sawtooth", "inversesawtooth", "noise" };
    const auto missing = [] { Logger().Warn("missing waveform parm in shader '%s'", ShaderName()); };
    const char* token = COM_ParseExt(text, false);
    if (!token[0]) {
        missing();
        return;
    }
    // Shapes are numbered from 1 in the order of the list, which leaves 0 to mean that no name
    // matched.
    wave->shape = 0;
    for (int i = 0; i < 6; i++) {
        if (!Zk_stricmp(token, kShapes[i]))
            wave->shape = i + 1;
    }
    if (!wave->shape) {
        Logger().Warn("invalid genfunc name '%s' in shader '%s'", token, ShaderName());
        // An unknown name falls back to sin, and the four numbers are still read so that they do
        // not stay behind as stray tokens.
        wave->shape = 1;
    }
    // The order of this list is the order of the numbers in the script.
    for (float* field : { &wave->base, &wave->amplitude, &wave->phase, &wave->frequency }) {
        token = COM_ParseExt(text, false);
        if (!token[0]) {
            missing();
            return;
        }
        *field = static_cast<float>(std::atof(token));
    }
}
