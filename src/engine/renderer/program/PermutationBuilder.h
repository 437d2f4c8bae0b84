#pragma once

#include <cstdint>

class GLShader;

// What a program asks of whoever prepared it when a bind needs a permutation not built yet.
// The program only borrows its builder, which outlives every program it prepares.
class PermutationBuilder {
public:
    // Builds the permutation of the macro mask and deform index, or leaves it unbuilt when its
    // macros cannot go together; the program then reports it.
    virtual void BuildPermutation(GLShader& program, uint32_t mask, int deformIndex) = 0;

protected:
    ~PermutationBuilder() = default;
};
