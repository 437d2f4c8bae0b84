#include "engine/client/cgame/CGameRenderRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace CGameRender {

void ReadSkeleton(IPC::Reader& reader, refSkeleton_t& skeleton)
{
    skeleton.type = reader.Read<int32_t>();
    uint32_t numBones = reader.Read<uint32_t>();
    if (numBones > kMaxWireBones)
        Sys::Drop("IPC: Size out of range in message");
    reader.ReadData(skeleton.bounds, sizeof(skeleton.bounds));
    reader.ReadData(&skeleton.scale, sizeof(skeleton.scale));
    if (numBones > static_cast<uint32_t>(kMaxBones))
        Sys::Drop("IPC: Too many bones for refSkeleton_t: %i", static_cast<int>(numBones));
    skeleton.numBones = static_cast<uint16_t>(numBones);
    reader.ReadData(skeleton.bones, numBones * sizeof(refBone_t));
}

void WriteSkeleton(IPC::Writer& writer, const refSkeleton_t& skeleton)
{
    writer.Write(skeleton.type);
    // The renderer never fills more than the array holds; a larger count is sent as the array.
    uint32_t numBones = std::min<uint32_t>(skeleton.numBones, kMaxBones);
    writer.Write(numBones);
    writer.WriteData(skeleton.bounds, sizeof(skeleton.bounds));
    writer.WriteData(&skeleton.scale, sizeof(skeleton.scale));
    writer.WriteData(skeleton.bones, numBones * sizeof(refBone_t));
}

void ReadEntity(IPC::Reader& reader, refEntity_t& entity)
{
    reader.ReadData(&entity, kRefEntityFieldBytes);
    // The module's flag byte may hold any value; as in every bool it sends, bit 0 counts.
    uint8_t flag;
    std::memcpy(&flag, reinterpret_cast<const uint8_t*>(&entity) + offsetof(refEntity_t, axisNotNormalized), 1);
    entity.axisNotNormalized = (flag & 1) != 0;
    ReadSkeleton(reader, entity.skeleton);
}

void WriteEntity(IPC::Writer& writer, const refEntity_t& entity)
{
    writer.WriteData(&entity, kRefEntityFieldBytes);
    WriteSkeleton(writer, entity.skeleton);
}

} // namespace CGameRender
