/*
 * Keeps the facets' planes in one static table, so that nearly equal planes share a number. A
 * look-up hashes the distance, searches that bucket and its two neighbours, and returns the first
 * match or adds the plane. CM_FindPlaneFromPoints matches by points and facing, CM_FindPlane by
 * coefficients and also in reverse. Numbers hold until ClearFacetPlanes empties the table.
 */
#include "engine/collision/detail/FacetPlanes.h"

#include <array>
#include <cassert>
#include <cmath>
#include <vector>

#include "engine/collision/detail/VectorOps.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/math/Plane.h"

namespace Collision::detail {

namespace {

constexpr int kHashBuckets = 8192;
constexpr float kNormalEpsilon = 0.0001f;
constexpr float kDistEpsilon = 0.02f;
constexpr float kPointEpsilon = 0.1f;

struct PlaneTable {
    std::vector<cFacetPlane_t> planes;
    std::vector<int32_t> next; // the next plane of the same bucket, -1 at its end
    std::array<int32_t, kHashBuckets> heads;
};

PlaneTable& Table()
{
    static PlaneTable table = [] {
        PlaneTable empty;
        // Room for the whole table up front: references to planes stay valid while more are
        // added.
        empty.planes.reserve(kMaxFacetPlanes);
        empty.next.reserve(kMaxFacetPlanes);
        empty.heads.fill(-1);
        return empty;
    }();
    return table;
}

// Distances come from map points, so they may be huge or not numbers at all; those share
// bucket 0 instead of meeting an undefined float-to-integer conversion.
int Bucket(float dist)
{
    // Dropping the sign puts a plane and its reverse in the same bucket, which lets CM_FindPlane
    // find either.
    double magnitude = std::fabs(static_cast<double>(dist));
    if (!std::isfinite(magnitude))
        return 0;
    // Buckets are one unit wide and wrap around: 8195.5 falls in bucket 3.
    return static_cast<int>(std::fmod(magnitude, kHashBuckets));
}

// The buckets a look-up of dist searches, in order.
std::array<int, 3> NearBuckets(float dist)
{
    int bucket = Bucket(dist);
    // Distances 99.99 and 100.01 match but fall in buckets 99 and 100, hence the neighbours. The
    // sums wrap, so bucket 0 is preceded by 8191.
    return {(bucket + kHashBuckets - 1) % kHashBuckets, bucket, (bucket + 1) % kHashBuckets};
}

int AddPlane(const vec4_t plane)
{
    PlaneTable& table = Table();
    // Also keeps the vectors within their reserved room, on which references to planes depend.
    if (table.planes.size() >= kMaxFacetPlanes)
        Sys::Drop("CM_FindPlane: SHADER_MAX_TRIANGLES");
    cplane_t signs {};
    Copy(plane, signs.normal);
    SetPlaneSignbits(&signs);
    cFacetPlane_t stored {};
    for (int i = 0; i < 4; i++)
        stored.plane[i] = plane[i];
    stored.signbits = signs.signbits;
    int number = static_cast<int>(table.planes.size());
    int bucket = Bucket(plane[3]);
    table.planes.push_back(stored);
    // planes and next grow together, so one number indexes both. The new plane goes to the front
    // of its bucket's chain.
    table.next.push_back(table.heads[bucket]);
    table.heads[bucket] = number;
    return number;
}

bool IsNear(const cFacetPlane_t& stored, const vec3_t point)
{
    // Written so that a distance that is not a number is not near.
    return std::fabs(Dot(stored.plane, point) - stored.plane[3]) <= kPointEpsilon;
}

bool Matches(const cFacetPlane_t& stored, const vec4_t plane)
{
    for (int i = 0; i < 3; i++) {
        // Negated so that a component that is not a number counts as different.
        if (!(std::fabs(stored.plane[i] - plane[i]) < kNormalEpsilon))
            return false;
    }
    return std::fabs(stored.plane[3] - plane[3]) < kDistEpsilon;
}

} // namespace

void ClearFacetPlanes()
{
    PlaneTable& table = Table();
    // Clearing a vector keeps its reserved room, but plane numbers and references handed out
    // before are no longer valid.
    table.planes.clear();
    table.next.clear();
    table.heads.fill(-1);
}

int CM_FindPlaneFromPoints(const vec3_t p1, const vec3_t p2, const vec3_t p3)
{
    vec4_t plane;
    // Points that span no plane give -1, and nothing is added.
    if (!PlaneFromPointsAlt(plane, p1, p2, p3))
        return -1;
    const PlaneTable& table = Table();
    for (int bucket : NearBuckets(plane[3])) {
        for (int number = table.heads[bucket]; number != -1; number = table.next[number]) {
            const cFacetPlane_t& stored = table.planes[number];
            // A plane facing the other way may hold the points too, but the caller gets no flipped
            // flag to tell it so.
            if (Dot(stored.plane, plane) < 0)
                continue;
            if (IsNear(stored, p1) && IsNear(stored, p2) && IsNear(stored, p3))
                return number;
        }
    }
    return AddPlane(plane);
}

int CM_FindPlane(const vec4_t plane, bool& flipped)
{
    const PlaneTable& table = Table();
    for (int bucket : NearBuckets(plane[3])) {
        for (int number = table.heads[bucket]; number != -1; number = table.next[number]) {
            if (PlaneEqual(table.planes[number], plane, flipped))
                return number;
        }
    }
    // PlaneEqual leaves flipped untouched when nothing matches, so it is set here.
    flipped = false;
    return AddPlane(plane);
}

int CM_EdgePlane(const vec3_t direction, const vec3_t p1, const vec3_t p2)
{
    vec3_t up;
    // The third point is p1 moved 4 times direction, so the plane holds the edge and stands along
    // direction. Swapping p1 and p2 turns it round.
    MultiplyAdd(p1, 4, direction, up);
    return CM_FindPlaneFromPoints(p1, p2, up);
}

bool PlaneEqual(const cFacetPlane_t& stored, const vec4_t plane, bool& flipped)
{
    if (Matches(stored, plane)) {
        flipped = false;
        return true;
    }
    // The same plane seen from behind: (0, 0, 1) at 16 equals (0, 0, -1) at -16.
    const vec4_t reverse = {-plane[0], -plane[1], -plane[2], -plane[3]};
    if (Matches(stored, reverse)) {
        flipped = true;
        return true;
    }
    return false;
}

const cFacetPlane_t& FacetPlane(int planeNumber)
{
    assert(planeNumber >= 0 && planeNumber < static_cast<int>(Table().planes.size()));
    return Table().planes[planeNumber];
}

std::span<const cFacetPlane_t> FacetPlanes()
{
    // The span covers the planes present now; those added later lie beyond its end.
    return Table().planes;
}

} // namespace Collision::detail
