#pragma once

#include <cstdint>

// A stage value given as a small postfix expression; the parser fills it, the back end
// evaluates it per draw.
inline constexpr int kMaxExpressionOps = 32;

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
