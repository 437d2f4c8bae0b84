#pragma once

// The renderer's records as the cgame sends and receives them. A skeleton's wire form is not
// its memory image: its bone count is widened to 32 bits and only that many bones follow.
// An entity is its fields as raw bytes, then its skeleton.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/QueryRecords.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Writer.h"

namespace CGameRender {

using Vec3 = std::array<float, 3>;
using Colour = std::array<float, 4>;
using Matrix = std::array<float, 16>;

// The largest bone count whose bones could be sized in 32 bits.
inline constexpr uint32_t kMaxWireBones = 0xFFFFFFFFu / sizeof(refBone_t);

// Reads a skeleton into `skeleton`, whose bones past the count are left as they were. Drops
// "IPC: Size out of range in message" for a count no message could hold and "IPC: Too many
// bones for refSkeleton_t: %i" above 256, before any bone is read.
void ReadSkeleton(IPC::Reader& reader, refSkeleton_t& skeleton);
void WriteSkeleton(IPC::Writer& writer, const refSkeleton_t& skeleton);
// Fills `entity`, which the caller has zeroed, with no allocation.
void ReadEntity(IPC::Reader& reader, refEntity_t& entity);
void WriteEntity(IPC::Writer& writer, const refEntity_t& entity);

// A decal request: the polygon's points and the projection; its result, the points and
// the fragments.
using MarkRequest = std::pair<std::vector<Vec3>, Vec3>;
using MarkResult = std::pair<std::vector<Vec3>, std::vector<markFragment_t>>;

} // namespace CGameRender

template <>
struct IPC::SerializeTraits<refSkeleton_t> {
    static constexpr size_t kMinSize = 36;
    static void Write(Writer& writer, const refSkeleton_t& value) { CGameRender::WriteSkeleton(writer, value); }
    static refSkeleton_t Read(Reader& reader)
    {
        refSkeleton_t skeleton {};
        CGameRender::ReadSkeleton(reader, skeleton);
        return skeleton;
    }
};

template <>
struct IPC::SerializeTraits<refEntity_t> {
    static constexpr size_t kMinSize = kRefEntityFieldBytes + SerializeTraits<refSkeleton_t>::kMinSize;
    static void Write(Writer& writer, const refEntity_t& value) { CGameRender::WriteEntity(writer, value); }
    static refEntity_t Read(Reader& reader)
    {
        refEntity_t entity {};
        CGameRender::ReadEntity(reader, entity);
        return entity;
    }
};
