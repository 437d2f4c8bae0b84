#pragma once

struct shaderExpression_t;

// What the evaluator and the stage computations read besides the back end's current entity and
// the view's time (backEnd.refdef.timeSeconds): the shader named in warnings and the colour of the
// light being drawn.
struct ExpressionInputs {
    const char* shaderName = "";
    // The light's colour (red, green, blue), set by the light passes around their batches and
    // null while no light is drawn.
    const float* lightColor = nullptr;
};
[[nodiscard]] ExpressionInputs& Tess_ExpressionInputs();

// The value of one operand of an expression; value points at the operation's own value.
[[nodiscard]] float Tess_GetExpressionOperand(int opcode, const float* value);

// The expression's value, or defaultValue when it is absent or malformed.
[[nodiscard]] float Tess_EvalExpression(const shaderExpression_t& expression, float defaultValue);
