/*
 * Turns the control points of a curved patch into collision facets, each a surface plane with
 * border planes around it. CM_GeneratePatchFacets checks the sizes, subdivides the points into a
 * grid and then makes three passes over the squares: planes of the triangles, borders, facets.
 * SquarePlanes carries the plane numbers from one pass to the next, with -1 for no plane. The
 * passes cannot be merged, because a square's borders come from the triangles of its neighbours on
 * four sides.
 */
#include "engine/collision/PatchFacets.h"

#include <memory>
#include <vector>

#include "engine/collision/SurfaceCollide.h"
#include "engine/collision/detail/FacetPlanes.h"
#include "engine/collision/detail/Facets.h"
#include "engine/collision/detail/PatchGrid.h"
#include "engine/collision/detail/VectorOps.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"

using namespace Collision::detail;

namespace {

// The sides of a grid square, and the two diagonals that split it into its triangles.
enum class Edge { Top, Right, Bottom, Left, DiagonalOfFirst, DiagonalOfSecond };

// The planes of the squares of a grid: each square's two triangles, 0 ([i][j], [i+1][j],
// [i+1][j+1]) and 1 ([i+1][j+1], [i][j+1], [i][j]), and its four borders.
class SquarePlanes {
public:
    // Keeps a reference, so the grid must outlive this object. The numbers start as 0, which is a
    // plane number and not the -1 of "none"; the triangles have to be filled before anything reads
    // them.
    explicit SquarePlanes(const cGrid_t& grid)
        : m_grid(grid)
        , m_rows(grid.height - 1)
        , m_squares(static_cast<size_t>(grid.width - 1) * (grid.height - 1))
    {
    }

    int& Triangle(int i, int j, int t) { return m_squares[Index(i, j)].triangles[t]; }
    // Only the four sides have a slot; a diagonal would index past the array.
    int& Border(int i, int j, Edge edge) { return m_squares[Index(i, j)].borders[static_cast<int>(edge)]; }

    // The plane of triangle t, or of the other one when t has none.
    int GridPlane(int i, int j, int t)
    {
        if (Triangle(i, j, t) != -1)
            return Triangle(i, j, t);
        if (Triangle(i, j, !t) != -1)
            return Triangle(i, j, !t);
        Log::DefaultLogger().Warn("CM_GridPlane unresolvable");
        return -1;
    }

    // The plane through the edge that stands on the square's surface. A square without any
    // plane has no such plane either: -1.
    int EdgePlane(int i, int j, Edge edge)
    {
        const cGrid_t& g = m_grid;
        // Top and right belong to triangle 0, bottom and left to triangle 1. The points follow the
        // order of the triangle's corners, so the shared diagonal is taken in opposite directions
        // for the two.
        switch (edge) {
        case Edge::Top:
            return Through(GridPlane(i, j, 0), g.At(i, j), g.At(i + 1, j));
        case Edge::Right:
            return Through(GridPlane(i, j, 0), g.At(i + 1, j), g.At(i + 1, j + 1));
        case Edge::Bottom:
            return Through(GridPlane(i, j, 1), g.At(i + 1, j + 1), g.At(i, j + 1));
        case Edge::Left:
            return Through(GridPlane(i, j, 1), g.At(i, j + 1), g.At(i, j));
        case Edge::DiagonalOfFirst:
            return Through(GridPlane(i, j, 0), g.At(i + 1, j + 1), g.At(i, j));
        case Edge::DiagonalOfSecond:
            return Through(GridPlane(i, j, 1), g.At(i, j), g.At(i + 1, j + 1));
        }
        return -1;
    }

private:
    struct Square {
        int triangles[2];
        int borders[4];
    };

    static int Through(int gridPlane, const FacetPoint& p1, const FacetPoint& p2)
    {
        if (gridPlane == -1)
            return -1;
        return CM_EdgePlane(FacetPlane(gridPlane).plane, p1.data(), p2.data());
    }

    // Squares are stored column by column. A grid of 5 x 4 points has 4 x 3 squares and m_rows 3:
    // square (2, 1) is at 7 and the last, (3, 2), at 11.
    [[nodiscard]] size_t Index(int i, int j) const { return static_cast<size_t>(i) * m_rows + j; }

    const cGrid_t& m_grid;
    int m_rows;
    std::vector<Square> m_squares;
};

// The neighbour's plane on a side, when there is one that differs from this square's own
// plane on that side; else the edge plane.
int ChooseBorder(SquarePlanes& planes, int i, int j, Edge edge, int neighbour, int own)
{
    // A neighbour in the same plane cannot bound the facet, as the surface runs on flat across the
    // side. An upright plane through the edge has to do it.
    if (neighbour != -1 && neighbour != own)
        return neighbour;
    return planes.EdgePlane(i, j, edge);
}

// A side looks at the neighbour's triangle that touches it, so top and right read triangle 1,
// bottom and left triangle 0. In a wrapped grid the outer sides meet the opposite end: with width
// 9 the squares run from 0 to 7, and the left neighbour of 0 is 7.
void FindBorders(const cGrid_t& grid, SquarePlanes& planes, int i, int j)
{
    int top = -1;
    if (j > 0)
        top = planes.Triangle(i, j - 1, 1);
    else if (grid.wrapHeight)
        top = planes.Triangle(i, grid.height - 2, 1);
    planes.Border(i, j, Edge::Top) = ChooseBorder(planes, i, j, Edge::Top, top, planes.Triangle(i, j, 0));

    int right = -1;
    if (i < grid.width - 2)
        right = planes.Triangle(i + 1, j, 1);
    else if (grid.wrapWidth)
        right = planes.Triangle(0, j, 1);
    planes.Border(i, j, Edge::Right) = ChooseBorder(planes, i, j, Edge::Right, right, planes.Triangle(i, j, 0));

    int bottom = -1;
    if (j < grid.height - 2)
        bottom = planes.Triangle(i, j + 1, 0);
    else if (grid.wrapHeight)
        bottom = planes.Triangle(i, 0, 0);
    planes.Border(i, j, Edge::Bottom) = ChooseBorder(planes, i, j, Edge::Bottom, bottom, planes.Triangle(i, j, 1));

    int left = -1;
    if (i > 0)
        left = planes.Triangle(i - 1, j, 0);
    else if (grid.wrapWidth)
        left = planes.Triangle(grid.width - 2, j, 0);
    planes.Border(i, j, Edge::Left) = ChooseBorder(planes, i, j, Edge::Left, left, planes.Triangle(i, j, 1));
}

cFacet_t MakeFacet(int surfacePlane, std::initializer_list<int> borders)
{
    cFacet_t facet {};
    facet.surfacePlane = surfacePlane;
    for (int border : borders)
        facet.borderPlanes[facet.numBorders++] = border;
    return facet;
}

// The first of the candidates that is a plane; -1 when none is.
int FirstPlane(int a, int b)
{
    return a != -1 ? a : b;
}

void AddSquareFacets(const cGrid_t& grid, SquarePlanes& planes, int i, int j)
{
    int first = planes.Triangle(i, j, 0);
    int second = planes.Triangle(i, j, 1);
    int top = planes.Border(i, j, Edge::Top);
    int right = planes.Border(i, j, Edge::Right);
    int bottom = planes.Border(i, j, Edge::Bottom);
    int left = planes.Border(i, j, Edge::Left);
    // A flat square becomes one facet with four borders and needs no diagonal. Equal numbers can
    // also mean that both triangles are without a plane, and then there is nothing to add.
    if (first == second) {
        if (first == -1)
            return;
        const FacetPoint corners[] = {grid.At(i, j), grid.At(i + 1, j), grid.At(i + 1, j + 1), grid.At(i, j + 1)};
        AddFacetFromPoints(MakeFacet(first, {top, right, bottom, left}), corners);
        return;
    }
    // The other triangle's plane bounds this one along the diagonal. If that triangle has no
    // plane, the border on its far side is tried, and an edge plane is made only when both are -1.
    int diagonal = FirstPlane(second, bottom);
    if (diagonal == -1)
        diagonal = planes.EdgePlane(i, j, Edge::DiagonalOfFirst);
    const FacetPoint firstCorners[] = {grid.At(i, j), grid.At(i + 1, j), grid.At(i + 1, j + 1)};
    AddFacetFromPoints(MakeFacet(first, {top, right, diagonal}), firstCorners);

    diagonal = FirstPlane(first, top);
    if (diagonal == -1)
        diagonal = planes.EdgePlane(i, j, Edge::DiagonalOfSecond);
    const FacetPoint secondCorners[] = {grid.At(i + 1, j + 1), grid.At(i, j + 1), grid.At(i, j)};
    AddFacetFromPoints(MakeFacet(second, {bottom, left, diagonal}), secondCorners);
}

} // namespace

const cSurfaceCollide_t* CM_GeneratePatchFacets(int width, int height, const vec3_t* points)
{
    if (width <= 2 || height <= 2 || !points)
        Sys::Drop("CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
            static_cast<const void*>(points));
    // Quadratic pieces share their end points, so n of them in a row take 2n + 1 points: 3, 5, 7
    // and so on.
    if (!(width & 1) || !(height & 1))
        Sys::Drop("CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width > kMaxGridSize || height > kMaxGridSize)
        Sys::Drop("CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    // Too large for the stack; every point read is written first.
    auto grid = std::make_unique_for_overwrite<cGrid_t>();
    CM_SubdivideGrid(*grid, width, height, points);

    // The box starts inside out, so the first point added sets both corners.
    vec3_t mins = {99999, 99999, 99999};
    vec3_t maxs = {-99999, -99999, -99999};
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++)
            AddPointToBounds(grid->At(i, j).data(), mins, maxs);
    }

    // From here to StoreSurfaceCollide the facets gather outside this function: AddFacetFromPoints
    // returns nothing used here, and the final call is given only the bounds. The order of these
    // calls therefore matters.
    BeginSurface();
    SquarePlanes planes(*grid);
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            planes.Triangle(i, j, 0) = CM_FindPlaneFromPoints(
                grid->At(i, j).data(), grid->At(i + 1, j).data(), grid->At(i + 1, j + 1).data());
            planes.Triangle(i, j, 1) = CM_FindPlaneFromPoints(
                grid->At(i + 1, j + 1).data(), grid->At(i, j + 1).data(), grid->At(i, j).data());
        }
    }
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++)
            FindBorders(*grid, planes, i, j);
    }
    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++)
            AddSquareFacets(*grid, planes, i, j);
    }
    return StoreSurfaceCollide(mins, maxs);
}
