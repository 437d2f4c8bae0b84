/*
 * Computes the value of a shader expression stored in postfix order, using a small stack of
 * operations. Operands go onto the stack unresolved and are turned into numbers by
 * Tess_GetExpressionOperand when an operator takes them; each result goes back as an OP_NUM.
 * Operands depend on the back end's current entity and view time and on the shared
 * ExpressionInputs, so these must be set before evaluating. A malformed expression yields the
 * caller's default.
 */
#include "engine/renderer/shader/ExpressionEval.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log/Log.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/shader/ShaderExpression.h"

namespace {

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

float Truth(bool value)
{
    return value ? 1.0f : 0.0f;
}

// Comparisons and logic give 1 or 0, so their results can be used in arithmetic. Both sides are
// already evaluated here, so && and || do not cut anything short.
float Binary(int type, float a, float b)
{
    switch (type) {
    case OP_LAND:
        return Truth(a != 0.0f && b != 0.0f);
    case OP_LOR:
        return Truth(a != 0.0f || b != 0.0f);
    case OP_GE:
        return Truth(a >= b);
    case OP_LE:
        return Truth(a <= b);
    case OP_LEQ:
        return Truth(a == b);
    case OP_LNE:
        return Truth(a != b);
    case OP_LT:
        return Truth(a < b);
    case OP_GT:
        return Truth(a > b);
    case OP_ADD:
        return a + b;
    case OP_SUB:
        return a - b;
    case OP_MUL:
        return a * b;
    case OP_DIV:
        // Division by 0 gives the dividend, which keeps infinities and NaN from this case out of
        // the stage values.
        return b == 0.0f ? a : a / b;
    case OP_MOD: {
        // As the remainder of the truncated integers, without their overflow; a remainder
        // by 0 leaves a as a division by 0 does.
        const float divisor = std::trunc(b);
        // 7.9 % 3.5 becomes 7 % 3, which is 1. A divisor between -1 and 1 truncates to 0 and
        // leaves a unchanged.
        return divisor == 0.0f ? a : std::fmod(std::trunc(a), divisor);
    }
    default:
        return 0.0f;
    }
}

// Index arithmetic on the table's scale, without the undefined conversion of values
// beyond int.
long long TruncatedIndex(double f)
{
    if (std::isnan(f))
        return 0;
    // The limit is far beyond a real index, yet small enough that adding 1 cannot overflow.
    return static_cast<long long>(std::clamp(f, -1.0e15, 1.0e15));
}

// x spans the whole table from 0 to 1. With four values, x = 0.375 gives f = 1.5, so the result
// lies halfway between values 1 and 2; a snap table gives value 1 as it stands.
float TableLookup(const shaderTable_t& table, float x)
{
    const long long size = table.valueCount;
    const double f = static_cast<double>(x) * static_cast<double>(size);
    long long i = TruncatedIndex(f);
    long long j = i + 1;
    if (table.clamp) {
        // Past the end both indexes become the last entry, so the blend below has no effect there.
        i = std::clamp(i, 0LL, size - 1);
        j = std::clamp(j, 0LL, size - 1);
    } else {
        // The remainder of a negative number is negative or 0 in C++, hence the added size: with
        // four values, -1 becomes 3. The neighbour of the last entry is the first, so the table
        // loops smoothly.
        i = ((i % size) + size) % size;
        j = ((j % size) + size) % size;
    }
    float result = table.values[i];
    // An infinite or NaN position has no usable fraction, so the entry is taken unblended.
    if (!table.snap && std::isfinite(f))
        result += static_cast<float>(f - std::floor(f)) * (table.values[j] - table.values[i]);
    return result;
}

} // namespace

ExpressionInputs& Tess_ExpressionInputs()
{
    static ExpressionInputs inputs;
    return inputs;
}

float Tess_GetExpressionOperand(int opcode, const float* value)
{
    const ExpressionInputs& inputs = Tess_ExpressionInputs();
    const refEntity_t* entity = backEnd.currentEntity ? &backEnd.currentEntity->e : nullptr;
    if (opcode == OP_NUM)
        return *value;
    if (opcode == OP_TIME)
        return backEnd.refdef.timeSeconds;
    // Relies on the opcodes for red, green, blue and alpha being consecutive. A light being drawn
    // takes the place of the entity's colour; with neither, the channel is 1.
    if (opcode >= OP_PARM0 && opcode < OP_PARM0 + 3) {
        const int channel = opcode - OP_PARM0;
        if (inputs.lightColor)
            return inputs.lightColor[channel];
        return entity ? static_cast<float>(entity->shaderRGBA[channel]) / 255.0f : 1.0f;
    }
    // The light's colour has three channels, so alpha is 1 while a light is drawn.
    if (opcode == OP_PARM0 + 3)
        return entity && !inputs.lightColor ? static_cast<float>(entity->shaderRGBA[3]) / 255.0f : 1.0f;
    if (opcode == OP_PARM4)
        return entity ? -entity->shaderTime : 0.0f;
    if (opcode > OP_PARM4 && opcode <= OP_FRAMEBUFFEROBJECTS)
        return 1.0f;
    if (opcode == OP_SOUND)
        return 0.5f;
    return 0.0f;
}

float Tess_EvalExpression(const shaderExpression_t& expression, float defaultValue)
{
    const char* shaderName = Tess_ExpressionInputs().shaderName;
    // Cannot overflow: an operation pushes at most one entry, and the count is capped at the
    // stack's size.
    expOperation_t stack[kMaxExpressionOps];
    int depth = 0;
    const uint64_t numOps = std::min<uint64_t>(expression.numOps, kMaxExpressionOps);
    if (numOps == 0)
        return defaultValue;
    // The expression 1 + 2 * 3 arrives as 1 2 3 * +. The multiplication replaces 2 and 3 with 6,
    // then the addition replaces 1 and 6 with 7.
    for (uint64_t n = 0; n < numOps; n++) {
        const expOperation_t& op = expression.ops[n];
        if (IsExpressionOperand(op.type)) {
            stack[depth++] = op;
            continue;
        }
        if (op.type == OP_NEG) {
            if (depth < 1) {
                Logger().Warn("shader %s has numOps < 1 for unary - operator", shaderName);
                return defaultValue;
            }
            expOperation_t& top = stack[depth - 1];
            top = { OP_NUM, -Tess_GetExpressionOperand(top.type, &top.value) };
            continue;
        }
        if (op.type == OP_TABLE) {
            if (depth < 1) {
                Logger().Warn("shader %s has numOps < 1 for table operator", shaderName);
                return defaultValue;
            }
            // Numbers past the list, however large, give the default.
            const long long number = TruncatedIndex(op.value);
            const shaderTable_t* table = number < R_NumShaderTables() ? R_ShaderTableAt(static_cast<int>(number)) : nullptr;
            if (!table)
                return defaultValue;
            expOperation_t& top = stack[depth - 1];
            // The top of the stack is the index expression's result; the looked-up value takes its
            // slot.
            top = { OP_NUM, TableLookup(*table, Tess_GetExpressionOperand(top.type, &top.value)) };
            continue;
        }
        // Also keeps an out-of-range type from indexing the name table in the warning below.
        if (op.type <= OP_BAD || op.type >= kNumExpressionOps || IsExpressionOperand(op.type))
            return defaultValue;
        if (depth < 2) {
            Logger().Warn("shader %s has numOps < 2 for binary operator %s", shaderName, kExpressionOpNames[op.type]);
            return defaultValue;
        }
        // The right operand was pushed last, so it comes off first; the order matters for -, /, %
        // and the comparisons.
        const expOperation_t right = stack[--depth];
        expOperation_t& left = stack[depth - 1];
        const float b = Tess_GetExpressionOperand(right.type, &right.value);
        const float a = Tess_GetExpressionOperand(left.type, &left.value);
        left = { OP_NUM, Binary(op.type, a, b) };
    }
    if (depth == 0)
        return defaultValue;
    // A lone operand such as the time was never resolved in the loop, so it is resolved here. If
    // several entries are left, the first one counts.
    return Tess_GetExpressionOperand(stack[0].type, &stack[0].value);
}
