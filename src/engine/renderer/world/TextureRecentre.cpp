#include "engine/renderer/world/TextureRecentre.h"

#include <cmath>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/world/WorldVertex.h"

namespace {

// One record per vertex: the representative of its piece and, at the representative, the
// piece's range of s and t.
struct Piece {
    int parent;
    float low[2];
    float high[2];
};

int Find(Piece* pieces, int i)
{
    while (pieces[i].parent != i) {
        pieces[i].parent = pieces[pieces[i].parent].parent;
        i = pieces[i].parent;
    }
    return i;
}

void Join(Piece* pieces, int a, int b)
{
    a = Find(pieces, a);
    b = Find(pieces, b);
    if (a == b)
        return;
    Piece& kept = pieces[a];
    for (int axis = 0; axis < 2; ++axis) {
        kept.low[axis] = std::fmin(kept.low[axis], pieces[b].low[axis]);
        kept.high[axis] = std::fmax(kept.high[axis], pieces[b].high[axis]);
    }
    pieces[b].parent = a;
}

} // namespace

float R_TextureRecentreOffset(float low, float high, float bias)
{
    const float offset = std::nearbyint((low + high - bias) * 0.5f);
    return std::isfinite(offset) ? offset : 0.0f;
}

void R_RecentreSurfaceTextureCoordinates(std::span<worldVertex_t> verts, std::span<const srfTriangle_t> triangles)
{
    if (verts.empty())
        return;
    const int count = static_cast<int>(verts.size());
    auto* pieces = static_cast<Piece*>(Hunk_AllocateTempMemory(static_cast<int>(sizeof(Piece)) * count));
    for (int i = 0; i < count; ++i)
        pieces[i] = {i, {verts[i].st[0], verts[i].st[1]}, {verts[i].st[0], verts[i].st[1]}};
    for (const srfTriangle_t& triangle : triangles) {
        Join(pieces, triangle.indexes[0], triangle.indexes[1]);
        Join(pieces, triangle.indexes[0], triangle.indexes[2]);
    }
    for (int i = 0; i < count; ++i) {
        const Piece& piece = pieces[Find(pieces, i)];
        for (int axis = 0; axis < 2; ++axis)
            verts[i].st[axis] -= R_TextureRecentreOffset(piece.low[axis], piece.high[axis], 1.0f);
    }
    Hunk_FreeTempMemory(pieces);
}
