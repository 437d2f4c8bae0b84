/*
 * Turns one patch of a map into a tessellated grid that becomes its surface's payload. The
 * record's sizes and vertex range are checked first, then its control points are decoded into the
 * tessellator's shared work arrays and their texture coordinates recentred there. The tessellator
 * is given only the two sizes, so the points must be in those arrays before it runs, and loads
 * must not overlap.
 */
#include "engine/renderer/world/PatchSurface.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/renderer/image/Overbright.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/math/Vector.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/SurfaceCullInfo.h"
#include "engine/renderer/world/TextureRecentre.h"
#include "engine/renderer/world/WorldSurface.h"
#include "engine/renderer/world/detail/FileRecords.h"

namespace {

using Renderer::detail::ReadFloats;

bool IsValidPatchSize(int size)
{
    // The tessellator reads the row after every odd one, so a size must be odd.
    return size >= 3 && size <= kMaxPatchSize && size % 2 == 1;
}

// Shifts the texture coordinates of the control points by whole numbers so that the patch lies
// near 0, which keeps them precise as half floats in the vertex buffer.
void RecentreTextureCoordinates(worldVertex_t* points, int count)
{
    // Starting from point 0 needs at least one point; the size check guarantees nine.
    float low[2] = {points[0].st[0], points[0].st[1]};
    float high[2] = {low[0], low[1]};
    for (int i = 1; i < count; ++i) {
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = std::fmin(low[axis], points[i].st[axis]);
            high[axis] = std::fmax(high[axis], points[i].st[axis]);
        }
    }
    float offset[2];
    // One offset per axis serves the whole patch, so the differences between its points, and with
    // them the texture mapping, stay the same.
    for (int axis = 0; axis < 2; ++axis)
        offset[axis] = R_TextureRecentreOffset(low[axis], high[axis], 0.0f);
    for (int i = 0; i < count; ++i) {
        for (int axis = 0; axis < 2; ++axis)
            points[i].st[axis] -= offset[axis];
    }
}

} // namespace

void R_ReadVertexRecord(std::span<const std::byte, kVertexRecordSize> record, worldVertex_t& out)
{
    out = {};
    ReadFloats(record.data(), out.xyz, 3);
    ReadFloats(record.data() + 12, out.st, 2);
    ReadFloats(record.data() + 20, out.lightmap, 2);
    ReadFloats(record.data() + 28, out.normal, 3);
    // Four colour bytes at 40 to 43 end the 44-byte record.
    for (int i = 0; i < 4; ++i)
        out.color[i] = static_cast<std::uint8_t>(record[40 + static_cast<std::size_t>(i)]);
}

void R_LoadPatchSurface(const char* fileName, const PatchRecord& record, std::span<const std::byte> vertexLump,
    worldSurface_t& surface)
{
    if (!IsValidPatchSize(record.width) || !IsValidPatchSize(record.height))
        Sys::Drop("ParseMesh: bad size");
    // The division drops an incomplete record at the end of the lump.
    const std::int64_t records = static_cast<std::int64_t>(vertexLump.size() / kVertexRecordSize);
    // 64-bit sums keep a huge firstVertex from overflowing past the range check.
    const std::int64_t count = static_cast<std::int64_t>(record.width) * record.height;
    if (record.firstVertex < 0 || record.firstVertex + count > records)
        Sys::Drop("R_LoadPatchSurface: patch vertices out of range in %s", fileName);

    PatchWorkArrays& work = R_PatchWorkArrays();
    const Overbright& overbright = R_Overbright();
    for (std::int64_t i = 0; i < count; ++i) {
        const std::size_t offset = static_cast<std::size_t>(record.firstVertex + i) * kVertexRecordSize;
        R_ReadVertexRecord(vertexLump.subspan(offset).first<kVertexRecordSize>(), work.input[i]);
        if (overbright.legacyOverBrightClamping)
            R_ShiftLightingColor(work.input[i].color, overbright.mapOverBrightBits);
    }
    RecentreTextureCoordinates(work.input, static_cast<int>(count));

    gridSurface_t* grid = R_TessellatePatch(record.width, record.height);
    // The LoD sphere comes from the record's box, not the tessellated points, so patches with
    // equal bounds land in one stitching group. A box from (0, -16, 0) to (32, 16, 40) gives
    // centre (16, 0, 20) and radius about 30.2.
    for (int i = 0; i < 3; ++i)
        grid->lodOrigin[i] = (record.bounds[0][i] + record.bounds[1][i]) * 0.5f;
    grid->lodRadius = VectorDistance(grid->lodOrigin, record.bounds[0]);
    R_SetSurfaceCullInfo(*grid);
    surface.data = &grid->surfaceType;
}
