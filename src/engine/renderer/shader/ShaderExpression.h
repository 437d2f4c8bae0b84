#pragma once

#include <cstdint>

// A stage value given as a small postfix expression; the parser fills it, the back end
// evaluates it per draw.
inline constexpr int kMaxExpressionOps = 32;

// Operation types; the names of kExpressionOpNames are the expression syntax's tokens.
enum opcode_t : int {
    OP_BAD = 0,
    OP_LAND = 1,
    OP_LOR = 2,
    OP_GE = 3,
    OP_LE = 4,
    OP_LEQ = 5,
    OP_LNE = 6,
    OP_ADD = 7,
    OP_SUB = 8,
    OP_DIV = 9,
    OP_MOD = 10,
    OP_MUL = 11,
    OP_NEG = 12,
    OP_LT = 13,
    OP_GT = 14,
    OP_LPAREN = 15,
    OP_RPAREN = 16,
    OP_LBRACKET = 17,
    OP_RBRACKET = 18,
    OP_NUM = 19,
    OP_TIME = 20,
    OP_PARM0 = 21,
    OP_PARM4 = 25,
    OP_PARM11 = 32,
    OP_GLOBAL0 = 33,
    OP_GLOBAL7 = 40,
    OP_FRAGMENTSHADERS = 41,
    OP_FRAMEBUFFEROBJECTS = 42,
    OP_SOUND = 43,
    OP_DISTANCE = 44,
    OP_TABLE = 45,
};
inline constexpr int kNumExpressionOps = 46;

inline constexpr const char* kExpressionOpNames[kNumExpressionOps] = { "bad", "&&", "||", ">=", "<=", "==", "!=",
    "+", "-", "/", "%", "*", "neg", "<", ">", "(", ")", "[", "]", "c", "time", "parm0", "parm1", "parm2", "parm3",
    "parm4", "parm5", "parm6", "parm7", "parm8", "parm9", "parm10", "parm11", "global0", "global1", "global2",
    "global3", "global4", "global5", "global6", "global7", "fragmentShaders", "frameBufferObjects", "sound",
    "distance", "table" };

// Constants and inputs, which the evaluator pushes as they come.
[[nodiscard]] inline constexpr bool IsExpressionOperand(int type)
{
    return type >= OP_NUM && type <= OP_DISTANCE;
}

struct expOperation_t {
    int type = 0;
    float value = 0.0f;
};

struct shaderExpression_t {
    expOperation_t ops[kMaxExpressionOps];
    // 0: the expression is absent and its user takes its own default.
    uint64_t numOps = 0;
};

// A periodic function; shape 0 is none, 1 sin, 2 square, 3 triangle, 4 sawtooth,
// 5 inverse sawtooth, 6 noise.
struct shaderWave_t {
    int shape = 0;
    float base = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float frequency = 0.0f;
};
