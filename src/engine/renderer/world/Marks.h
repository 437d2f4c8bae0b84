#pragma once

struct markFragment_t;

// The fragments of world surface that a convex polygon covers when projected along projection
// (direction and length), clipped to the polygon's extruded volume: the points go to
// pointBuffer (three floats each, at most maxPoints points), one record per fragment to
// fragmentBuffer (at most maxFragments). Returns the number of fragments written; 0 without a
// world, for counts of 0 or below, and for a non-finite point or projection.
[[nodiscard]] int R_MarkFragments(int numPoints, const float (*points)[3], const float* projection, int maxPoints,
    float* pointBuffer, int maxFragments, markFragment_t* fragmentBuffer);
