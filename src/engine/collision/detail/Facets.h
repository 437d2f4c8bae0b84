#pragma once

#include <array>
#include <functional>
#include <span>

#include "engine/collision/SurfaceCollide.h"
#include "engine/core/math/MathTypes.h"

// Facets of the surface being built, on the planes of FacetPlanes.h: their borders' sides,
// their validation, their bevels, and the list that becomes the surface's collide record.
// Main thread only.
namespace Collision::detail {

inline constexpr int kMaxFacets = 20000;

using FacetPoint = std::array<float, 3>;

// Sets each border's inward flag from the side of the border the points (the corners of the
// facet) lie on. A border that all of them lie on becomes -1; points on both sides give the
// warning "CM_SetBorderInward: mixed plane sides" and inward 0.
void CM_SetBorderInward(cFacet_t& facet, std::span<const FacetPoint> points);

// A facet is valid when it has a surface plane and its borders enclose a part of that plane
// (every border -1 excluded) lying inside ±131072 and no wider than 131072 on any axis.
[[nodiscard]] bool CM_ValidateFacet(const cFacet_t& facet);

// Adds the axial and edge bevels of a valid facet, then its surface plane as the last border.
// More borders than fit drop ("too many bevels").
void CM_AddFacetBevels(cFacet_t& facet);

// Empties the plane table and the facet list before a surface is built.
void BeginSurface();

// Gives the facet its borders' sides, and when it is valid its bevels, and adds it to the list;
// the points are its corners. A full list drops ("MAX_FACETS").
void AddFacetFromPoints(cFacet_t facet, std::span<const FacetPoint> points);

// The collide record of the planes and facets built, in the collision model's memory, with
// the bounds widened by 1.
[[nodiscard]] const cSurfaceCollide_t* StoreSurfaceCollide(const vec3_t mins, const vec3_t maxs);

// Called with every facet added to the list, the planes so far and the facet's corners; for
// checks of the facets against the points they were built from. Null: none.
using FacetObserver
    = std::function<void(const cFacet_t& facet, std::span<const cFacetPlane_t> planes, std::span<const FacetPoint> points)>;
void SetFacetObserver(FacetObserver observer);

} // namespace Collision::detail
