/*
 * Turns each triangle of a soup into a facet bounded by its three edge planes. Planes and facets
 * gather in state shared by the facet code, not in a local object, so one soup must run from
 * BeginSurface through to StoreSurfaceCollide before another surface is begun.
 */
#include "engine/collision/TriangleSoupFacets.h"

#include <vector>

#include "engine/collision/SurfaceCollide.h"
#include "engine/collision/detail/FacetPlanes.h"
#include "engine/collision/detail/Facets.h"
#include "engine/collision/detail/CmLogger.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"

using namespace Collision::detail;

const cSurfaceCollide_t* CM_GenerateTriangleSoupCollide(
    int vertexCount, const vec3_t* vertices, int indexCount, const int32_t* indexes)
{
    if (vertexCount < 3 || indexCount < 3 || !vertices || !indexes)
        Sys::Drop("CM_GenerateTriangleSoupCollide: bad parameters: (%i, %p, %i, %p)", vertexCount,
            static_cast<const void*>(vertices), indexCount, static_cast<const void*>(indexes));

    // One or two indexes left over at the end are ignored: 7 indexes make 2 triangles.
    int triangles = indexCount / 3;
    auto corner = [&](int triangle, int k) -> const float* { return vertices[indexes[triangle * 3 + k]]; };
    vec3_t mins = {99999, 99999, 99999};
    vec3_t maxs = {-99999, -99999, -99999};
    for (int t = 0; t < triangles; t++) {
        for (int k = 0; k < 3; k++)
            AddPointToBounds(corner(t, k), mins, maxs);
    }

    BeginSurface();
    // All surface planes are looked up before any edge plane is added, so a triangle's surface
    // never takes the number of an edge plane of this soup.
    std::vector<int> planes(triangles);
    for (int t = 0; t < triangles; t++)
        planes[t] = CM_FindPlaneFromPoints(corner(t, 0), corner(t, 1), corner(t, 2));
    for (int t = 0; t < triangles; t++) {
        if (planes[t] == -1)
            continue;
        // Taken from the table, since the plane may be an earlier triangle's; the edges then stand
        // square to the shared plane.
        vec3_t normal;
        for (int axis = 0; axis < 3; axis++)
            normal[axis] = FacetPlane(planes[t]).plane[axis];
        cFacet_t facet {};
        facet.surfacePlane = planes[t];
        facet.numBorders = 3;
        for (int k = 0; k < 3; k++)
            facet.borderPlanes[k] = CM_EdgePlane(normal, corner(t, k), corner(t, (k + 1) % 3));
        FacetPoint points[3];
        for (int k = 0; k < 3; k++)
            points[k] = {corner(t, k)[0], corner(t, k)[1], corner(t, k)[2]};
        AddFacetFromPoints(facet, points);
    }
    const cSurfaceCollide_t* collide = StoreSurfaceCollide(mins, maxs);
    cmLogger.Debug("CM_GenerateTriangleSoupCollide: %i planes %i facets", collide->numPlanes, collide->numFacets);
    return collide;
}
