#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/math/MathTypes.h"

// Convex polygons on a plane, cut from a huge square by one plane after another: they decide
// whether a facet encloses anything and where its bevels go. Main thread only.
namespace Collision::detail {

// A winding holds at most this many points; clipping beyond it drops.
inline constexpr int kMaxWindingPoints = 256;

struct winding_t {
    int32_t numpoints;
    int32_t room; // points allocated
    vec3_t* p; // room points, in the same block as the record
};

void FreeWinding(winding_t* w);

struct WindingRelease {
    void operator()(winding_t* w) const { FreeWinding(w); }
};
// Owns a winding; null is "none".
using Winding = std::unique_ptr<winding_t, WindingRelease>;

// Zeroed room for count points, none used yet. Out of memory is fatal.
[[nodiscard]] Winding AllocWinding(int count);
[[nodiscard]] Winding CopyWinding(const winding_t& w);

// The square of half size 65535 about normal · dist, on the plane. A normal without a major
// axis (not a number) drops ("BaseWindingForPlane: no axis found").
[[nodiscard]] Winding BaseWindingForPlane(const vec3_t normal, float dist);

// Keeps the part of w in front of the plane (0.1 of slack); w becomes none when nothing of
// it lies in front.
void ClipWinding(Winding& w, const vec3_t normal, float dist);

// The smallest box holding the points; a coordinate that is not a number spoils it.
void WindingBounds(const winding_t& w, vec3_t mins, vec3_t maxs);

struct WindingStatistics {
    int64_t allocations;
    int64_t totalPoints;
    int32_t active;
    int32_t peak;
};
[[nodiscard]] const WindingStatistics& CM_WindingStatistics();

} // namespace Collision::detail
