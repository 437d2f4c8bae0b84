#pragma once

#include "engine/core/math/MathTypes.h"

// Plane and bounds helpers. A bare plane is a vec4_t (normal, distance).

// The plane through a, b and c with normal ((c − a) × (b − a)) normalised. False for collinear
// points: the normal is then zero and the distance is not written.
[[nodiscard]] bool PlaneFromPointsAlt(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);

// Where the line origin + t · dir meets the plane; dir should be a unit vector and the line must
// not be parallel to the plane.
void PlaneLineIntersection(const vec3_t origin, const vec3_t dir, const vec4_t plane, vec3_t out);

// The point common to three planes; false (out zero) when they share no single point.
[[nodiscard]] bool PlanesGetIntersectionPoint(const vec4_t p1, const vec4_t p2, const vec4_t p3, vec3_t out);

void SetPlaneSignbits(cplane_t* plane);

// 1 when the box lies in front of the plane, 2 behind, 3 across, 0 for a flat box in the plane.
[[nodiscard]] int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_t* plane);

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
// Grows (mins, maxs) to hold (mins2, maxs2).
void BoundsAdd(vec3_t mins, vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
// Touching boxes intersect.
[[nodiscard]] bool BoundsIntersect(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2, const vec3_t maxs2);
// The radius of the sphere about the origin that holds the box.
[[nodiscard]] float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
// The largest absolute coordinate of the box.
[[nodiscard]] float BoundsMaxExtent(const vec3_t mins, const vec3_t maxs);
