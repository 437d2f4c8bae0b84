#pragma once

struct shaderExpression_t;

// What the evaluator reads of the draw in progress. Until views are drawn there is no
// entity or light and the time stays 0.
struct ExpressionInputs {
    const char* shaderName = "";
    float time = 0.0f;
};
[[nodiscard]] ExpressionInputs& Tess_ExpressionInputs();

// The value of one operand of an expression; value points at the operation's own value.
[[nodiscard]] float Tess_GetExpressionOperand(int opcode, const float* value);

// The expression's value, or defaultValue when it is absent or malformed.
[[nodiscard]] float Tess_EvalExpression(const shaderExpression_t& expression, float defaultValue);
