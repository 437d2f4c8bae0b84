#include "engine/renderer/material/MaterialSystem.h"

#include <algorithm>
#include <cstring>

#include <GL/glew.h>

#include "engine/core/log/Log.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/sys/GLErrors.h"

namespace {

// Words of one surface command, of one culled command ({count, 1, firstIndex, 0,
// baseInstance}, the GL draw-elements-indirect layout) and of one view-frame's counters.
constexpr uint64_t kSurfaceCommandWords = 4;
constexpr uint64_t kCulledCommandWords = 5;
constexpr uint64_t kViewCounterWords = kMaxViews * kMaxCommandCounters;
constexpr uint64_t kPortalSurfaceWords = sizeof(PortalSurface) / sizeof(uint32_t);

// A store that the CPU writes once: re-specified, mapped, filled and unmapped.
void WriteOnce(GLBuffer& buffer, uint32_t target, const std::vector<uint32_t>& words, uint32_t usage)
{
    buffer.BindBuffer(target);
    buffer.BufferData(target, words.size(), nullptr, usage);
    if (!words.empty()) {
        uint32_t* mapped = buffer.MapBufferRange(target, 0, words.size());
        if (mapped)
            std::memcpy(mapped, words.data(), words.size() * sizeof(uint32_t));
        buffer.UnmapBuffer();
    }
    glBindBuffer(target, 0);
}

// An immutable store of `areas` areas, written through an explicitly flushed mapping.
void WriteStorage(GLBuffer& buffer, uint32_t target, uint64_t areaWords, uint64_t areas,
    const std::vector<uint32_t>& viewFrameWords)
{
    buffer.BindBuffer(target);
    buffer.BufferStorage(target, areaWords, areas, nullptr);
    const uint64_t words = areaWords * areas;
    if (uint32_t* mapped = words ? buffer.MapBufferRange(target) : nullptr) {
        std::memset(mapped, 0, words * sizeof(uint32_t));
        // Every view-frame starts from the same commands.
        for (uint64_t copy = 0; !viewFrameWords.empty() && copy < kMaxViewFrames; ++copy)
            std::memcpy(mapped + copy * viewFrameWords.size(), viewFrameWords.data(), viewFrameWords.size() * sizeof(uint32_t));
        buffer.FlushMappedRange(0, words);
        buffer.UnmapBuffer();
    }
    glBindBuffer(target, 0);
}

} // namespace

void MaterialSystem::UploadWorldMaterials(const WorldMaterialBuffers& buffers)
{
    WriteOnce(materialsSSBO, GL_SHADER_STORAGE_BUFFER, buffers.materials, GL_DYNAMIC_DRAW);
    WriteOnce(surfaceDescriptorsSSBO, GL_SHADER_STORAGE_BUFFER, buffers.surfaceDescriptors, GL_STATIC_DRAW);
    WriteStorage(surfaceCommandsSSBO, GL_SHADER_STORAGE_BUFFER, surfaceCommandsCount * kSurfaceCommandWords * kMaxViewFrames,
        1, buffers.surfaceCommands);
    WriteStorage(culledCommandsBuffer, GL_SHADER_STORAGE_BUFFER,
        surfaceCommandsCount * kCulledCommandWords * kMaxViewFrames, 1, {});
    WriteOnce(surfaceBatchesUBO, GL_UNIFORM_BUFFER, buffers.surfaceBatches, GL_STATIC_DRAW);
    WriteStorage(atomicCommandCountersBuffer, GL_ATOMIC_COUNTER_BUFFER, kViewCounterWords, kMaxFrames, {});
    if (r_materialDebug.Get())
        WriteOnce(debugSSBO, GL_SHADER_STORAGE_BUFFER,
            std::vector<uint32_t>(surfaceCommandsCount * kMaxViewFrames, 0), GL_STATIC_DRAW);
    GL_CHECK_ERRORS();

    if (!totalPortals)
        return;
    // Every view of both frames starts with every portal unrated.
    std::vector<PortalSurface> records;
    records.reserve(totalPortals * kMaxViewFrames);
    for (uint32_t copy = 0; copy < kMaxViewFrames; ++copy)
        records.insert(records.end(), portalBounds.begin(), portalBounds.end());
    portalSurfacesSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    portalSurfacesSSBO.BufferStorage(GL_SHADER_STORAGE_BUFFER, totalPortals * kPortalSurfaceWords * kMaxViews,
        kMaxFrames, records.data());
    (void)portalSurfacesSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

bool MaterialSystem::GenerateWorldMaterials(const drawSurf_t* surfaces, size_t count)
{
    WorldMaterialBuffers buffers;
    // A drop out of the recording ("Exceeded max DrawCommand textures") must leave texture
    // binding and the tessellator drawing again.
    struct Recording {
        Recording() { drawCommandTextures.generatingWorldCommandBuffer = true; }
        ~Recording()
        {
            drawCommandTextures.generatingWorldCommandBuffer = false;
            drawCommandTextures.count = 0;
        }
    };
    bool built = false;
    {
        const Recording recording;
        built = BuildWorldMaterials(surfaces, count, buffers);
    }
    if (!built) {
        // Nothing of it stays: the world is drawn the ordinary way until the next one.
        const MaterialWorldHooks hooks = worldHooks;
        const uint8_t stages = maxStages;
        auto offScreen = portalOffScreen;
        *this = MaterialSystem();
        worldHooks = hooks;
        maxStages = stages;
        portalOffScreen = offScreen;
        worldRefused = true;
        return false;
    }
    UploadWorldMaterials(buffers);
    generatedWorldCommandBuffer = true;
    return true;
}
