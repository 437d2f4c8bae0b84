/*
 * Chooses points of the world for static reflection cube maps and finds which of them lie nearest
 * to a position. One function-local store owns the probes, lists them in creation order and hashes
 * them by 256-unit cell. Placing refills that store, and both lookups scan just the chain the
 * position hashes to, so a closer probe across a cell border is normally not seen. Clearing frees
 * the probes, so pointers taken from the list or a lookup end there.
 */
#include "engine/renderer/world/CubeProbes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Vector.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/sys/GLDebug.h"

namespace {

constexpr float kFarAway = 9999999.0f;
constexpr float kProbeSpacingSquared = 256.0f * 256.0f;

struct CubeProbes {
    // Each probe has its own heap block, so the pointers in list and chains stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<cubeProbe_t>> storage;
    std::vector<cubeProbe_t*> list;
    // Empty until the first probe is hashed; each chain holds its newest probe first.
    std::vector<std::vector<cubeProbe_t*>> chains;
};

CubeProbes& Probes()
{
    static CubeProbes probes;
    return probes;
}

const std::vector<cubeProbe_t*>* ChainOf(const vec3_t position)
{
    // An empty table has no chain to index, and a null position must be caught before the hash
    // reads it.
    if (Probes().chains.empty() || !position)
        return nullptr;
    return &Probes().chains[static_cast<size_t>(R_CubeProbeHash(position))];
}

cubeProbe_t& AppendProbe(const vec3_t origin)
{
    CubeProbes& probes = Probes();
    cubeProbe_t& probe = *probes.storage.emplace_back(std::make_unique<cubeProbe_t>());
    std::copy_n(origin, 3, probe.origin);
    probe.cubemap = nullptr;
    probes.list.push_back(&probe);
    return probe;
}

// Call only once the table exists, since ChainOf's result is dereferenced; R_PlaceCubeProbes sizes
// it first. A probe exactly 256 units away still counts as near.
bool HasProbeNear(const vec3_t point)
{
    for (const cubeProbe_t* probe : *ChainOf(point)) {
        const float distance = VectorDistance(probe->origin, point);
        if (distance * distance <= kProbeSpacingSquared)
            return true;
    }
    return false;
}

bool IsDrawable(const worldSurface_t* surface)
{
    switch (*surface->data) {
    case SurfaceType::Face:
    case SurfaceType::Grid:
    case SurfaceType::Triangles:
    case SurfaceType::VBOMesh:
        return true;
    default:
        return false;
    }
}

bool HasDrawableSurface(const bspWorld_t& world, const bspTreeNode_t& leaf)
{
    worldSurface_t* const* entries = world.markSurfaces + leaf.firstMarkSurface;
    for (int i = 0; i < leaf.numMarkSurfaces; ++i) {
        if (IsDrawable(entries[i]))
            return true;
    }
    return false;
}

} // namespace

int R_CubeProbeHash(const vec3_t position)
{
    // The floor is hashed by its float bits, not as an integer, so a coordinate too large for an
    // int still gives a defined value.
    uint32_t bits[3];
    for (int i = 0; i < 3; ++i)
        bits[i] = std::bit_cast<uint32_t>(std::floor(position[i] * (1.0f / 256.0f)));
    const uint32_t a = bits[0], b = bits[1], c = bits[2];
    uint32_t h = ~((a >> 10) ^ (a << 15));
    h += b * 8;
    h ^= b >> 6;
    h += ~(c << 11);
    h ^= c >> 16;
    return static_cast<int>(h % kCubeProbeHashSize);
}

void R_ClearCubeProbes()
{
    Probes() = {};
}

cubeProbe_t& R_AddCubeProbe(const vec3_t origin)
{
    CubeProbes& probes = Probes();
    if (probes.chains.empty())
        probes.chains.resize(kCubeProbeHashSize);
    cubeProbe_t& probe = AppendProbe(origin);
    std::vector<cubeProbe_t*>& chain = probes.chains[static_cast<size_t>(R_CubeProbeHash(origin))];
    chain.insert(chain.begin(), &probe);
    return probe;
}

const std::vector<cubeProbe_t*>& R_CubeProbeList()
{
    return Probes().list;
}

void R_PlaceCubeProbes(const bspWorld_t& world)
{
    R_ClearCubeProbes();
    Probes().chains.resize(kCubeProbeHashSize);
    // Leaves are taken in array order, so an early one can keep out later ones: after a probe at
    // (100, 100, 100), the centres (0, 0, 0) and (200, 200, 200) are both 173 units off and get
    // none.
    for (int i = 0; i < world.numNodes; ++i) {
        const bspTreeNode_t& leaf = world.nodes[i];
        if (leaf.contents == -1 || leaf.area == -1 || !HasDrawableSurface(world, leaf))
            continue;
        vec3_t centre;
        for (int k = 0; k < 3; ++k)
            centre[k] = (leaf.mins[k] + leaf.maxs[k]) * 0.5f;
        if (!HasProbeNear(centre))
            (void)R_AddCubeProbe(centre);
    }
    // The fallback probe stays out of the hash, so lookups never find it.
    if (Probes().list.empty()) {
        const vec3_t origin = { 0.0f, 0.0f, 0.0f };
        (void)AppendProbe(origin);
    }
}

void R_FindTwoNearestCubeMaps(const vec3_t position, cubeProbe_t** nearest, cubeProbe_t** second)
{
    GLimp_LogComment("--- R_FindTwoNearestCubeMaps ---\n");
    *nearest = nullptr;
    *second = nullptr;
    const std::vector<cubeProbe_t*>* chain = ChainOf(position);
    if (!chain)
        return;
    float nearestDistance = kFarAway;
    float secondDistance = kFarAway;
    for (cubeProbe_t* probe : *chain) {
        const float distance = VectorDistance(probe->origin, position);
        // The old nearest moves down to second before it is replaced. With distances 5, 3, 4 the 3
        // pushes 5 down, then 4 takes its place as second.
        if (distance < nearestDistance) {
            *second = *nearest;
            secondDistance = nearestDistance;
            *nearest = probe;
            nearestDistance = distance;
        } else if (distance < secondDistance && distance > nearestDistance) {
            *second = probe;
            secondDistance = distance;
        }
    }
}

uint64_t R_BindNearestCubeMap(int unit, const vec3_t position)
{
    if (!Cvar_VariableIntegerValueOr("r_reflectionMapping", 0))
        return 0;
    const std::vector<cubeProbe_t*>* chain = ChainOf(position);
    if (!chain)
        return 0;
    image_t* image = builtinImages.whiteCubeImage;
    float nearestDistance = kFarAway;
    for (const cubeProbe_t* probe : *chain) {
        const float distance = VectorDistance(probe->origin, position);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            // Taken even when null: the nearest probe decides, so an unrendered one gives the
            // white cube rather than the map of a farther probe.
            image = probe->cubemap;
        }
    }
    // A probe placed but not yet rendered has no cube map of its own.
    return GL_BindToTMU(unit, image ? image : builtinImages.whiteCubeImage);
}
