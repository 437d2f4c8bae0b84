/*
 * Finds the pieces of world surface that lie inside the volume swept by a projected polygon and
 * writes them out as small polygons. R_MarkFragments turns the polygon into inward-facing clip
 * planes and a bounding box, walks the BSP tree with the box to gather candidate surfaces, then
 * cuts their triangles by the planes one after another. A single MarkRequest carries the planes,
 * the output buffers and the running counts through the whole call, so each triangle appends after
 * the last. Gathering relies on tr.viewCount having been raised first, because surfaces are
 * stamped with it to avoid listing them twice.
 */
#include "engine/renderer/world/Marks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Vector.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/records/QueryRecords.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"

namespace {

constexpr int kMaxClipPoints = 64;
// A longer polygon is not clipped: a convex polygon gains at most one point per plane.
constexpr int kMaxClipInput = kMaxClipPoints - 3;
constexpr int kMaxSidePlanes = 64;
// The two extra planes bound the volume's depth, in front of the polygon and behind it.
constexpr int kMaxClipPlanes = kMaxSidePlanes + 2;
constexpr int kMaxMarkSurfaces = 64;
// Points within half a unit of a plane count as lying on it, so an edge that barely touches the
// plane is not split into a sliver.
constexpr float kOnPlaneEpsilon = 0.5f;

constexpr int kSurfaceNoImpact = 0x10;
constexpr int kSurfaceNoMarks = 0x20;
constexpr int kContentsFog = 0x40;

void Copy(const vec3_t in, vec3_t out)
{
    std::copy_n(in, 3, out);
}

void Subtract(const vec3_t a, const vec3_t b, vec3_t out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] - b[k];
}

struct ClipPolygon {
    int numPoints = 0;
    vec3_t points[kMaxClipPoints];
};

// The volume is the intersection of the front sides of the first numPlanes planes. maxPoints and
// pointsWritten count points, so offsets into pointBuffer are three times as large.
struct MarkRequest {
    int numPlanes;
    vec3_t normals[kMaxClipPlanes];
    float dists[kMaxClipPlanes];
    int maxPoints;
    float* pointBuffer;
    int maxFragments;
    markFragment_t* fragmentBuffer;
    int pointsWritten = 0;
    int fragmentsWritten = 0;

    // Running out of points does not count as full, since a smaller fragment may still fit.
    [[nodiscard]] bool IsFull() const { return fragmentsWritten >= maxFragments; }
};

// The part of in that lies in front of the plane (normal · p − dist > 0).
void R_ClipPolygonToPlane(const ClipPolygon& in, const vec3_t normal, float dist, ClipPolygon& out)
{
    // Cleared first so that each early return below leaves an empty polygon, which the caller
    // takes as nothing left. This is also why in and out must be different buffers.
    out.numPoints = 0;
    if (in.numPoints > kMaxClipInput)
        return;
    enum class Side { Front, Back, On };
    float dists[kMaxClipInput];
    Side sides[kMaxClipInput];
    bool anyFront = false;
    bool anyBack = false;
    for (int i = 0; i < in.numPoints; ++i) {
        dists[i] = DotProduct(in.points[i], normal) - dist;
        // With dist 10 along the normal, a point at 10.6 is Front, one at 10.4 is On and one at
        // 9.4 is Back.
        sides[i] = dists[i] > kOnPlaneEpsilon ? Side::Front : dists[i] < -kOnPlaneEpsilon ? Side::Back : Side::On;
        anyFront |= sides[i] == Side::Front;
        anyBack |= sides[i] == Side::Back;
    }
    // A polygon lying within the tolerance of the plane has no Front point either and is dropped
    // whole.
    if (!anyFront)
        return;
    if (!anyBack) {
        out = in;
        return;
    }
    // Rounding can make a nearly flat polygon cross the plane more than twice, so the work
    // buffer's end is checked all the same.
    for (int i = 0; i < in.numPoints && out.numPoints < kMaxClipPoints - 1; ++i) {
        const int next = (i + 1) % in.numPoints;
        if (sides[i] != Side::Back)
            Copy(in.points[i], out.points[out.numPoints++]);
        // A crossing is added just for edges running between Front and Back. An On corner is kept
        // by the copy above and serves as the crossing itself.
        if (sides[i] == Side::On || sides[next] == Side::On || sides[i] == sides[next])
            continue;
        // Distances 3 and -1 give 3 / (3 + 1) = 0.75, so the cut lies three quarters of the way to
        // the next point.
        const float fraction = dists[i] == dists[next] ? 0.0f : dists[i] / (dists[i] - dists[next]);
        for (int k = 0; k < 3; ++k)
            out.points[out.numPoints][k] = in.points[i][k] + (in.points[next][k] - in.points[i][k]) * fraction;
        out.numPoints++;
    }
}

void R_ClipMarkTriangle(const vec3_t a, const vec3_t b, const vec3_t c, MarkRequest& request)
{
    // The two buffers swap roles after each plane: the output of one cut is the input of the next.
    ClipPolygon buffers[2];
    Copy(a, buffers[0].points[0]);
    Copy(b, buffers[0].points[1]);
    Copy(c, buffers[0].points[2]);
    buffers[0].numPoints = 3;
    int current = 0;
    for (int i = 0; i < request.numPlanes; ++i) {
        R_ClipPolygonToPlane(buffers[current], request.normals[i], request.dists[i], buffers[current ^ 1]);
        current ^= 1;
        if (buffers[current].numPoints == 0)
            return;
    }
    const ClipPolygon& fragment = buffers[current];
    // A fragment that does not fit is dropped; a later, smaller one may still fit.
    if (fragment.numPoints > request.maxPoints - request.pointsWritten)
        return;
    // The record count is not checked here, so callers must make sure IsFull() is false before
    // each call.
    markFragment_t& record = request.fragmentBuffer[request.fragmentsWritten++];
    record.firstPoint = request.pointsWritten;
    record.numPoints = fragment.numPoints;
    std::copy_n(&fragment.points[0][0], 3 * fragment.numPoints, request.pointBuffer + 3 * request.pointsWritten);
    request.pointsWritten += fragment.numPoints;
}

bool IsMarkable(const shader_t* shader)
{
    return !(shader->surfaceBits & (kSurfaceNoImpact | kSurfaceNoMarks)) && !(shader->contentBits & kContentsFog);
}

bool AcceptsMarks(const worldSurface_t& surface, const vec3_t mins, const vec3_t maxs, const vec3_t direction)
{
    if (!IsMarkable(surface.shader))
        return false;
    // The surface data begins with its type tag, which tells what structure the pointer may be
    // cast to.
    switch (*surface.data) {
    case SurfaceType::Face: {
        const cplane_t& plane = reinterpret_cast<const faceSurface_t*>(surface.data)->plane;
        // A result of 3 means the box straddles the face's plane. The limit of -0.5 keeps faces
        // whose normal is within 60 degrees of pointing straight back at the projection.
        return BoxOnPlaneSide(mins, maxs, &plane) == 3 && DotProduct(plane.normal, direction) <= -0.5f;
    }
    case SurfaceType::Grid:
    case SurfaceType::Triangles:
        // Not tested for direction here: a grid is curved, so MarkGrid tests each of its triangles
        // instead.
        return true;
    default:
        return false;
    }
}

void R_GatherMarkSurfaces(const bspWorld_t& world, const bspTreeNode_t* node, const vec3_t mins, const vec3_t maxs,
    worldSurface_t** list, int& count, const vec3_t direction)
{
    // Descends in the loop while the box is on one side of the node's plane, and recurses just
    // where it straddles. A contents value other than -1 ends the walk at a leaf.
    while (node->contents == -1) {
        const int side = BoxOnPlaneSide(mins, maxs, node->plane);
        if (side == 1) {
            node = node->children[0];
        } else if (side == 2) {
            node = node->children[1];
        } else {
            R_GatherMarkSurfaces(world, node->children[0], mins, maxs, list, count, direction);
            node = node->children[1];
        }
    }
    worldSurface_t* const* entries = world.markSurfaces + node->firstMarkSurface;
    for (int i = 0; i < node->numMarkSurfaces && count < kMaxMarkSurfaces; ++i) {
        worldSurface_t& surface = *entries[i];
        if (surface.viewCount == tr.viewCount)
            continue;
        // Several leaves can list the same surface. It is stamped before the test, so a rejected
        // surface is not tested again either.
        surface.viewCount = tr.viewCount;
        if (AcceptsMarks(surface, mins, maxs, direction))
            list[count++] = &surface;
    }
}

void MarkTriangles(const worldVertex_t* verts, const srfTriangle_t* triangles, int numTriangles, MarkRequest& request)
{
    for (int i = 0; i < numTriangles && !request.IsFull(); ++i) {
        const int* index = triangles[i].indexes;
        R_ClipMarkTriangle(verts[index[0]].xyz, verts[index[1]].xyz, verts[index[2]].xyz, request);
    }
}

// The unit normal of (a − b) × (c − b) against the projection.
float Facing(const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t direction)
{
    vec3_t ab, cb, normal;
    Subtract(a, b, ab);
    Subtract(c, b, cb);
    CrossProduct(ab, cb, normal);
    VectorNormalize(normal);
    return DotProduct(normal, direction);
}

void MarkGrid(const gridSurface_t& grid, const vec3_t direction, MarkRequest& request)
{
    const auto at = [&grid](int row, int column) { return grid.verts[row * grid.width + column].xyz; };
    // Each cell is split along one diagonal into two triangles, so a 3 by 3 grid yields up to 8.
    for (int i = 0; i < grid.height - 1; ++i) {
        for (int j = 0; j < grid.width - 1; ++j) {
            // Two thresholds, as the grids were always marked.
            if (Facing(at(i, j), at(i + 1, j), at(i, j + 1), direction) < -0.1f)
                R_ClipMarkTriangle(at(i, j), at(i + 1, j), at(i, j + 1), request);
            if (request.IsFull())
                return;
            if (Facing(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), direction) < -0.05f)
                R_ClipMarkTriangle(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1), request);
            if (request.IsFull())
                return;
        }
    }
}

bool IsFinite(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

int R_MarkFragments(int numPoints, const float (*points)[3], const float* projection, int maxPoints,
    float* pointBuffer, int maxFragments, markFragment_t* fragmentBuffer)
{
    const bspWorld_t* world = R_WorldState().world;
    if (!world || world->numNodes == 0 || numPoints <= 0 || maxPoints <= 0 || maxFragments <= 0)
        return 0;
    // A NaN distance compares false both ways and would be classed as On, letting geometry through
    // the planes.
    if (!IsFinite(projection) || !std::all_of(points, points + numPoints, IsFinite))
        return 0;

    // A new value makes the stamps of earlier calls stale; without it, surfaces visited last time
    // would be skipped.
    tr.viewCount++;

    vec3_t direction;
    Copy(projection, direction);
    VectorNormalize(direction);

    // Starts inside out so that the first point added sets both corners.
    vec3_t mins = { 99999.0f, 99999.0f, 99999.0f };
    vec3_t maxs = { -99999.0f, -99999.0f, -99999.0f };
    for (int i = 0; i < numPoints; ++i) {
        vec3_t projected, behind;
        for (int k = 0; k < 3; ++k) {
            projected[k] = points[i][k] + projection[k];
            behind[k] = points[i][k] - 20.0f * direction[k];
        }
        AddPointToBounds(points[i], mins, maxs);
        AddPointToBounds(projected, mins, maxs);
        AddPointToBounds(behind, mins, maxs);
    }

    MarkRequest request { .maxPoints = maxPoints, .pointBuffer = pointBuffer, .maxFragments = maxFragments,
        .fragmentBuffer = fragmentBuffer };
    // Corners beyond the cap get no side plane; the modulo below closes the outline from the last
    // one used back to the first.
    const int numSides = std::min(numPoints, kMaxSidePlanes);
    for (int i = 0; i < numSides; ++i) {
        vec3_t edge;
        Subtract(points[i], points[(i + 1) % numSides], edge);
        // The normal points inward when the corners run clockwise as seen along the projection.
        // Projecting along (0, 0, -10), the edge from (0, 0, 0) to (10, 0, 0) gives the normal (0,
        // -1, 0), which keeps the side with negative y.
        CrossProduct(edge, projection, request.normals[i]);
        VectorNormalize(request.normals[i]);
        request.dists[i] = DotProduct(request.normals[i], points[i]);
    }
    // Together with the next plane this keeps a slab from 32 units before the first corner to 20
    // units past it, whatever the projection's length. Projecting straight down from z = 100 keeps
    // z between 80 and 132.
    Copy(direction, request.normals[numSides]);
    request.dists[numSides] = DotProduct(direction, points[0]) - 32.0f;
    for (int k = 0; k < 3; ++k)
        request.normals[numSides + 1][k] = -direction[k];
    request.dists[numSides + 1] = -DotProduct(direction, points[0]) - 20.0f;
    request.numPlanes = numSides + 2;

    worldSurface_t* surfaces[kMaxMarkSurfaces];
    int numSurfaces = 0;
    R_GatherMarkSurfaces(*world, world->nodes, mins, maxs, surfaces, numSurfaces, direction);

    // The cvar is a negative switch with a default of 1, so triangle surfaces take marks only once
    // it is set to 0.
    const bool marksOnTriangles = !Cvar_VariableIntegerValueOr("r_noMarksOnTrisurfs", 1);
    for (int i = 0; i < numSurfaces && !request.IsFull(); ++i) {
        const SurfaceType* data = surfaces[i]->data;
        switch (*data) {
        case SurfaceType::Grid:
            MarkGrid(*reinterpret_cast<const gridSurface_t*>(data), direction, request);
            break;
        case SurfaceType::Face: {
            // Gathering already left out the faces that do not face the projection.
            const auto& face = *reinterpret_cast<const faceSurface_t*>(data);
            MarkTriangles(face.verts, face.triangles, face.numTriangles, request);
            break;
        }
        case SurfaceType::Triangles: {
            if (!marksOnTriangles)
                break;
            const auto& soup = *reinterpret_cast<const triSurface_t*>(data);
            MarkTriangles(soup.verts, soup.triangles, soup.numTriangles, request);
            break;
        }
        default:
            break;
        }
    }
    return request.fragmentsWritten;
}
