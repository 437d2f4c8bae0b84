#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// GL types by their fixed widths, so that GL headers stay out of this header.
struct __GLsync;

// One of the material system's named GL buffers. Its GL name is made by the renderer start
// (rendererBuffers.materialBuffers, slot `slot`) and freed by its shut-down; this object
// keeps the mapping and the fences of its areas. Sizes are in 32-bit words, as the compute
// programs count.
class GLBuffer {
public:
    GLBuffer(const char* name, uint32_t slot, uint32_t bindingPoint, uint32_t flags, uint32_t mapFlags);
    GLBuffer(const GLBuffer&) = delete;
    GLBuffer& operator=(const GLBuffer&) = delete;

    const char* const name;
    const uint32_t bindingPoint;
    // Buffer-storage flags (GL_MAP_WRITE_BIT and the like), and what mapping adds to them.
    const uint32_t flags;
    const uint32_t mapFlags;
    // How long a fence of one area may take to signal, in nanoseconds.
    uint64_t syncTimeout = 10'000'000'000;
    // The target it was mapped through, which unmapping uses.
    uint32_t target = 0;
    bool mapped = false;
    // One fence per area, null while none is pending.
    std::vector<__GLsync*> syncs;
    uint64_t area = 0;
    uint64_t areaSize = 0;
    uint64_t areaCount = 0;
    uint32_t* data = nullptr;

    // The GL name; 0 until the renderer start has made it.
    [[nodiscard]] uint32_t Id() const;

    void BindBuffer(uint32_t bindTarget) const;
    void BindBufferBase(uint32_t bindTarget) const;
    void UnBindBufferBase(uint32_t bindTarget) const;

    // Both work on the buffer bound to bufferTarget. Re-specifies the data store with `words`
    // words (null data leaves them undefined).
    void BufferData(uint32_t bufferTarget, size_t words, const void* initial, uint32_t usage) const;
    // Immutable storage of areas × wordsPerArea words with `flags`, and one fence slot per area.
    void BufferStorage(uint32_t bufferTarget, uint64_t wordsPerArea, uint64_t areas, const void* initial);

    // Maps every area from word 0 with flags | mapFlags; while mapped, the same pointer again.
    [[nodiscard]] uint32_t* MapBufferRange(uint32_t mapTarget);
    // Maps `words` words from word `offset` (the store re-specified by BufferData).
    [[nodiscard]] uint32_t* MapBufferRange(uint32_t mapTarget, uint64_t offset, uint64_t words);
    // With explicit flushing: makes words [offset, offset + words) of the mapping visible.
    void FlushMappedRange(uint64_t offset, uint64_t words) const;
    void UnmapBuffer();

    // Puts a fence after the commands that write the current area, and moves to the next.
    void FenceAreaAndAdvance();
    // Waits for the current area's fence, if any, and drops the game with "Failed buffer %s
    // area %u sync" when it does not signal within syncTimeout.
    void WaitForArea();

    // Unmaps it and deletes its fences at renderer shut-down, before the name goes.
    void Reset();

private:
    uint32_t* Map(uint32_t mapTarget, uint64_t offset, uint64_t words, uint32_t access);

    const uint32_t m_slot;
};

// The eight buffers, in the order of the renderer start's names (kMaterialBufferNames).
extern GLBuffer materialsSSBO;
extern GLBuffer surfaceDescriptorsSSBO;
extern GLBuffer surfaceCommandsSSBO;
extern GLBuffer culledCommandsBuffer;
extern GLBuffer surfaceBatchesUBO;
extern GLBuffer atomicCommandCountersBuffer;
extern GLBuffer portalSurfacesSSBO;
extern GLBuffer debugSSBO;

inline constexpr size_t kMaterialBufferCount = 8;
[[nodiscard]] const std::array<GLBuffer*, kMaterialBufferCount>& MaterialBuffers();
