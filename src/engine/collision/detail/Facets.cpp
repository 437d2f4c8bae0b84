/*
 * Turns facets, given as plane numbers plus corner points, into the finished list that is copied
 * into a surface's collide record. BeginSurface empties the shared plane table and facet list.
 * Each AddFacetFromPoints call then works out the border sides, discards the facet if validation
 * fails, and otherwise adds bevels and stores it. StoreSurfaceCollide copies the result out, so it
 * must run before the next BeginSurface. Validation and bevelling both rebuild the facet's polygon
 * by clipping a huge square on its surface plane with each border in turn.
 */
#include "engine/collision/detail/Facets.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/collision/CMAlloc.h"
#include "engine/collision/detail/FacetPlanes.h"
#include "engine/collision/detail/VectorOps.h"
#include "engine/collision/detail/Winding.h"
#include "engine/collision/detail/CmLogger.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector.h"

namespace Collision::detail {

namespace {

constexpr float kPlaneSideEpsilon = 0.1f;
constexpr float kNormalEpsilon = 0.0001f;
constexpr float kMapBounds = 131072;

// The list lives for the whole run and is emptied by BeginSurface, so facets from one surface stay
// in it until the next one starts.
std::vector<cFacet_t>& FacetList()
{
    static std::vector<cFacet_t> facets;
    return facets;
}

FacetObserver& Observer()
{
    static FacetObserver observer;
    return observer;
}

// The border k of the facet as a plane whose front is the facet's side.
void InwardPlane(const cFacet_t& facet, int k, vec4_t plane)
{
    // Normal and dist are negated together, which keeps the plane in place and only turns it
    // round. A stored (1, 0, 0) with dist 64 and inward 0 becomes (-1, 0, 0) with dist -64, whose
    // front is x < 64.
    const cFacetPlane_t& stored = FacetPlane(facet.borderPlanes[k]);
    float sign = facet.borderInward[k] ? 1.0f : -1.0f;
    for (int i = 0; i < 4; i++)
        plane[i] = sign * stored.plane[i];
}

// ClipWinding dereferences w, so callers must stop clipping once it has become none.
void ClipByBorder(Winding& w, const cFacet_t& facet, int k)
{
    vec4_t plane;
    InwardPlane(facet, k, plane);
    ClipWinding(w, plane, plane[3]);
}

// A match in either direction counts. For a surface (0, 0, 1) at dist 10, both vertical axial
// bevels are found to exist already, since the downward one is its reverse.
bool EqualsSurfaceOrBorder(const cFacet_t& facet, const vec4_t plane)
{
    bool flipped;
    if (PlaneEqual(FacetPlane(facet.surfacePlane), plane, flipped))
        return true;
    for (int k = 0; k < facet.numBorders; k++) {
        if (PlaneEqual(FacetPlane(facet.borderPlanes[k]), plane, flipped))
            return true;
    }
    return false;
}

bool HasRoomForBevel(const cFacet_t& facet)
{
    // Bevels may take the very last slot, in which case CM_AddFacetBevels finds no place for the
    // surface plane and drops.
    if (facet.numBorders < kMaxFacetBorders)
        return true;
    Log::DefaultLogger().Warn("too many bevels");
    return false;
}

void AddBorder(cFacet_t& facet, const vec4_t plane)
{
    // Bevel planes come in facing away from the facet. If the table holds the reverse, that stored
    // plane faces the facet, so flipped is exactly the inward flag.
    bool flipped;
    facet.borderPlanes[facet.numBorders] = CM_FindPlane(plane, flipped);
    facet.borderInward[facet.numBorders] = flipped;
    facet.numBorders++;
}

void AddAxialBevels(cFacet_t& facet, const vec3_t mins, const vec3_t maxs)
{
    for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
            vec4_t plane = {0, 0, 0, 0};
            plane[axis] = static_cast<float>(dir);
            // The dist is measured along the normal, hence the sign change: mins of -16 gives the
            // plane (-1, 0, 0) with dist 16, which has every x above -16 behind it.
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            if (EqualsSurfaceOrBorder(facet, plane) || !HasRoomForBevel(facet))
                continue;
            AddBorder(facet, plane);
        }
    }
}

// Snaps a unit direction within 0.0001 of an axis onto it; true when it is axial then.
bool SnapToAxis(vec3_t direction)
{
    for (int axis = 0; axis < 3; axis++) {
        for (float unit : {1.0f, -1.0f}) {
            // Only the one component is compared, and the others are then zeroed: (0.99995, 0.01,
            // 0) becomes (1, 0, 0).
            if (std::fabs(direction[axis] - unit) < kNormalEpsilon) {
                direction[0] = direction[1] = direction[2] = 0;
                direction[axis] = unit;
                return true;
            }
        }
    }
    return false;
}

bool AnyPointInFront(const winding_t& w, const vec4_t plane)
{
    for (int i = 0; i < w.numpoints; i++) {
        if (Dot(w.p[i], plane) - plane[3] > kPlaneSideEpsilon)
            return true;
    }
    return false;
}

// The planes along the winding's edges that stand at right angles to an axis and have the
// whole winding behind them: without them a box could slip past the facet's edge.
void AddEdgeBevels(cFacet_t& facet, const winding_t& w)
{
    for (int j = 0; j < w.numpoints; j++) {
        const float* start = w.p[j];
        const float* end = w.p[(j + 1) % w.numpoints];
        vec3_t direction = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        if (VectorNormalize(direction) < 0.5f)
            continue;
        // Crossing an axial edge with an axis gives zero or another axial normal, and
        // AddAxialBevels has already dealt with the sides of the box.
        if (SnapToAxis(direction))
            continue;
        for (int axis = 0; axis < 3; axis++) {
            for (int dir = -1; dir <= 1; dir += 2) {
                vec3_t axisVector = {0, 0, 0};
                axisVector[axis] = static_cast<float>(dir);
                vec4_t plane;
                // Both signs of the axis are tried because the winding's side is not known yet.
                // Direction (0.6, 0.8, 0) with +z gives (0.8, -0.6, 0) and with -z its reverse;
                // the test for points in front rejects the one facing the winding.
                Cross(direction, axisVector, plane);
                // The length of this cross product is the sine of the angle between edge and axis,
                // so axes within 30 degrees of the edge are skipped.
                if (VectorNormalize(plane) < 0.5f)
                    continue;
                plane[3] = Dot(plane, start);
                // The room check comes last so that its warning appears only for a bevel that is
                // really wanted.
                if (AnyPointInFront(w, plane) || EqualsSurfaceOrBorder(facet, plane) || !HasRoomForBevel(facet))
                    continue;
                AddBorder(facet, plane);
                int added = facet.numBorders - 1;
                for (int k = 0; k < added; k++) {
                    if (facet.borderPlanes[k] == facet.borderPlanes[added])
                        Log::DefaultLogger().Warn("bevel plane already used");
                }
                // Clipping replaces the winding it is given, and w is still needed for the
                // remaining edges, so the trial cut uses a copy.
                Winding cut = CopyWinding(w);
                ClipByBorder(cut, facet, added);
                // Nothing is left when no corner lies more than 0.1 inside the new border.
                // Lowering the count takes the border back, but its plane stays in the table.
                if (!cut) {
                    cmLogger.Debug("CM_AddFacetBevels... invalid bevel");
                    facet.numBorders--;
                }
            }
        }
    }
}

} // namespace

void CM_SetBorderInward(cFacet_t& facet, std::span<const FacetPoint> points)
{
    for (int k = 0; k < facet.numBorders; k++) {
        if (facet.borderPlanes[k] == -1)
            continue;
        const cFacetPlane_t& plane = FacetPlane(facet.borderPlanes[k]);
        int front = 0;
        int back = 0;
        for (const FacetPoint& point : points) {
            float d = Dot(plane.plane, point.data()) - plane.plane[3];
            if (d > kPlaneSideEpsilon)
                front++;
            else if (d < -kPlaneSideEpsilon)
                back++;
        }
        // Corners within 0.1 count for neither side, so the two corners on a border's own edge do
        // not disturb the result: distances 0, 0 and 32 give inward 1.
        if (front && !back) {
            facet.borderInward[k] = 1;
        } else if (back && !front) {
            facet.borderInward[k] = 0;
        } else if (!front && !back) {
            // A border through every corner bounds nothing.
            facet.borderPlanes[k] = -1;
        } else {
            Log::DefaultLogger().Warn("CM_SetBorderInward: mixed plane sides");
            facet.borderInward[k] = 0;
        }
    }
}

bool CM_ValidateFacet(const cFacet_t& facet)
{
    if (facet.surfacePlane == -1)
        return false;
    const cFacetPlane_t& surface = FacetPlane(facet.surfacePlane);
    Winding w = BaseWindingForPlane(surface.plane, surface.plane[3]);
    for (int k = 0; k < facet.numBorders && w; k++) {
        if (facet.borderPlanes[k] == -1)
            return false;
        ClipByBorder(w, facet, k);
    }
    if (!w)
        return false;
    vec3_t mins, maxs;
    WindingBounds(*w, mins, maxs);
    // Written so that bounds that are not numbers fail.
    for (int axis = 0; axis < 3; axis++) {
        if (!(maxs[axis] - mins[axis] <= kMapBounds))
            return false; // a border is missing
        // Catches a winding wholly past the bounds, such as one from 140000 to 140100, whose width
        // of 100 passes the test above.
        if (!(mins[axis] < kMapBounds) || !(maxs[axis] > -kMapBounds))
            return false;
    }
    return true;
}

// Needs a facet that passed CM_ValidateFacet, because borders of -1 are not checked for here.
void CM_AddFacetBevels(cFacet_t& facet)
{
    const cFacetPlane_t& surface = FacetPlane(facet.surfacePlane);
    Winding w = BaseWindingForPlane(surface.plane, surface.plane[3]);
    for (int k = 0; k < facet.numBorders && w; k++) {
        // The corners all lie on the surface plane, so clipping by it would find none in front and
        // throw the winding away.
        if (facet.borderPlanes[k] != facet.surfacePlane)
            ClipByBorder(w, facet, k);
    }
    if (!w)
        return;
    vec3_t mins, maxs;
    WindingBounds(*w, mins, maxs);
    AddAxialBevels(facet, mins, maxs);
    AddEdgeBevels(facet, *w);
    w.reset();
    // The surface plane takes the last place.
    if (facet.numBorders >= kMaxFacetBorders)
        Sys::Drop("too many bevels");
    // Once this border is in, CM_ValidateFacet would reject the facet, as clipping by its own
    // plane leaves nothing. Validation therefore has to come first, and bevels are added once.
    facet.borderPlanes[facet.numBorders] = facet.surfacePlane;
    facet.borderInward[facet.numBorders] = 1;
    facet.numBorders++;
}

void BeginSurface()
{
    ClearFacetPlanes();
    FacetList().clear();
}

void AddFacetFromPoints(cFacet_t facet, std::span<const FacetPoint> points)
{
    // The order matters: validation clips by the inward flags set here and rejects any border this
    // step turned into -1.
    CM_SetBorderInward(facet, points);
    if (!CM_ValidateFacet(facet))
        return;
    CM_AddFacetBevels(facet);
    std::vector<cFacet_t>& facets = FacetList();
    if (facets.size() >= kMaxFacets)
        Sys::Drop("MAX_FACETS");
    facets.push_back(facet);
    // The observer sees the facet with its bevels and surface border already added; rejected
    // facets are not reported.
    if (Observer())
        Observer()(facet, FacetPlanes(), points);
}

const cSurfaceCollide_t* StoreSurfaceCollide(const vec3_t mins, const vec3_t maxs)
{
    // The whole table is copied, in order, because facets refer to planes by number. It can
    // include planes that belong only to rejected facets or withdrawn bevels.
    std::span<const cFacetPlane_t> planes = FacetPlanes();
    const std::vector<cFacet_t>& facets = FacetList();
    auto* collide = CM_AllocArray<cSurfaceCollide_t>(1);
    auto* storedPlanes = CM_AllocArray<cFacetPlane_t>(planes.size());
    auto* storedFacets = CM_AllocArray<cFacet_t>(facets.size());
    std::copy(planes.begin(), planes.end(), storedPlanes);
    std::copy(facets.begin(), facets.end(), storedFacets);
    collide->numPlanes = static_cast<int32_t>(planes.size());
    collide->planes = storedPlanes;
    collide->numFacets = static_cast<int32_t>(facets.size());
    collide->facets = storedFacets;
    for (int axis = 0; axis < 3; axis++) {
        collide->bounds[0][axis] = mins[axis] - 1;
        collide->bounds[1][axis] = maxs[axis] + 1;
    }
    return collide;
}

void SetFacetObserver(FacetObserver observer)
{
    // Replaces any earlier observer, and the new one stays set across surfaces, since BeginSurface
    // leaves it alone.
    Observer() = std::move(observer);
}

} // namespace Collision::detail
