/*
 * Builds short postfix expressions as opcode and value pairs and checks how they evaluate. One
 * test queues them with AddExpression for a single comparison with the fixture's reference, and
 * also checks a named subset against values worked out by hand; the other checks the warnings for
 * missing operands. Table operands refer to tables by number, so the tables are added before any
 * expression that reads them.
 */
#include "engine/renderer/shader/ExpressionEval.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/shader/ShaderExpression.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/StageCaseFixture.h"

namespace {

using namespace Renderer::Test;

class StageExpressions : public StageCaseFixture {
protected:
    // A shader table known to both sides, numbered in order.
    void AddTable(bool clamp, bool snap, const std::vector<float>& values)
    {
        shaderTable_t table;
        // The count is read before the table is kept, so it is the new table's own number: with
        // none kept yet, the name is table0.
        std::snprintf(table.name, sizeof(table.name), "table%d", R_NumShaderTables());
        table.clamp = clamp;
        table.snap = snap;
        R_KeepShaderTable(table, values.data(), static_cast<int>(values.size()));
        Words words;
        // The reference gets the two flags, the count and then the values: 1, 0, 4, 1, 2, 3, 4 for
        // the first table below.
        words << "table" << (clamp ? 1 : 0) << (snap ? 1 : 0) << static_cast<double>(values.size());
        for (float value : values)
            words << value;
        tableLines += words.Text() + "\n";
    }
};

TEST_F(StageExpressions, ExpressionsMatchTheReferenceAndTheirNamedCases)
{
    AddTable(true, false, {1, 2, 3, 4});
    AddTable(false, false, {1, 2, 3, 4});
    AddTable(false, true, {1, 2, 3, 4});
    // Every operand, and the opcodes past them, alone.
    for (const Draw& draw : kContexts)
        for (int opcode = OP_NUM; opcode <= kNumExpressionOps + 1; ++opcode)
            AddExpression(draw, -9.0f, Expression({{opcode, 0.75f}}));
    // Every operator between 7 and 2, and with 0 on the right.
    for (int opcode = OP_LAND; opcode <= OP_RBRACKET; ++opcode) {
        // The minus takes one operand, so it has a case of its own below.
        if (opcode == OP_NEG)
            continue;
        for (float right : {2.0f, 0.0f})
            AddExpression({}, -9.0f, Expression({{OP_NUM, 7}, {OP_NUM, right}, {opcode, 0}}));
    }
    AddExpression({}, -9.0f, Expression({{OP_NUM, -7.5f}, {OP_NUM, 2.5f}, {OP_MOD, 0}}));
    AddExpression({}, -9.0f, Expression({{OP_NUM, 3}, {OP_NEG, 0}}));
    struct Named {
        const char* name;
        shaderExpression_t expression;
        float value;
    };
    // The default of -9 is no entry of a table, so getting it back shows that evaluation gave up.
    // With four entries, 0.9 falls at 3.6: wrapping blends entry 3 with entry 0, 4 + 0.6 * (1 - 4)
    // = 2.2, while snapping takes entry 3, which is 4. At 1.0 the position is 4, which clamps to
    // the last entry or wraps to the first.
    const Named named[] = {
        {"8 / 0", Expression({{OP_NUM, 8}, {OP_NUM, 0}, {OP_DIV, 0}}), 8.0f},
        {"3 4 + 5 gives the bottom entry", Expression({{OP_NUM, 3}, {OP_NUM, 4}, {OP_ADD, 0}, {OP_NUM, 5}}), 7.0f},
        {"clamped table at 1.0", Expression({{OP_NUM, 1}, {OP_TABLE, 0}}), 4.0f},
        {"wrapped table at 1.0", Expression({{OP_NUM, 1}, {OP_TABLE, 1}}), 1.0f},
        {"wrapped table interpolates", Expression({{OP_NUM, 0.9f}, {OP_TABLE, 1}}), 2.2f},
        {"snapped table", Expression({{OP_NUM, 0.9f}, {OP_TABLE, 2}}), 4.0f},
        {"wrapped table below 0", Expression({{OP_NUM, -0.3f}, {OP_TABLE, 1}}), 1.6f},
        {"clamped table below 0", Expression({{OP_NUM, -0.3f}, {OP_TABLE, 0}}), 1.0f},
        {"table past the list", Expression({{OP_NUM, 0.5f}, {OP_TABLE, 3}}), -9.0f},
        {"table number past int", Expression({{OP_NUM, 0.5f}, {OP_TABLE, 4294967296.0f}}), -9.0f},
        {"bad ends the walk", Expression({{OP_NUM, 3}, {OP_BAD, 0}, {OP_NUM, 4}}), -9.0f},
        {"empty", Expression({}), -9.0f},
        {"lone operator", Expression({{OP_ADD, 0}}), -9.0f},
        {"lone minus", Expression({{OP_NEG, 0}}), -9.0f},
        {"lone table", Expression({{OP_TABLE, 0}}), -9.0f},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.name);
        AddExpression({}, -9.0f, n.expression);
        Use({});
        EXPECT_FLOAT_EQ(Tess_EvalExpression(n.expression, -9.0f), n.value);
    }
    // Runs once, after the last expression has been added.
    ExpectReference(2e-6);
}

TEST_F(StageExpressions, MalformedExpressionsWarnWithTheShaderName)
{
    struct Row {
        shaderExpression_t expression;
        const char* warning;
    };
    const Row rows[] = {
        {Expression({{OP_NUM, 1}, {OP_SUB, 0}}), "Warn: shader 50%s has numOps < 2 for binary operator -\n"},
        {Expression({{OP_NEG, 0}}), "Warn: shader 50%s has numOps < 1 for unary - operator\n"},
        {Expression({{OP_TABLE, 0}}), "Warn: shader 50%s has numOps < 1 for table operator\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warning);
        // A name that would be a format, were it taken for one.
        Tess_ExpressionInputs().shaderName = "50%s";
        // The capture must exist before the evaluation, or the warning would be missed.
        CaptureTarget capture;
        EXPECT_EQ(Tess_EvalExpression(row.expression, 0.5f), 0.5f);
        EXPECT_EQ(Occurrences(capture.Text(), row.warning), 1) << capture.Text();
    }
}

} // namespace
