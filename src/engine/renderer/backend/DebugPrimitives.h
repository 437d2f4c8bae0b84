#pragma once

#include <cstdint>

// Immediate points, lines, triangles or quads drawn through the tessellator's arrays with the
// generic program, alpha-blended over the depth test without depth writes. The caller owns the
// GL context. Mode 0 points, 1 lines, 2 triangles, 3 quads; any other mode keeps the previous
// primitive (points before any). size is the point size or line width.
void RB_DebugPrimitivesBegin(uint8_t mode, float size);
// Flushes by itself when the primitive's capacity is reached and goes on with the same mode
// and size. st may be null: the vertex then keeps the texture coordinates it had.
void RB_DebugPrimitivesAddVertex(const float xyz[3], const uint8_t color[4], const float* st);
// Draws what was added; line width and point size go back to 1.
void RB_DebugPrimitivesEnd();

// The vertices a batch holds before it flushes: 9999 points or triangles, 9998 lines, 9996
// quads. For the tests and the benchmark.
[[nodiscard]] int RB_DebugPrimitivesCapacity();
