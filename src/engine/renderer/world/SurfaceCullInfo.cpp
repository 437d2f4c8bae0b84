/*
 * Derives a bounding sphere from an axis-aligned box: mins 0 0 0 and maxs 2 4 4 give centre 1 2 2
 * and radius 3.
 */
#include "engine/renderer/world/SurfaceCullInfo.h"

#include "engine/core/math/Vector.h"
#include "engine/renderer/world/GridSurface.h"

void R_BoundsToSphere(const vec3_t bounds[2], vec3_t origin, float& radius)
{
    for (int i = 0; i < 3; ++i)
        origin[i] = (bounds[0][i] + bounds[1][i]) * 0.5f;
    radius = VectorDistance(origin, bounds[1]);
}

void R_SetSurfaceCullInfo(gridSurface_t& grid)
{
    R_BoundsToSphere(grid.bounds, grid.origin, grid.radius);
}
