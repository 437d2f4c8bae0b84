#pragma once

#include <span>

#include "engine/collision/SurfaceCollide.h"
#include "engine/core/math/MathTypes.h"

// The plane table shared by the facets of the surface being built. Planes are hashed by the
// integer part of |dist| so that the many coplanar triangles of a surface find one another;
// a look-up searches the plane's bucket and its two neighbours. Main thread only.
namespace Collision::detail {

inline constexpr int kMaxFacetPlanes = 20000;

// Empties the table before a surface is built.
void ClearFacetPlanes();

// The plane through the three points (normal (p3 - p1) × (p2 - p1)): a stored plane that does
// not face against it and lies within 0.1 of all three points, else a new one. -1 for
// collinear points. A full table drops ("CM_FindPlane: SHADER_MAX_TRIANGLES").
[[nodiscard]] int CM_FindPlaneFromPoints(const vec3_t p1, const vec3_t p2, const vec3_t p3);
// The stored plane equal to the plane or to its reverse (flipped set), else a new one.
[[nodiscard]] int CM_FindPlane(const vec4_t plane, bool& flipped);
// The plane through the edge p1-p2 that contains the direction; -1 for a degenerate edge.
[[nodiscard]] int CM_EdgePlane(const vec3_t direction, const vec3_t p1, const vec3_t p2);

// Equal within 0.0001 in every normal component and 0.02 in dist, or so to the reverse
// (flipped set).
[[nodiscard]] bool PlaneEqual(const cFacetPlane_t& stored, const vec4_t plane, bool& flipped);

// planeNumber must be a number the table returned.
[[nodiscard]] const cFacetPlane_t& FacetPlane(int planeNumber);
[[nodiscard]] std::span<const cFacetPlane_t> FacetPlanes();

} // namespace Collision::detail
