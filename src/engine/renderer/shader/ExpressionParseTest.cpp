/*
 * Checks expression parsing, waveform parsing, evaluation and the shaderexp command against short
 * texts with known results. The fixture names the work shader, which the warnings quote, and keeps
 * two small function tables for the expressions to look up. Ops turns a parsed expression back
 * into postfix text, so a case can state its operations as one string, while CapturedLog collects
 * the messages given during a call. The evaluation cases pass -9 as the default, a value no parsed
 * text there expects, so falling back to it would show.
 */
#include "engine/renderer/shader/ExpressionParse.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/string/CString.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/shader/ShaderExpCmd.h"
#include "engine/renderer/shader/ShaderExpression.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"

namespace {

using Renderer::Test::ImageTableFixture;
using Renderer::Test::Occurrences;
using testing::HasSubstr;

// The order in which the two tables are kept matters: the expected texts print list numbers, with
// barsramp as table0 and sound as table1.
class ExpressionParseTest : public ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        Zk_strncpyz(R_WorkShader().shader.name, "test/exp", sizeof(R_WorkShader().shader.name));
        const float ramp[] = { 0.0f, 1.0f };
        shaderTable_t table;
        Zk_strncpyz(table.name, "barsramp", sizeof(table.name));
        R_KeepShaderTable(table, ramp, 2);
        Zk_strncpyz(table.name, "sound", sizeof(table.name));
        // barsramp has already been copied to the hunk, so reusing the record makes only sound
        // snap to whole places.
        table.snap = 1;
        R_KeepShaderTable(table, ramp, 2);
    }
};

// Numbers print through %g, so 2.0 gives "2", and other operations print their name. A table
// operation holds its list number in value, which is appended to tell the tables apart: number 1
// gives "table1".
std::string Ops(const shaderExpression_t& expression)
{
    std::string text;
    for (uint64_t i = 0; i < expression.numOps; i++) {
        const expOperation_t& op = expression.ops[i];
        text += i ? " " : "";
        if (op.type == OP_NUM) {
            char number[32];
            std::snprintf(number, sizeof(number), "%g", op.value);
            text += number;
        } else {
            text += kExpressionOpNames[op.type];
            if (op.type == OP_TABLE)
                text += std::to_string(static_cast<int>(op.value));
        }
    }
    return text;
}

// Blanks go between the copies only, so Repeat("+ 1", 2) gives "+ 1 + 1" and a count of 0 gives an
// empty text. Callers add the blanks they need at either end.
std::string Repeat(const std::string& token, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += (i ? " " : "") + token;
    return text;
}

// A missing closing parenthesis is accepted, but one too many leaves no operations. Unknown words
// are dropped without failing the parse: "foo + bar" keeps its lone + and warns twice.
TEST_F(ExpressionParseTest, TextsBecomePostfixOperations)
{
    struct Case {
        std::string text;
        std::string ops;
        std::string warning;
        int warnings;
        std::string rest;
    };
    // 16 ones and 15 plus signs make 31 operations, which still parse. The case that appends
    // another "+ 1" reaches 33 tokens and must end with none, yet its cursor still moves on to the
    // next line.
    const std::string thirtyOne = "1" + Repeat("+ 1", 15);  // 31 tokens
    const Case cases[] = {
        { "time * 2 + 1", "time 2 * 1 +", "", 0, "" },
        { "-time", "time neg", "", 0, "" },
        { "1 - -2", "1 2 neg -", "", 0, "" },
        { "( 1 + 2", "1 2 +", "", 0, "" },
        { "( 1 + 2 ) )", "", "invalid infix expression in shader 'test/exp'", 1, "" },
        { "foo + bar", "+", "unknown token '", 2, "" },
        { "sound", "table1", "", 0, "" },
        { "parm0 * 2, next words\nline", "parm0 2 *", "", 0, " next words\nline" },
        { thirtyOne, "1 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 +", "", 0, "" },
        { thirtyOne + " + 1\nnext", "", "too many arithmetic expression operations in shader 'test/exp'", 1, "next" },
        { "barsramp[" + Repeat("1 +", 13) + " 1 ]", "", "too many arithmetic expression operations", 1, "" },
        { "1 + 2 * 3 > 6 && 1 || 0", "1 2 3 * + 6 > 1 && 0 ||", "", 0, "" },
        { "barsramp[ time ] - 1", "time table0 1 -", "", 0, "" },
        { "c % 2 // note\nnext", "0 2 %", "", 0, "next" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        shaderExpression_t expression;
        const char* cursor = c.text.c_str();
        const std::string log = CapturedLog([&] { ParseExpression(&cursor, &expression); });
        EXPECT_EQ(Ops(expression), c.ops);
        // The count also catches warnings in cases that expect none, where the text comparison
        // below is skipped.
        EXPECT_EQ(Occurrences(log, "Warn:"), c.warnings) << log;
        if (!c.warning.empty()) {
            EXPECT_THAT(log, HasSubstr(c.warning));
        }
        // The parser may leave a null cursor at the end of the text, and a std::string must not be
        // built from null.
        EXPECT_EQ(std::string(cursor ? cursor : ""), c.rest);
    }
}

// The cases above look only for the start of this warning; here both words must appear, each in
// its own complete message.
TEST_F(ExpressionParseTest, UnknownWordsAreNamedInTheirWarnings)
{
    shaderExpression_t expression;
    const char* cursor = "foo + bar";
    const std::string log = CapturedLog([&] { ParseExpression(&cursor, &expression); });
    EXPECT_THAT(log, HasSubstr("Warn: unknown token 'foo' for arithmetic expression in shader 'test/exp'\n"));
    EXPECT_THAT(log, HasSubstr("Warn: unknown token 'bar' for arithmetic expression in shader 'test/exp'\n"));
}

TEST_F(ExpressionParseTest, Waveforms)
{
    const char* names[] = { "sin", "square", "triangle", "sawtooth", "inversesawtooth", "noise" };
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(names[i]);
        const std::string text = std::string(names[i]) + " 1 2 3 4";
        const char* cursor = text.c_str();
        shaderWave_t wave;
        EXPECT_EQ(CapturedLog([&] { ParseWaveForm(&cursor, &wave); }), "");
        // Shapes are numbered from 1 in the order of the names above, so sin is 1 and noise is 6.
        EXPECT_EQ(wave.shape, i + 1);
        EXPECT_EQ(wave.frequency, 4.0f);
    }
    shaderWave_t wave;
    const char* cursor = "wobble 1 2 3 4";
    EXPECT_THAT(CapturedLog([&] { ParseWaveForm(&cursor, &wave); }),
        HasSubstr("Warn: invalid genfunc name 'wobble' in shader 'test/exp'\n"));
    // An unknown shape name falls back to 1, the number of sin.
    EXPECT_EQ(wave.shape, 1);

    // A fresh wave keeps values of the previous parse from passing for results of this one.
    wave = {};
    // The line ends after the amplitude. Phase must stay 0 instead of taking the 3 from the next
    // line.
    cursor = "square 0.5 2\n3 4";
    EXPECT_THAT(CapturedLog([&] { ParseWaveForm(&cursor, &wave); }),
        HasSubstr("Warn: missing waveform parm in shader 'test/exp'\n"));
    EXPECT_EQ(wave.shape, 2);
    EXPECT_EQ(wave.base, 0.5f);
    EXPECT_EQ(wave.amplitude, 2.0f);
    EXPECT_EQ(wave.phase, 0.0f);
}

// The command takes its expression from Cmd::legacyArgs, where the first entry is the command's
// own name.
TEST_F(ExpressionParseTest, ShaderExpPrintsTheCountAndTheValue)
{
    struct Case {
        std::vector<std::string> args;
        const char* log;
    };
    // The split arguments act as one expression: ( 2 * 3 ) - 1 becomes 2 3 * 1 -, five operations
    // with the result 5. The lone + still counts as one operation, but evaluating it warns and
    // prints 0.
    const Case cases[] = {
        { { "shaderexp", "(", "2", "*", "3", ")", "-", "1" }, "5 total ops\n5.000000 result\n" },
        { { "shaderexp", "barsramp[0.5]" }, "2 total ops\n1.000000 result\n" },
        { { "shaderexp", "+" },
            "1 total ops\n^3Warn: shader test/exp has numOps < 2 for binary operator +\n0.000000 result\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        Cmd::legacyArgs = c.args;
        const std::string log = CapturedLog([] { R_ShaderExpCmd(); });
        EXPECT_THAT(log, HasSubstr(c.log));
    }
    // The arguments are global and would otherwise carry over into later tests.
    Cmd::legacyArgs.clear();
}

TEST_F(ExpressionParseTest, EvaluationFollowsTheOperators)
{
    struct Case {
        const char* text;
        float value;
    };
    // A zero divisor leaves the left operand, hence 7 and 5. Table places are the fraction times
    // the length of 2: 0.25 gives 0.5, halfway between 0 and 1, and 1.25 gives 2.5, which wraps to
    // the same place. For sound, 0.75 gives 1.5, which snaps down to place 1 and its value 1.
    const Case cases[] = {
        { "7 % 3", 1.0f }, { "7 % 0", 7.0f }, { "5 / 0", 5.0f }, { "2 >= 2 && 1 < 0 || 3 == 3", 1.0f },
        { "barsramp[0.25]", 0.5f }, { "barsramp[1.25]", 0.5f }, { "sound[0.75]", 1.0f }, { "parm0 + parm4", 1.0f },
        { "barsramp[time] - 1", -1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        shaderExpression_t expression;
        const char* cursor = c.text;
        ParseExpression(&cursor, &expression);
        EXPECT_FLOAT_EQ(Tess_EvalExpression(expression, -9.0f), c.value);
    }
    // A table number past the list, as a malformed record could hold, gives the default.
    shaderExpression_t outside;
    outside.ops[0] = { OP_NUM, 0.5f };
    // 5000 lies beyond kMaxShaderTables, 1024, so no table can ever have this number.
    outside.ops[1] = { OP_TABLE, 5000.0f };
    outside.numOps = 2;
    EXPECT_EQ(Tess_EvalExpression(outside, -9.0f), -9.0f);
    EXPECT_EQ(Tess_EvalExpression(shaderExpression_t {}, -9.0f), -9.0f);
}

} // namespace
