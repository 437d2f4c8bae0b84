#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/ExpressionParse.h"
#include "engine/renderer/shader/FunctionTables.h"
#include "engine/renderer/shader/ShaderExpression.h"

// Expressions come from downloaded scripts and the console: parsing must stay inside the
// text and its operation list, and evaluation inside the stack and the tables.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(8);
        const float ramp[] = { 0.0f, 0.5f, 1.0f };
        shaderTable_t table;
        Zk_strncpyz(table.name, "ramp", sizeof(table.name));
        R_KeepShaderTable(table, ramp, 3);
        Zk_strncpyz(table.name, "steps", sizeof(table.name));
        table.clamp = 1;
        table.snap = 1;
        R_KeepShaderTable(table, ramp, 3);
        return true;
    }();
    (void)started;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* cursor = text.c_str();
    while (cursor && *cursor) {
        shaderExpression_t expression;
        const char* before = cursor;
        ParseExpression(&cursor, &expression);
        (void)Tess_EvalExpression(expression, 0.0f);
        if (cursor == before)
            break;
    }
    return 0;
}
