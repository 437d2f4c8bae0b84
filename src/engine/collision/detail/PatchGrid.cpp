#include "engine/collision/detail/PatchGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/errors/Errors.h"

namespace Collision::detail {

namespace {

constexpr float kPointEpsilon = 0.1f;
// Squared distance between a segment's curve midpoint and its chord's midpoint at which the
// segment is cut in two: 16 units.
constexpr float kSubdivideDistanceSquared = 16 * 16;

bool PointsAgree(const FacetPoint& a, const FacetPoint& b)
{
    for (int axis = 0; axis < 3; axis++) {
        if (!(std::fabs(a[axis] - b[axis]) <= kPointEpsilon))
            return false;
    }
    return true;
}

// Whether the quadratic curve through a, with b its approximating control point, to c strays
// too far from the chord a-c.
bool NeedsSubdivision(const FacetPoint& a, const FacetPoint& b, const FacetPoint& c)
{
    float distanceSquared = 0;
    for (int axis = 0; axis < 3; axis++) {
        float curveMid = ((a[axis] + b[axis]) * 0.5f + (b[axis] + c[axis]) * 0.5f) * 0.5f;
        float chordMid = (a[axis] + c[axis]) * 0.5f;
        float delta = curveMid - chordMid;
        distanceSquared += delta * delta;
    }
    return distanceSquared >= kSubdivideDistanceSquared;
}

void SetWrapWidth(cGrid_t& grid)
{
    grid.wrapWidth = true;
    for (int j = 0; j < grid.height; j++) {
        if (!PointsAgree(grid.At(0, j), grid.At(grid.width - 1, j))) {
            grid.wrapWidth = false;
            return;
        }
    }
}

bool ColumnNeedsSubdivision(const cGrid_t& grid, int i)
{
    for (int j = 0; j < grid.height; j++) {
        if (NeedsSubdivision(grid.At(i, j), grid.At(i + 1, j), grid.At(i + 2, j)))
            return true;
    }
    return false;
}

void RemoveColumn(cGrid_t& grid, int column)
{
    for (int j = 0; j < grid.height; j++) {
        for (int k = column + 1; k < grid.width; k++)
            grid.At(k - 1, j) = grid.At(k, j);
    }
    grid.width--;
}

// Columns i, i + 1 and i + 2 of every row are a curve segment: i and i + 2 on the curve,
// i + 1 its approximating control point.
void SubdivideColumns(cGrid_t& grid)
{
    for (int i = 0; i < grid.width - 2;) {
        if (!ColumnNeedsSubdivision(grid, i)) {
            // The chords are close enough: the control point goes, the next segment starts at
            // the far end of this one.
            RemoveColumn(grid, i + 1);
            i++;
            continue;
        }
        if (grid.width + 2 > kMaxGridSize)
            Sys::Drop("CM_GeneratePatchFacets: subdivided grid is > MAX_GRID_SIZE");
        for (int j = 0; j < grid.height; j++) {
            FacetPoint previous = grid.At(i, j);
            FacetPoint middle = grid.At(i + 1, j);
            FacetPoint next = grid.At(i + 2, j);
            for (int k = grid.width - 1; k > i + 1; k--)
                grid.At(k + 2, j) = grid.At(k, j);
            FacetPoint& first = grid.At(i + 1, j);
            FacetPoint& split = grid.At(i + 2, j);
            FacetPoint& second = grid.At(i + 3, j);
            for (int axis = 0; axis < 3; axis++) {
                first[axis] = (previous[axis] + middle[axis]) * 0.5f;
                second[axis] = (middle[axis] + next[axis]) * 0.5f;
                split[axis] = (first[axis] + second[axis]) * 0.5f;
            }
        }
        // The first half is tested again: it may need cutting further.
        grid.width += 2;
    }
}

bool ColumnsAgree(const cGrid_t& grid, int a, int b)
{
    for (int j = 0; j < grid.height; j++) {
        if (!PointsAgree(grid.At(a, j), grid.At(b, j)))
            return false;
    }
    return true;
}

void RemoveDegenerateColumns(cGrid_t& grid)
{
    for (int i = 0; i < grid.width - 1;) {
        if (ColumnsAgree(grid, i, i + 1))
            RemoveColumn(grid, i + 1);
        else
            i++;
    }
}

void Transpose(cGrid_t& grid)
{
    int size = std::max(grid.width, grid.height);
    for (int i = 0; i < size; i++) {
        for (int j = i + 1; j < size; j++)
            std::swap(grid.At(i, j), grid.At(j, i));
    }
    std::swap(grid.width, grid.height);
    std::swap(grid.wrapWidth, grid.wrapHeight);
}

void ProcessColumns(cGrid_t& grid)
{
    SetWrapWidth(grid);
    SubdivideColumns(grid);
    RemoveDegenerateColumns(grid);
}

} // namespace

void CM_SubdivideGrid(cGrid_t& grid, int width, int height, const vec3_t* points)
{
    assert(width >= 3 && width <= kMaxGridSize && height >= 3 && height <= kMaxGridSize);
    grid.width = width;
    grid.height = height;
    grid.wrapWidth = false;
    grid.wrapHeight = false;
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++) {
            const float* point = points[j * width + i];
            grid.At(i, j) = {point[0], point[1], point[2]};
        }
    }
    ProcessColumns(grid);
    Transpose(grid);
    ProcessColumns(grid);
}

} // namespace Collision::detail
