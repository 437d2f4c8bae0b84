#include "engine/renderer/world/PatchStitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/WorldSurface.h"

namespace {

// Points of two grids closer than this on every axis are the same point of a shared edge.
constexpr float kMatchDistance = 0.1f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool PointsMatch(const vec3_t a, const vec3_t b)
{
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= kMatchDistance))
            return false;
    }
    return true;
}

gridSurface_t* GridOf(const worldSurface_t& surface)
{
    if (!surface.data || *surface.data != SurfaceType::Grid)
        return nullptr;
    // The kind is the payload's first member.
    return reinterpret_cast<gridSurface_t*>(surface.data);
}

bool SameLodSphere(const gridSurface_t& a, const gridSurface_t& b)
{
    return a.lodRadius == b.lodRadius && a.lodOrigin[0] == b.lodOrigin[0] && a.lodOrigin[1] == b.lodOrigin[1]
        && a.lodOrigin[2] == b.lodOrigin[2];
}

// Whether any point of one grid can match a point of the other: bounds hold every point
// that can match (a NaN coordinate matches nothing), so grids apart by more than the match
// distance share no edge.
bool MayTouch(const gridSurface_t& a, const gridSurface_t& b)
{
    for (int i = 0; i < 3; ++i) {
        if (!(a.bounds[0][i] - kMatchDistance <= b.bounds[1][i] && b.bounds[0][i] - kMatchDistance <= a.bounds[1][i]))
            return false;
    }
    return true;
}

// One border line of a grid: count vertices from start, stride apart. A row's points carry the
// width errors, a column's the height errors.
struct GridEdge {
    int start;
    int stride;
    int count;
    bool isRow;

    const float* Point(const gridSurface_t& grid, int k) const { return grid.verts[start + stride * k].xyz; }
    float* Errors(const gridSurface_t& grid) const { return isRow ? grid.widthLodError : grid.heightLodError; }
};

GridEdge RowEdge(const gridSurface_t& grid, int rowStart)
{
    return {rowStart, 1, grid.width, true};
}

GridEdge ColumnEdge(const gridSurface_t& grid, int column)
{
    return {column, grid.width, grid.height, false};
}

// First row, last row, first column, last column.
void BorderEdges(const gridSurface_t& grid, GridEdge edges[4])
{
    edges[0] = RowEdge(grid, 0);
    edges[1] = RowEdge(grid, (grid.height - 1) * grid.width);
    edges[2] = ColumnEdge(grid, 0);
    edges[3] = ColumnEdge(grid, grid.width - 1);
}

// Sorted by x, a point can only match those that follow it within the match distance in x.
// Points with a NaN coordinate match nothing and are left out.
bool EdgeHasMergedPoints(const gridSurface_t& grid, const GridEdge& edge)
{
    int interior[kMaxGridSize];
    int count = 0;
    for (int i = 1; i < edge.count - 1; ++i) {
        const float* p = edge.Point(grid, i);
        if (!std::isnan(p[0]) && !std::isnan(p[1]) && !std::isnan(p[2]))
            interior[count++] = i;
    }
    std::sort(interior, interior + count, [&](int a, int b) { return edge.Point(grid, a)[0] < edge.Point(grid, b)[0]; });
    for (int i = 0; i < count; ++i) {
        const float* p = edge.Point(grid, interior[i]);
        for (int j = i + 1; j < count; ++j) {
            const float* q = edge.Point(grid, interior[j]);
            if (!(q[0] - p[0] <= kMatchDistance))
                break;
            if (PointsMatch(p, q))
                return true;
        }
    }
    return false;
}

// The box of one border line of B, grown by the match distance: a point outside it matches
// none of the line's points, which spares most of the scans.
struct LineBox {
    vec3_t mins, maxs;

    bool Holds(const vec3_t p) const
    {
        for (int i = 0; i < 3; ++i) {
            if (!(p[i] >= mins[i] && p[i] <= maxs[i]))
                return false;
        }
        return true;
    }
};

LineBox BoxOf(const gridSurface_t& grid, const GridEdge& edge)
{
    // A NaN coordinate fails both comparisons, so such points (which match nothing) stay out.
    LineBox box = {{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
    for (int k = 0; k < edge.count; ++k) {
        const float* p = edge.Point(grid, k);
        for (int i = 0; i < 3; ++i) {
            if (p[i] < box.mins[i])
                box.mins[i] = p[i];
            if (p[i] > box.maxs[i])
                box.maxs[i] = p[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        box.mins[i] -= kMatchDistance;
        box.maxs[i] += kMatchDistance;
    }
    return box;
}

// B's border lines in search order (first row, last row, first column, last column) with
// their boxes; rows are left out when B is too wide for another column, columns when it is too
// high for another row.
struct Target {
    gridSurface_t* grid;
    GridEdge lines[4];
    LineBox boxes[4];
    bool searchable[4];

    explicit Target(gridSurface_t* b) : grid(b)
    {
        BorderEdges(*b, lines);
        const bool rows = b->width <= kMaxPatchSize && b->width >= 2;
        const bool columns = b->height <= kMaxPatchSize && b->height >= 2;
        for (int n = 0; n < 4; ++n) {
            searchable[n] = n < 2 ? rows : columns;
            if (searchable[n])
                boxes[n] = BoxOf(*b, lines[n]);
        }
    }
};

// Surface j's grid with a line inserted where two consecutive points of one of its border rows
// (then columns) match p0 and p2; the inserted line passes through p1 on that border.
gridSurface_t* InsertMatchingLine(const Target& target, const vec3_t p0, const vec3_t p1, const vec3_t p2, float error)
{
    gridSurface_t* b = target.grid;
    for (int n = 0; n < 4; ++n) {
        if (!target.searchable[n] || !target.boxes[n].Holds(p0) || !target.boxes[n].Holds(p2))
            continue;
        const GridEdge& line = target.lines[n];
        for (int l = 0; l + 1 < line.count; ++l) {
            if (!PointsMatch(line.Point(*b, l), p0) || !PointsMatch(line.Point(*b, l + 1), p2))
                continue;
            if (line.isRow)
                return R_GridInsertColumn(b, l + 1, line.start / b->width, p1, error);
            return R_GridInsertRow(b, l + 1, line.start, p1, error);
        }
    }
    return nullptr;
}

// Offers each triple of A's edge, walking forward or backward, to B.
gridSurface_t* StitchEdge(const gridSurface_t& a, const GridEdge& edge, bool forward, const Target& target)
{
    const float* errors = edge.Errors(a);
    if (forward) {
        for (int k = 0; k + 2 < edge.count; k += 2) {
            gridSurface_t* stitched = InsertMatchingLine(target, edge.Point(a, k), edge.Point(a, k + 1), edge.Point(a, k + 2), errors[k + 1]);
            if (stitched)
                return stitched;
        }
        return nullptr;
    }
    for (int k = edge.count - 1; k > 1; k -= 2) {
        gridSurface_t* stitched = InsertMatchingLine(target, edge.Point(a, k), edge.Point(a, k - 1), edge.Point(a, k - 2), errors[k - 1]);
        if (stitched)
            return stitched;
    }
    return nullptr;
}

// Inserts a column (isColumn) or a row at index; `at` picks the point along it that is
// replaced.
gridSurface_t* InsertLine(gridSurface_t* grid, bool isColumn, int index, int at, const vec3_t point, float lodError)
{
    const int oldWidth = grid->width;
    const int lines = (isColumn ? grid->width : grid->height) + 1;
    const int count = isColumn ? grid->height : grid->width;
    if (lines > kMaxGridSize || index < 1 || index >= lines - 1 || at < 0 || at >= count)
        return nullptr;

    PatchWorkArrays& work = R_PatchWorkArrays();
    auto source = [&](int line, int k) -> const worldVertex_t& {
        return isColumn ? grid->verts[k * oldWidth + line] : grid->verts[line * oldWidth + k];
    };
    auto target = [&](int line, int k) -> worldVertex_t& { return isColumn ? work.grid[k][line] : work.grid[line][k]; };
    const float* oldLineErrors = isColumn ? grid->widthLodError : grid->heightLodError;
    const float* oldCrossErrors = isColumn ? grid->heightLodError : grid->widthLodError;
    float* lineErrors = work.errorTable[isColumn ? 0 : 1];
    float* crossErrors = work.errorTable[isColumn ? 1 : 0];

    int oldLine = 0;
    for (int line = 0; line < lines; ++line) {
        if (line == index) {
            for (int k = 0; k < count; ++k) {
                worldVertex_t& vertex = target(line, k);
                R_LerpWorldVertex(source(index - 1, k), source(index, k), vertex);
                if (k == at)
                    std::memcpy(vertex.xyz, point, sizeof vertex.xyz);
            }
            lineErrors[line] = lodError;
            continue;
        }
        for (int k = 0; k < count; ++k)
            target(line, k) = source(oldLine, k);
        lineErrors[line] = oldLineErrors[oldLine];
        ++oldLine;
    }
    for (int k = 0; k < count; ++k)
        crossErrors[k] = oldCrossErrors[k];

    const int width = isColumn ? lines : count;
    const int height = isColumn ? count : lines;
    const int numTriangles = R_MakeGridTriangles(width, height);
    R_MakeGridNormals(width, height);

    vec3_t lodOrigin;
    std::memcpy(lodOrigin, grid->lodOrigin, sizeof lodOrigin);
    const float lodRadius = grid->lodRadius;
    R_FreeGridSurface(grid);
    gridSurface_t* inserted = R_CreateGridSurface(width, height, work.errorTable, numTriangles);
    std::memcpy(inserted->lodOrigin, lodOrigin, sizeof lodOrigin);
    inserted->lodRadius = lodRadius;
    return inserted;
}

int StitchLodGroups(std::span<worldSurface_t> surfaces)
{
    int stitches = 0;
    for (bool offered = true; offered;) {
        offered = false;
        for (size_t i = 0; i < surfaces.size(); ++i) {
            gridSurface_t* a = GridOf(surfaces[i]);
            if (!a || a->lodStitched)
                continue;
            a->lodStitched = 1;
            offered = true;
            for (size_t j = 0; j < surfaces.size(); ++j) {
                const gridSurface_t* b = GridOf(surfaces[j]);
                if (!b || !SameLodSphere(*GridOf(surfaces[i]), *b))
                    continue;
                while (R_StitchPatchPair(surfaces, static_cast<int>(i), static_cast<int>(j)))
                    ++stitches;
            }
        }
    }
    return stitches;
}

template <typename T>
T* HunkCopy(const T* source, int count)
{
    const int size = static_cast<int>(sizeof(T)) * count;
    T* copy = static_cast<T*>(Hunk_Alloc(size, 0));
    std::memcpy(copy, source, static_cast<std::size_t>(size));
    return copy;
}

void MoveGridsToHunk(std::span<worldSurface_t> surfaces)
{
    for (worldSurface_t& surface : surfaces) {
        gridSurface_t* grid = GridOf(surface);
        if (!grid)
            continue;
        gridSurface_t* copy = HunkCopy(grid, 1);
        copy->widthLodError = HunkCopy(grid->widthLodError, grid->width);
        copy->heightLodError = HunkCopy(grid->heightLodError, grid->height);
        copy->triangles = HunkCopy(grid->triangles, grid->numTriangles);
        copy->verts = HunkCopy(grid->verts, grid->numVerts);
        R_FreeGridSurface(grid);
        surface.data = &copy->surfaceType;
    }
}

} // namespace

gridSurface_t* R_GridInsertColumn(gridSurface_t* grid, int column, int row, const vec3_t point, float lodError)
{
    return InsertLine(grid, true, column, row, point, lodError);
}

gridSurface_t* R_GridInsertRow(gridSurface_t* grid, int row, int column, const vec3_t point, float lodError)
{
    return InsertLine(grid, false, row, column, point, lodError);
}

bool R_GridRowHasMergedPoints(const gridSurface_t& grid, int rowStart)
{
    return EdgeHasMergedPoints(grid, RowEdge(grid, rowStart));
}

bool R_GridColumnHasMergedPoints(const gridSurface_t& grid, int column)
{
    return EdgeHasMergedPoints(grid, ColumnEdge(grid, column));
}

int R_StitchPatchPair(std::span<worldSurface_t> surfaces, int i, int j)
{
    const gridSurface_t* a = GridOf(surfaces[i]);
    if (!MayTouch(*a, *GridOf(surfaces[j])))
        return 0;
    const Target target(GridOf(surfaces[j]));
    GridEdge edges[4];
    BorderEdges(*a, edges);
    // Rows forward, columns forward, rows backward, columns backward.
    for (int pass = 0; pass < 4; ++pass) {
        const bool forward = pass < 2;
        const int first = (pass % 2) * 2;
        for (int n = first; n < first + 2; ++n) {
            if (EdgeHasMergedPoints(*a, edges[n]))
                continue;
            gridSurface_t* stitched = StitchEdge(*a, edges[n], forward, target);
            if (!stitched)
                continue;
            stitched->lodStitched = 0;
            surfaces[j].data = &stitched->surfaceType;
            return 1;
        }
    }
    return 0;
}

void R_FixSharedVertexLodError(std::span<worldSurface_t> surfaces, int start, gridSurface_t* grid)
{
    GridEdge edgesA[4];
    bool usableA[4];
    BorderEdges(*grid, edgesA);
    for (int n = 0; n < 4; ++n)
        usableA[n] = !EdgeHasMergedPoints(*grid, edgesA[n]);

    for (size_t j = static_cast<size_t>(start); j < surfaces.size(); ++j) {
        gridSurface_t* other = GridOf(surfaces[j]);
        if (!other || other->lodFixed == 2 || !SameLodSphere(*grid, *other) || !MayTouch(*grid, *other))
            continue;
        GridEdge edgesB[4];
        bool usableB[4];
        LineBox boxesB[4];
        BorderEdges(*other, edgesB);
        for (int n = 0; n < 4; ++n) {
            usableB[n] = !EdgeHasMergedPoints(*other, edgesB[n]);
            boxesB[n] = BoxOf(*other, edgesB[n]);
        }

        bool touched = false;
        for (int n = 0; n < 4; ++n) {
            if (!usableA[n])
                continue;
            const GridEdge& edgeA = edgesA[n];
            for (int k = 1; k < edgeA.count - 1; ++k) {
                for (int m = 0; m < 4; ++m) {
                    if (!usableB[m] || !boxesB[m].Holds(edgeA.Point(*grid, k)))
                        continue;
                    const GridEdge& edgeB = edgesB[m];
                    for (int l = 1; l < edgeB.count - 1; ++l) {
                        if (!PointsMatch(edgeA.Point(*grid, k), edgeB.Point(*other, l)))
                            continue;
                        edgeB.Errors(*other)[l] = edgeA.Errors(*grid)[k];
                        touched = true;
                    }
                }
            }
        }
        if (!touched)
            continue;
        other->lodFixed = 2;
        R_FixSharedVertexLodError(surfaces, start, other);
    }
}

void R_FinishPatchSurfaces(std::span<worldSurface_t> surfaces)
{
    const bool stitching = Cvar_VariableValueOr("r_stitchCurves", 1.0f) != 0.0f;
    if (stitching) {
        Log::DefaultLogger().Debug("...stitching LoD cracks");
        const int stitches = StitchLodGroups(surfaces);
        Log::DefaultLogger().Debug("stitched %d LoD cracks", stitches);
    }

    for (size_t l = 0; l < surfaces.size(); ++l) {
        gridSurface_t* grid = GridOf(surfaces[l]);
        if (!grid || grid->lodFixed)
            continue;
        grid->lodFixed = 2;
        R_FixSharedVertexLodError(surfaces, static_cast<int>(l) + 1, grid);
    }

    if (stitching)
        MoveGridsToHunk(surfaces);
}
