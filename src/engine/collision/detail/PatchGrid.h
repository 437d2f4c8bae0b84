#pragma once

#include <cassert>

#include "engine/collision/detail/Facets.h"
#include "engine/core/math/MathTypes.h"

// The grid of points on a patch's curved surface that its facets are built from.
namespace Collision::detail {

inline constexpr int kMaxGridSize = 129;

struct cGrid_t {
    int width;
    int height;
    // The first and last column (row) meet: the surface closes around.
    bool wrapWidth;
    bool wrapHeight;
    FacetPoint points[kMaxGridSize][kMaxGridSize]; // [column][row]

    FacetPoint& At(int i, int j)
    {
        assert(i >= 0 && i < kMaxGridSize && j >= 0 && j < kMaxGridSize);
        return points[i][j];
    }
    [[nodiscard]] const FacetPoint& At(int i, int j) const
    {
        assert(i >= 0 && i < kMaxGridSize && j >= 0 && j < kMaxGridSize);
        return points[i][j];
    }
};

// The grid of the patch's width × height control points (sizes already checked: odd, within
// 3..kMaxGridSize), subdivided in both directions until every curve segment lies within 16
// units of its chord, without the approximating control points and with repeated columns and
// rows removed. The grid ends transposed: its columns are the patch's rows. A subdivision that
// would grow the grid beyond kMaxGridSize points drops ("CM_GeneratePatchFacets: subdivided
// grid is > MAX_GRID_SIZE").
void CM_SubdivideGrid(cGrid_t& grid, int width, int height, const vec3_t* points);

} // namespace Collision::detail
