// Marks on a real map with polygons, projections and limits from the input. The buffers are
// exactly as long as the limits say, so the sanitizer sees any write past them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/records/QueryRecords.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/world/Marks.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"

namespace {

struct Setup {
    Setup()
    {
        FS::PakPath::LoadPak({"fuzz", "", std::nullopt, FS::PAK_ZIP, "/usr/share/games/openarena/baseoa/pak6-patch088.pk3"},
            std::nullopt, "", FS::PakPath::Dependencies::Skip);
        Hunk_Init(256);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetTextureNameSource(TextureNameSource::Counter);
        R_InitImages();
        Renderer::Test::RestartWorldTables();
        RE_LoadWorldMap("maps/aggressor.bsp");
    }
};

// Reads the next value of the input, zero once it runs out.
template <typename T>
T Next(const uint8_t*& data, size_t& size)
{
    T value {};
    const size_t count = std::min(size, sizeof value);
    std::memcpy(&value, data, count);
    data += count;
    size -= count;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    // Counts of -8 to 119, limits of -8 to 503 points and -8 to 247 fragments.
    const int numPoints = Next<uint8_t>(data, size) % 128 - 8;
    const int maxPoints = Next<uint16_t>(data, size) % 512 - 8;
    const int maxFragments = Next<uint8_t>(data, size) - 8;
    // Most inputs give coordinates in the map's range, where surfaces are met; the others give
    // raw floats, infinities and NaNs among them.
    const bool rawFloats = Next<uint8_t>(data, size) & 1;
    const auto coordinate = [&] { return rawFloats ? Next<float>(data, size) : Next<int16_t>(data, size) * 0.125f; };
    float projection[3];
    for (float& value : projection)
        value = coordinate();
    std::vector<float> points(static_cast<size_t>(3 * std::max(numPoints, 0)));
    for (float& value : points)
        value = coordinate();
    std::vector<float> pointBuffer(static_cast<size_t>(3 * std::max(maxPoints, 0)));
    std::vector<markFragment_t> fragments(static_cast<size_t>(std::max(maxFragments, 0)));
    const int count = R_MarkFragments(numPoints, reinterpret_cast<const float(*)[3]>(points.data()), projection, maxPoints,
        pointBuffer.data(), maxFragments, fragments.data());
    if (count < 0 || count > std::max(maxFragments, 0))
        __builtin_trap();
    for (int i = 0; i < count; ++i) {
        const markFragment_t& fragment = fragments[static_cast<size_t>(i)];
        if (fragment.firstPoint < 0 || fragment.numPoints < 1 || fragment.firstPoint + fragment.numPoints > maxPoints)
            __builtin_trap();
    }
    return 0;
}
