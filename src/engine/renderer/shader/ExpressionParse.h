#pragma once

struct shaderExpression_t;
struct shaderWave_t;

// Reads the infix expression on the rest of the line (up to a "," or the line's end) into
// postfix operations; on any fault the expression is left with no operations. Messages
// name the work shader.
void ParseExpression(const char** text, shaderExpression_t* expression);

// Reads a shape name and base, amplitude, phase and frequency from the current line; what
// was read before a missing value stays set.
void ParseWaveForm(const char** text, shaderWave_t* wave);
