#include "engine/collision/detail/Winding.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/collision/detail/VectorOps.h"
#include "engine/collision/detail/CmLogger.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Vector.h"

namespace Collision::detail {

namespace {

constexpr float kClipEpsilon = 0.1f;
constexpr float kBaseHalfSize = 65535;
// Windings beyond this many points are kept, with a note: they hint at a faulty surface.
constexpr int kUsualWindingPoints = 64;

WindingStatistics statistics;

enum class Side : uint8_t { Front, Back, On };

// Whether the normal's components other than axis are zero.
bool IsAxial(const vec3_t normal, int axis)
{
    return normal[(axis + 1) % 3] == 0 && normal[(axis + 2) % 3] == 0;
}

} // namespace

Winding AllocWinding(int count)
{
    assert(count >= 0);
    // The points follow the record in the same block; the record's size keeps them aligned.
    static_assert(sizeof(winding_t) % alignof(vec3_t) == 0);
    void* block = std::calloc(1, sizeof(winding_t) + static_cast<size_t>(count) * sizeof(vec3_t));
    if (!block)
        Sys::Error("Z_Calloc: Out of memory");
    auto* w = static_cast<winding_t*>(block);
    w->room = count;
    w->p = reinterpret_cast<vec3_t*>(w + 1);
    statistics.allocations++;
    statistics.totalPoints += count;
    statistics.active++;
    statistics.peak = std::max(statistics.peak, statistics.active);
    return Winding(w);
}

void FreeWinding(winding_t* w)
{
    if (!w)
        return;
    statistics.active--;
    std::free(w);
}

Winding CopyWinding(const winding_t& w)
{
    Winding copy = AllocWinding(w.numpoints);
    for (int i = 0; i < w.numpoints; i++)
        Copy(w.p[i], copy->p[i]);
    copy->numpoints = w.numpoints;
    return copy;
}

Winding BaseWindingForPlane(const vec3_t normal, float dist)
{
    int major = -1;
    float largest = -1;
    for (int axis = 0; axis < 3; axis++) {
        float magnitude = std::fabs(normal[axis]);
        if (magnitude > largest) {
            largest = magnitude;
            major = axis;
        }
    }
    if (major == -1)
        Sys::Drop("BaseWindingForPlane: no axis found");

    vec3_t up = {0, 0, 0};
    up[major == 2 ? 0 : 2] = 1;
    MultiplyAdd(up, -Dot(up, normal), normal, up);
    VectorNormalize(up);
    vec3_t right;
    Cross(up, normal, right);
    vec3_t origin = {normal[0] * dist, normal[1] * dist, normal[2] * dist};
    for (int axis = 0; axis < 3; axis++) {
        up[axis] *= kBaseHalfSize;
        right[axis] *= kBaseHalfSize;
    }

    Winding w = AllocWinding(4);
    for (int axis = 0; axis < 3; axis++) {
        w->p[0][axis] = origin[axis] - right[axis] + up[axis];
        w->p[1][axis] = origin[axis] + right[axis] + up[axis];
        w->p[2][axis] = origin[axis] + right[axis] - up[axis];
        w->p[3][axis] = origin[axis] - right[axis] - up[axis];
    }
    w->numpoints = 4;
    return w;
}

void ClipWinding(Winding& w, const vec3_t normal, float dist)
{
    const winding_t& in = *w;
    // Every winding made here was checked against the limit when it was made.
    assert(in.numpoints <= kMaxWindingPoints);
    std::array<float, kMaxWindingPoints + 1> dists;
    std::array<Side, kMaxWindingPoints + 1> sides;
    int front = 0;
    int back = 0;
    for (int i = 0; i < in.numpoints; i++) {
        dists[i] = Dot(in.p[i], normal) - dist;
        if (dists[i] > kClipEpsilon) {
            sides[i] = Side::Front;
            front++;
        } else if (dists[i] < -kClipEpsilon) {
            sides[i] = Side::Back;
            back++;
        } else {
            sides[i] = Side::On;
        }
    }
    if (!front) {
        w.reset();
        return;
    }
    if (!back)
        return;
    dists[in.numpoints] = dists[0];
    sides[in.numpoints] = sides[0];

    // A plane crosses a convex winding twice at most; the slack covers rounding.
    Winding out = AllocWinding(in.numpoints + 4);
    auto add = [&out](const vec3_t point) {
        if (out->numpoints >= out->room)
            Sys::Drop("ClipWinding: points exceeded estimate");
        Copy(point, out->p[out->numpoints++]);
    };
    for (int i = 0; i < in.numpoints; i++) {
        const float* p1 = in.p[i];
        if (sides[i] == Side::On) {
            add(p1);
            continue;
        }
        if (sides[i] == Side::Front)
            add(p1);
        if (sides[i + 1] == Side::On || sides[i + 1] == sides[i])
            continue;
        const float* p2 = in.p[(i + 1) % in.numpoints];
        float fraction = dists[i] / (dists[i] - dists[i + 1]);
        vec3_t mid;
        for (int axis = 0; axis < 3; axis++) {
            // Axial planes get their split points exactly on the plane. A unit component
            // alone does not make a plane axial: a normal that is nearly axial rounds to one
            // while its other components still tilt it, and far from the origin the tilt
            // moves the plane by whole units.
            if (normal[axis] == 1 && IsAxial(normal, axis))
                mid[axis] = dist;
            else if (normal[axis] == -1 && IsAxial(normal, axis))
                mid[axis] = -dist;
            else
                mid[axis] = p1[axis] + fraction * (p2[axis] - p1[axis]);
        }
        add(mid);
    }
    if (out->numpoints > kMaxWindingPoints)
        Sys::Drop("ClipWinding: MAX_POINTS_ON_WINDING, can't workaround more, %d > %d, maybe that's an issue on map "
                  "side?",
            out->numpoints, kMaxWindingPoints);
    if (out->numpoints > kUsualWindingPoints)
        cmLogger.Debug("ClipWinding: MAX_POINTS_ON_WINDING, %d > %d, please fix Vexmor#169, applying workaround just "
                       "for you",
            out->numpoints, kUsualWindingPoints);
    w = std::move(out);
}

void WindingBounds(const winding_t& w, vec3_t mins, vec3_t maxs)
{
    // From nothing rather than from ±65535: a start inside the box would hide a winding that
    // lies wholly beyond it, and the facet checks on the bounds could never fail.
    for (int axis = 0; axis < 3; axis++) {
        mins[axis] = std::numeric_limits<float>::infinity();
        maxs[axis] = -std::numeric_limits<float>::infinity();
    }
    // A coordinate that is not a number spoils the bounds instead of being passed over, so
    // that no check on them passes.
    for (int i = 0; i < w.numpoints; i++) {
        for (int axis = 0; axis < 3; axis++) {
            float value = w.p[i][axis];
            if (!(value >= mins[axis]))
                mins[axis] = value;
            if (!(value <= maxs[axis]))
                maxs[axis] = value;
        }
    }
}

const WindingStatistics& CM_WindingStatistics()
{
    return statistics;
}

} // namespace Collision::detail
