#pragma once

struct shaderExpression_t;
struct trRefEntity_t;

// What the evaluator and the stage computations read of the draw in progress: the shader
// named in warnings, the view's time in seconds, the entity drawn and the light drawn.
struct ExpressionInputs {
    const char* shaderName = "";
    float time = 0.0f;
    const trRefEntity_t* entity = nullptr;
    // The light's colour (red, green, blue), null while no light is drawn.
    const float* lightColor = nullptr;
};
[[nodiscard]] ExpressionInputs& Tess_ExpressionInputs();

// The value of one operand of an expression; value points at the operation's own value.
[[nodiscard]] float Tess_GetExpressionOperand(int opcode, const float* value);

// The expression's value, or defaultValue when it is absent or malformed.
[[nodiscard]] float Tess_EvalExpression(const shaderExpression_t& expression, float defaultValue);
