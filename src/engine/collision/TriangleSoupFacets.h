#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

struct cSurfaceCollide_t;

// One facet for each triangle (three indexes into vertices) that has a plane. Every index must
// lie in 0..vertexCount-1, which the caller checks. Fewer than 3 vertices or 3 indexes, and a
// limit of the facets exceeded, drop (Sys::Drop). The record lives in the collision model's
// memory (CM_Alloc).
[[nodiscard]] const cSurfaceCollide_t* CM_GenerateTriangleSoupCollide(
    int vertexCount, const vec3_t* vertices, int indexCount, const int32_t* indexes);
