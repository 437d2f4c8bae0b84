#pragma once

#include <span>

#include "engine/renderer/world/GridSurface.h"

struct worldSurface_t;

// Crack repair between the patch grids of one world: grids of one LoD group (equal LoD
// spheres) that share an edge get the rows and columns they lack from each other, and then
// copy LoD errors along shared edges so both sides drop detail together. Runs once per world
// load, on the loader's thread (it uses the tessellator's work arrays).

// A new heap grid with one more column (row) at column (row); its points are midpoints of
// their neighbours except the one in the given row (column), which takes the point. The new
// column (row) takes lodError. The old grid is freed. Null, with the old grid kept, when the
// grid would pass kMaxGridSize; the position must lie between two existing ones (1 to width - 1).
[[nodiscard]] gridSurface_t* R_GridInsertColumn(gridSurface_t* grid, int column, int row, const vec3_t point, float lodError);
[[nodiscard]] gridSurface_t* R_GridInsertRow(gridSurface_t* grid, int row, int column, const vec3_t point, float lodError);

// Whether two interior points of the row starting at vertex rowStart, or of the column,
// coincide within 0.1 on every axis: such an edge is left alone.
[[nodiscard]] bool R_GridRowHasMergedPoints(const gridSurface_t& grid, int rowStart);
[[nodiscard]] bool R_GridColumnHasMergedPoints(const gridSurface_t& grid, int column);

// Inserts at most one column or row into surface j's grid where an edge triple of surface i's
// grid meets two consecutive points of it. Returns 1 when it did.
[[nodiscard]] int R_StitchPatchPair(std::span<worldSurface_t> surfaces, int i, int j);

// Copies grid's errors to the grids of its LoD group from surface start on that share its
// edge points, and on from each grid that took any.
void R_FixSharedVertexLodError(std::span<worldSurface_t> surfaces, int start, gridSurface_t* grid);

// The whole repair for a loaded world: stitching while r_stitchCurves is on (logging the number
// of cracks closed at debug level), error sharing always, and then the heap grids moved to the
// hunk.
void R_FinishPatchSurfaces(std::span<worldSurface_t> surfaces);
