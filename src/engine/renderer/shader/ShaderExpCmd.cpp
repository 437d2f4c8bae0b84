/*
 * Joins the command's arguments back into one text, parses it as a shader expression, evaluates
 * that once and logs the outcome.
 */
#include "engine/renderer/shader/ShaderExpCmd.h"

#include <string>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/ExpressionParse.h"
#include "engine/renderer/shader/ShaderExpression.h"
#include "engine/renderer/shader/detail/WorkShader.h"

void R_ShaderExpCmd()
{
    std::string text;
    for (int i = 1; i < Cmd_Argc(); i++) {
        if (i > 1)
            text += ' ';
        text += Cmd_Argv(i);
    }
    shaderExpression_t expression;
    const char* cursor = text.c_str();
    ParseExpression(&cursor, &expression);
    Log::Notice("%i total ops", static_cast<int>(expression.numOps));

    // The inputs record is shared state: its shader name is replaced by the work record's for this
    // one evaluation and then put back.
    ExpressionInputs& inputs = Tess_ExpressionInputs();
    const char* drawnShader = inputs.shaderName;
    inputs.shaderName = R_WorkShader().shader.name;
    const float result = Tess_EvalExpression(expression, 0.0f);
    inputs.shaderName = drawnShader;
    Log::Notice("%f result", result);
}
