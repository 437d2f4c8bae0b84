/*
 * Turns a patch's control points into a grid surface in stages that all work on one shared set of
 * static arrays. Columns and then rows are subdivided to the tolerance, the in-between points are
 * moved onto the curve, and flat lines are dropped. Rows are handled by transposing the grid,
 * running the column code and transposing back. A tall grid is then laid on its side, triangles
 * and normals are made for the final layout, and the result is copied into memory of its own. The
 * order matters, since each stage relies on the layout the one before it left.
 */
#include "engine/renderer/world/PatchGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Vector.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/TangentSpace.h"

using namespace Renderer::detail;

PatchWorkArrays& R_PatchWorkArrays()
{
    // Built at the first call and shared by all callers, so whatever the previous patch left is
    // still there until it is overwritten.
    static PatchWorkArrays arrays;
    return arrays;
}

namespace {

using Grid = worldVertex_t[kMaxGridSize][kMaxGridSize];

float DistanceSquared(const vec3_t a, const vec3_t b)
{
    vec3_t delta;
    Sub3(a, b, delta);
    return Dot3(delta, delta);
}

// Swaps rows and columns of the square that holds a width × height grid.
void Transpose(Grid& grid, int width, int height)
{
    // The larger side is used so that a grid that isn't square moves completely: 3 × 5 swaps a 5 ×
    // 5 square, and the unused entries go along. The caller has to swap its own width and height
    // afterwards.
    const int size = std::max(width, height);
    for (int i = 0; i < size; ++i) {
        for (int j = i + 1; j < size; ++j)
            std::swap(grid[i][j], grid[j][i]);
    }
}

// How far the curve of one column pair bends away from its chord, squared, at its worst row.
float ChordErrorSquared(const Grid& grid, int height, int column)
{
    float worst = 0.0f;
    for (int row = 0; row < height; ++row) {
        const float* a = grid[row][column].xyz;
        const float* m = grid[row][column + 1].xyz;
        const float* b = grid[row][column + 2].xyz;
        // The point of the quadratic curve at its middle, (a + 2m + b) / 4.
        vec3_t midpoint;
        for (int i = 0; i < 3; ++i)
            midpoint[i] = (a[i] + m[i] * 2.0f + b[i]) * 0.25f;
        vec3_t direction;
        Sub3(b, a, direction);
        Normalize3(direction);
        vec3_t offset;
        Sub3(midpoint, a, offset);
        // Takes away the part along the chord, leaving the distance from it. With a = (0, 0, 0), m
        // = (4, 8, 0) and b = (8, 0, 0) the middle is (4, 4, 0), the rest is (0, 4, 0) and the
        // result 16.
        MulAdd3(offset, -Dot3(offset, direction), direction, offset);
        const float errorSquared = Dot3(offset, offset);
        if (errorSquared > worst)
            worst = errorSquared;
    }
    return worst;
}

// Subdivides the columns of the grid until every pair lies within the tolerance of its curve
// or the grid is full. Returns the new width.
int SubdivideColumns(Grid& grid, float errors[kMaxGridSize], int width, int height, float tolerance)
{
    // Even columns are ends of curve pieces and odd ones their middle control points, so the width
    // must be odd. It grows inside the loop, which goes on until the last piece is done.
    for (int j = 0; j + 2 < width; j += 2) {
        const float errorSquared = ChordErrorSquared(grid, height, j);
        // Squared, so this is a distance under 0.1. Such a column is left for RemoveFlatColumns.
        // The cut also keeps the reciprocals below at about 10 or less, so none can be mistaken
        // for kFlatLodError.
        if (errorSquared < 0.01f) {
            errors[j + 1] = kFlatLodError;
            continue;
        }
        const float error = std::sqrt(errorSquared);
        // A split adds two columns, so both must fit. A piece that is still too curved in a full
        // grid keeps its error and is left as it is.
        if (width + 2 > kMaxGridSize || !(error > tolerance)) {
            // Stored as a reciprocal: an error of 2 gives 0.5, and a flatter column gets a larger
            // value.
            errors[j + 1] = 1.0f / error;
            continue;
        }
        errors[j + 2] = 1.0f / error;
        width += 2;
        for (int row = 0; row < height; ++row) {
            worldVertex_t* line = grid[row];
            // The three new vertices get no normal or tangent frame here; R_MakeGridNormals fills
            // those in at the end.
            worldVertex_t before;
            worldVertex_t after;
            worldVertex_t middle;
            R_LerpWorldVertex(line[j], line[j + 1], before);
            R_LerpWorldVertex(line[j + 1], line[j + 2], after);
            // Halving the two halves splits the curve exactly. For heights 0, 8, 0 the new columns
            // are 4, 4, 4, and the middle one lies on the curve.
            R_LerpWorldVertex(before, after, middle);
            // Runs from the right so that no column is overwritten before it has been moved. Going
            // from width 3 to 5 at j = 0, column 2 moves to 4, and columns 1 to 3 are then free
            // for the new points.
            for (int k = width - 1; k > j + 3; --k)
                line[k] = line[k - 2];
            line[j + 1] = before;
            line[j + 2] = middle;
            line[j + 3] = after;
        }
        j -= 2; // the two new pairs may need more
    }
    return width;
}

// The interpolating points of odd rows and columns moved onto the curve they approximate.
void ProjectOntoCurve(Grid& grid, int width, int height)
{
    // Each odd row becomes (previous + 2 × own + next) / 4, so 0, 8, 0 turns into 0, 4, 0. The
    // rows read on either side are even and don't change in this pass. The height must be odd, or
    // the last row would read beyond the grid.
    for (int column = 0; column < width; ++column) {
        for (int row = 1; row < height; row += 2) {
            worldVertex_t below;
            worldVertex_t above;
            R_LerpWorldVertex(grid[row][column], grid[row + 1][column], below);
            R_LerpWorldVertex(grid[row][column], grid[row - 1][column], above);
            R_LerpWorldVertex(below, above, grid[row][column]);
        }
    }
    // Works on the results of the first pass, so points odd in both directions are averaged both
    // ways and land on the surface.
    for (int row = 0; row < height; ++row) {
        for (int column = 1; column < width; column += 2) {
            worldVertex_t right;
            worldVertex_t left;
            R_LerpWorldVertex(grid[row][column], grid[row][column + 1], right);
            R_LerpWorldVertex(grid[row][column], grid[row][column - 1], left);
            R_LerpWorldVertex(right, left, grid[row][column]);
        }
    }
}

// Drops the columns marked flat; the column that moves into a dropped one is not examined.
int RemoveFlatColumns(Grid& grid, float errors[kMaxGridSize], int width, int height)
{
    // The first and last columns are never dropped, since they are the patch's border.
    for (int i = 1; i < width - 1; ++i) {
        if (errors[i] != kFlatLodError)
            continue;
        for (int j = i + 1; j < width; ++j) {
            for (int row = 0; row < height; ++row)
                grid[row][j - 1] = grid[row][j];
            errors[j - 1] = errors[j];
        }
        // SubdivideColumns marks only odd columns, so the one that has just moved in is an even
        // one. With width 5 and columns 1 and 3 flat, removing 1 puts 3 at index 2, where the next
        // step finds it, and the width ends at 3.
        --width;
    }
    return width;
}

// Lays a grid taller than wide on its side: transposed, error tables exchanged, rows mirrored
// so that the triangles keep their facing.
void TurnTallGrid(Grid& grid, float errorTable[2][kMaxGridSize], int& width, int& height)
{
    Transpose(grid, width, height);
    float previous[2][kMaxGridSize];
    // Both tables are rewritten from each other, so the old values are needed until the end.
    std::memcpy(previous, errorTable, sizeof previous);
    for (int i = 0; i < width; ++i)
        errorTable[1][i] = previous[0][i];
    // The old rows become columns and are mirrored below, so their errors are reversed too: with
    // height 5, entry 1 goes to 3.
    for (int i = 0; i < height; ++i)
        errorTable[0][i] = previous[1][height - 1 - i];
    std::swap(width, height);
    // From here width and height are the new ones. Transposing alone would flip the triangles'
    // facing, and this mirroring flips it back. A middle column stays in place.
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width / 2; ++column)
            std::swap(grid[row][column], grid[row][width - 1 - column]);
    }
}

bool UsesHeap()
{
    // Counts as on when the cvar has not been set.
    return Cvar_VariableValueOr("r_stitchCurves", 1.0f) != 0.0f;
}

template <typename T>
T* AllocateArray(int count, bool heap)
{
    // The block is sized for count elements and no constructors run, so the caller has to fill it.
    const std::size_t size = sizeof(T) * static_cast<std::size_t>(count);
    if (heap)
        return static_cast<T*>(Z_Malloc(size));
    return static_cast<T*>(Hunk_Alloc(static_cast<int>(size), 0));
}

bool WrapsAcrossWidth(const Grid& grid, int width, int height)
{
    // The first and last point of each row may lie up to one unit apart. A single row with a wider
    // gap means the grid does not wrap.
    for (int row = 0; row < height; ++row) {
        if (DistanceSquared(grid[row][0].xyz, grid[row][width - 1].xyz) > 1.0f)
            return false;
    }
    return true;
}

bool WrapsAcrossHeight(const Grid& grid, int width, int height)
{
    for (int column = 0; column < width; ++column) {
        if (DistanceSquared(grid[0][column].xyz, grid[height - 1][column].xyz) > 1.0f)
            return false;
    }
    return true;
}

// A position one step or more outside a wrapping grid comes in on the other side, skipping the
// seam's duplicate line.
int WrapIndex(int index, int size, bool wraps)
{
    if (!wraps)
        return index;
    if (index < 0)
        return index + size - 1;
    if (index >= size)
        return index - (size - 1);
    return index;
}

// (Δcolumn, Δrow) of the eight neighbour directions, in turning order.
constexpr int kNeighbours[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

} // namespace

void R_LerpWorldVertex(const worldVertex_t& a, const worldVertex_t& b, worldVertex_t& out)
{
    for (int i = 0; i < 3; ++i)
        out.xyz[i] = 0.5f * (a.xyz[i] + b.xyz[i]);
    for (int i = 0; i < 2; ++i) {
        out.st[i] = 0.5f * (a.st[i] + b.st[i]);
        out.lightmap[i] = 0.5f * (a.lightmap[i] + b.lightmap[i]);
    }
    for (int i = 0; i < 4; ++i)
        out.color[i] = static_cast<std::uint8_t>(0.5f * (static_cast<float>(a.color[i]) + static_cast<float>(b.color[i])));
}

int R_MakeGridTriangles(int width, int height)
{
    srfTriangle_t* triangle = R_PatchWorkArrays().triangles;
    for (int row = 0; row + 1 < height; ++row) {
        for (int column = 0; column + 1 < width; ++column) {
            // Indices count width vertices per row, as in the finished surface, not kMaxGridSize
            // as in the work grid. With width 3, the cell at row 1, column 0 gives (3, 6, 4) and
            // (4, 6, 7).
            const int v = row * width + column;
            *triangle++ = {{v, v + width, v + 1}};
            *triangle++ = {{v + 1, v + width, v + width + 1}};
        }
    }
    return 2 * (width - 1) * (height - 1);
}

void R_MakeGridNormals(int width, int height)
{
    // Needs the final positions and layout, so it runs after the flat lines are gone and the grid
    // has been turned.
    Grid& grid = R_PatchWorkArrays().grid;
    const bool wrapWidth = WrapsAcrossWidth(grid, width, height);
    const bool wrapHeight = WrapsAcrossHeight(grid, width, height);

    for (int row = 0; row < height; ++row) {
        // The row's frames are packed together once its normals are known.
        TangentFrame frames[kMaxGridSize];
        for (int column = 0; column < width; ++column) {
            worldVertex_t& vertex = grid[row][column];
            bool found[8];
            vec3_t around[8];
            const float* aroundSt[8];
            for (int k = 0; k < 8; ++k) {
                found[k] = false;
                // Looks up to three steps out, because the nearest points may coincide with this
                // one, as where a patch narrows to a tip. The edge of a grid that doesn't wrap
                // ends the search, and the direction stays unfound.
                for (int step = 1; step <= 3; ++step) {
                    const int x = WrapIndex(column + kNeighbours[k][0] * step, width, wrapWidth);
                    const int y = WrapIndex(row + kNeighbours[k][1] * step, height, wrapHeight);
                    if (x < 0 || x >= width || y < 0 || y >= height)
                        break;
                    Sub3(grid[y][x].xyz, vertex.xyz, around[k]);
                    if (Normalize3(around[k]) == 0.0f)
                        continue;
                    found[k] = true;
                    aroundSt[k] = grid[y][x].st;
                    break;
                }
            }

            vec3_t normalSum = {0.0f, 0.0f, 0.0f};
            vec3_t tangentSum = {0.0f, 0.0f, 0.0f};
            vec3_t binormalSum = {0.0f, 0.0f, 0.0f};
            int count = 0;
            for (int k = 0; k < 8; ++k) {
                const int next = (k + 1) & 7;
                // Both sides of a wedge are needed. The corner of a grid that doesn't wrap has
                // three directions and so at most two wedges.
                if (!found[k] || !found[next])
                    continue;
                vec3_t normal;
                // In this order, columns along x and rows along y give a normal along +z.
                Cross3(around[next], around[k], normal);
                if (Normalize3(normal) == 0.0f)
                    continue;
                // The normals have unit length here, so each wedge counts the same whatever its
                // size.
                Add3(normalSum, normal, normalSum);
                ++count;
                const vec3_t origin = {0.0f, 0.0f, 0.0f};
                vec3_t tangent;
                vec3_t binormal;
                // The two neighbours are given relative to the vertex, which is why the vertex
                // itself is the origin. The texture coordinates are passed as they are.
                R_CalcTangentSpace(tangent, binormal, origin, around[k], around[next], vertex.st, aroundSt[k], aroundSt[next]);
                Add3(tangentSum, tangent, tangentSum);
                Add3(binormalSum, binormal, binormalSum);
            }
            // No wedge had any area, as when all the points around lie on one line. The vertex
            // then gets an upward normal, and both tangent sums stay zero.
            if (count == 0) {
                Set3(vertex.normal, 0.0f, 0.0f, 1.0f);
            } else {
                Set3(vertex.normal, normalSum[0], normalSum[1], normalSum[2]);
                Normalize3(vertex.normal);
            }
            TangentFrame& frame = frames[column];
            Set3(frame.tangent, tangentSum[0], tangentSum[1], tangentSum[2]);
            Set3(frame.binormal, binormalSum[0], binormalSum[1], binormalSum[2]);
            Set3(frame.normal, vertex.normal[0], vertex.normal[1], vertex.normal[2]);
        }
        std::int16_t packed[kMaxGridSize][4];
        R_TangentFramesToQtangents(std::span(frames, static_cast<size_t>(width)), packed);
        for (int column = 0; column < width; ++column)
            std::memcpy(grid[row][column].qtangent, packed[column], sizeof(packed[column]));
    }
}

gridSurface_t* R_CreateGridSurface(int width, int height, const float errorTable[2][kMaxGridSize], int numTriangles)
{
    // Read once, so that the surface and its four arrays come from the same allocator.
    const bool heap = UsesHeap();
    PatchWorkArrays& work = R_PatchWorkArrays();
    gridSurface_t* grid = AllocateArray<gridSurface_t>(1, heap);
    grid->surfaceType = SurfaceType::Grid;
    grid->width = width;
    grid->height = height;
    grid->widthLodError = AllocateArray<float>(width, heap);
    std::memcpy(grid->widthLodError, errorTable[0], sizeof(float) * static_cast<std::size_t>(width));
    grid->heightLodError = AllocateArray<float>(height, heap);
    std::memcpy(grid->heightLodError, errorTable[1], sizeof(float) * static_cast<std::size_t>(height));
    grid->numTriangles = numTriangles;
    grid->triangles = AllocateArray<srfTriangle_t>(numTriangles, heap);
    std::memcpy(grid->triangles, work.triangles, sizeof(srfTriangle_t) * static_cast<std::size_t>(numTriangles));
    grid->numVerts = width * height;
    grid->verts = AllocateArray<worldVertex_t>(grid->numVerts, heap);

    // Turned inside out, so the first vertex sets both corners.
    Set3(grid->bounds[0], 99999.0f, 99999.0f, 99999.0f);
    Set3(grid->bounds[1], -99999.0f, -99999.0f, -99999.0f);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            worldVertex_t& vertex = grid->verts[row * width + column];
            // Packs the rows together, from kMaxGridSize apart in the work grid to width apart.
            // This has to match the indices from R_MakeGridTriangles. Normals and frames are
            // copied along, so they must be ready.
            vertex = work.grid[row][column];
            AddPointToBounds(vertex.xyz, grid->bounds[0], grid->bounds[1]);
        }
    }
    for (int i = 0; i < 3; ++i)
        grid->origin[i] = (grid->bounds[0][i] + grid->bounds[1][i]) * 0.5f;
    // The distance from the centre to a corner of the box, so the sphere holds all the vertices. A
    // box from (0, 0, 0) to (6, 8, 0) gives the centre (3, 4, 0) and radius 5.
    grid->radius = VectorDistance(grid->bounds[0], grid->origin);
    // The sphere used for detail starts out equal to the bounding one but is kept in fields of its
    // own.
    Set3(grid->lodOrigin, grid->origin[0], grid->origin[1], grid->origin[2]);
    grid->lodRadius = grid->radius;
    return grid;
}

void R_FreeGridSurface(gridSurface_t* grid)
{
    std::free(grid->widthLodError);
    std::free(grid->heightLodError);
    std::free(grid->triangles);
    std::free(grid->verts);
    // Comes last, because the four pointers freed above are read from it.
    std::free(grid);
}

gridSurface_t* R_TessellatePatch(int width, int height)
{
    PatchWorkArrays& work = R_PatchWorkArrays();
    Grid& grid = work.grid;
    // Spreads the tightly packed input over the fixed-width rows of the work grid.
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            grid[row][column] = work.input[row * width + column];
    }
    // The border columns and rows never get an error of their own, so without this they would keep
    // the values of an earlier patch.
    std::memset(work.errorTable, 0, sizeof work.errorTable);

    const float tolerance = Cvar_VariableValueOr("r_subdivisions", 4.0f);
    width = SubdivideColumns(grid, work.errorTable[0], width, height, tolerance);
    // The rows are now columns, so the same function splits them, with the second error table. Its
    // height is the width already enlarged, so the new columns are included.
    Transpose(grid, width, height);
    std::swap(width, height);
    width = SubdivideColumns(grid, work.errorTable[1], width, height, tolerance);
    Transpose(grid, width, height);
    std::swap(width, height);

    // Must come before the flat lines are dropped, as it relies on odd lines being the in-between
    // ones.
    ProjectOntoCurve(grid, width, height);

    width = RemoveFlatColumns(grid, work.errorTable[0], width, height);
    Transpose(grid, width, height);
    std::swap(width, height);
    width = RemoveFlatColumns(grid, work.errorTable[1], width, height);
    Transpose(grid, width, height);
    std::swap(width, height);

    if (height > width)
        TurnTallGrid(grid, work.errorTable, width, height);

    // Made only now, because dropping lines and turning the grid change both the indices and the
    // neighbours.
    const int numTriangles = R_MakeGridTriangles(width, height);
    R_MakeGridNormals(width, height);
    return R_CreateGridSurface(width, height, work.errorTable, numTriangles);
}
