/*
 * Shifts texture coordinates by whole numbers, with one shift per connected group of triangles and
 * axis, so a repeating texture looks the same. A union-find in temporary hunk memory gathers the
 * groups: vertices start alone, the corners of each triangle are joined, then vertices move by the
 * range kept at their group's representative.
 */
#include "engine/renderer/world/TextureRecentre.h"

#include <cmath>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/world/WorldVertex.h"

namespace {

// One record per vertex: the representative of its component and, at the representative, the
// component's range of s and t.
struct Component {
    int parent;
    float low[2];
    float high[2];
};

int Find(Component* components, int i)
{
    while (components[i].parent != i) {
        // Halves the path on the way up, which keeps later searches short.
        components[i].parent = components[components[i].parent].parent;
        i = components[i].parent;
    }
    return i;
}

void Join(Component* components, int a, int b)
{
    a = Find(components, a);
    b = Find(components, b);
    if (a == b)
        return;
    Component& kept = components[a];
    for (int axis = 0; axis < 2; ++axis) {
        kept.low[axis] = std::fmin(kept.low[axis], components[b].low[axis]);
        kept.high[axis] = std::fmax(kept.high[axis], components[b].high[axis]);
    }
    components[b].parent = a;
}

} // namespace

float R_TextureRecentreOffset(float low, float high, float bias)
{
    // A range of 10 to 12 with bias 1 gives 10.5, rounded to 10, so the coordinates become 0 to 2.
    const float offset = std::nearbyint((low + high - bias) * 0.5f);
    return std::isfinite(offset) ? offset : 0.0f;
}

void R_RecentreSurfaceTextureCoordinates(std::span<worldVertex_t> verts, std::span<const srfTriangle_t> triangles)
{
    if (verts.empty())
        return;
    const int count = static_cast<int>(verts.size());
    auto* components = static_cast<Component*>(Hunk_AllocateTempMemory(static_cast<int>(sizeof(Component)) * count));
    for (int i = 0; i < count; ++i)
        components[i] = {i, {verts[i].st[0], verts[i].st[1]}, {verts[i].st[0], verts[i].st[1]}};
    for (const srfTriangle_t& triangle : triangles) {
        Join(components, triangle.indexes[0], triangle.indexes[1]);
        Join(components, triangle.indexes[0], triangle.indexes[2]);
    }
    for (int i = 0; i < count; ++i) {
        const Component& component = components[Find(components, i)];
        for (int axis = 0; axis < 2; ++axis)
            verts[i].st[axis] -= R_TextureRecentreOffset(component.low[axis], component.high[axis], 1.0f);
    }
    Hunk_FreeTempMemory(components);
}
