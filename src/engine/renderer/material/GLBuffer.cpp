/*
 * Gives eight global buffer objects a common path from storage to mapping to fencing. The GL name
 * is looked up at each use, so the objects can be constructed before the renderer has made any
 * names. A caller binds the buffer, gives it storage with BufferData or BufferStorage, then maps
 * it; target, data and mapped describe that one mapping until UnmapBuffer or Reset. BufferStorage
 * also sets up a ring of areas, where WaitForArea waits for the current area's fence and
 * FenceAreaAndAdvance fences it and steps to the next.
 */
#include "engine/renderer/material/GLBuffer.h"

#include <GL/glew.h>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/gl/VBO.h"

// Bindings, storage flags and map flags the compute and material programs are written for.
GLBuffer materialsSSBO("materials", 0, 0, GL_MAP_WRITE_BIT, GL_MAP_INVALIDATE_RANGE_BIT);
GLBuffer surfaceDescriptorsSSBO("surfaceDescriptors", 1, 1, GL_MAP_WRITE_BIT, GL_MAP_INVALIDATE_RANGE_BIT);
GLBuffer surfaceCommandsSSBO("surfaceCommands", 2, 2, GL_MAP_WRITE_BIT, GL_MAP_FLUSH_EXPLICIT_BIT);
GLBuffer culledCommandsBuffer("culledCommands", 3, 3, GL_MAP_WRITE_BIT, GL_MAP_FLUSH_EXPLICIT_BIT);
// Binding 0 does not collide with "materials": uniform buffers and shader storage buffers have
// separate sets of indexed binding points.
GLBuffer surfaceBatchesUBO("surfaceBatches", 4, 0, GL_MAP_WRITE_BIT, GL_MAP_INVALIDATE_RANGE_BIT);
GLBuffer atomicCommandCountersBuffer("atomicCommandCounters", 5, 4, GL_MAP_WRITE_BIT, GL_MAP_FLUSH_EXPLICIT_BIT);
// Mapping adds no flags, since the storage flags already ask for a persistent read mapping, which
// may stay in place while the GPU uses the buffer.
GLBuffer portalSurfacesSSBO("portalSurfaces", 6, 5, GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT, 0);
GLBuffer debugSSBO("debug", 7, 10, GL_MAP_WRITE_BIT, GL_MAP_INVALIDATE_RANGE_BIT);

const std::array<GLBuffer*, kMaterialBufferCount>& MaterialBuffers()
{
    static const std::array<GLBuffer*, kMaterialBufferCount> buffers = {&materialsSSBO, &surfaceDescriptorsSSBO,
        &surfaceCommandsSSBO, &culledCommandsBuffer, &surfaceBatchesUBO, &atomicCommandCountersBuffer,
        &portalSurfacesSSBO, &debugSSBO};
    return buffers;
}

GLBuffer::GLBuffer(const char* name, uint32_t slot, uint32_t bindingPoint, uint32_t flags, uint32_t mapFlags)
    : name(name)
    , bindingPoint(bindingPoint)
    , flags(flags)
    , mapFlags(mapFlags)
    , m_slot(slot)
{
}

uint32_t GLBuffer::Id() const
{
    return rendererBuffers.materialBuffers[m_slot];
}

void GLBuffer::BindBuffer(uint32_t bindTarget) const
{
    glBindBuffer(bindTarget, Id());
}

void GLBuffer::BindBufferBase(uint32_t bindTarget) const
{
    // This also replaces the buffer on the general binding of bindTarget, as glBindBufferBase sets
    // both.
    glBindBufferBase(bindTarget, bindingPoint, Id());
}

void GLBuffer::UnBindBufferBase(uint32_t bindTarget) const
{
    glBindBufferBase(bindTarget, bindingPoint, 0);
}

void GLBuffer::BufferData(uint32_t bufferTarget, size_t words, const void* initial, uint32_t usage) const
{
    glBufferData(bufferTarget, static_cast<GLsizeiptr>(words * sizeof(uint32_t)), initial, usage);
}

void GLBuffer::BufferStorage(uint32_t bufferTarget, uint64_t wordsPerArea, uint64_t areas, const void* initial)
{
    areaSize = wordsPerArea;
    areaCount = areas;
    area = 0;
    glBufferStorage(bufferTarget, static_cast<GLsizeiptr>(areaSize * areaCount * sizeof(uint32_t)), initial, flags);
    // A non-empty syncs is what tells the fence methods that the buffer has areas; without
    // BufferStorage they return at once.
    syncs.assign(areaCount, nullptr);
}

uint32_t* GLBuffer::Map(uint32_t mapTarget, uint64_t offset, uint64_t words, uint32_t access)
{
    // The requested target, range and access are ignored while a mapping exists, so another range
    // needs UnmapBuffer first.
    if (mapped)
        return data;
    target = mapTarget;
    data = static_cast<uint32_t*>(glMapBufferRange(mapTarget, static_cast<GLintptr>(offset * sizeof(uint32_t)),
        static_cast<GLsizeiptr>(words * sizeof(uint32_t)), access));
    // After a failed map the buffer still counts as unmapped, so the next call tries again and
    // UnmapBuffer does nothing.
    mapped = data != nullptr;
    return data;
}

uint32_t* GLBuffer::MapBufferRange(uint32_t mapTarget)
{
    return Map(mapTarget, 0, areaSize * areaCount, flags | mapFlags);
}

uint32_t* GLBuffer::MapBufferRange(uint32_t mapTarget, uint64_t offset, uint64_t words)
{
    return Map(mapTarget, offset, words, flags | mapFlags);
}

void GLBuffer::FlushMappedRange(uint64_t offset, uint64_t words) const
{
    // The offset counts from the start of the mapped range: with words mapped from 12, offset 0
    // flushes word 12 of the buffer.
    glFlushMappedBufferRange(target, static_cast<GLintptr>(offset * sizeof(uint32_t)),
        static_cast<GLsizeiptr>(words * sizeof(uint32_t)));
}

void GLBuffer::UnmapBuffer()
{
    if (!mapped)
        return;
    // GL unmaps whatever is bound to target, so this buffer must be bound there; Reset binds it
    // for that reason.
    glUnmapBuffer(target);
    mapped = false;
    data = nullptr;
}

void GLBuffer::FenceAreaAndAdvance()
{
    if (syncs.empty())
        return;
    // A fence nobody waited for is replaced here, so it is deleted first.
    if (syncs[area])
        glDeleteSync(syncs[area]);
    syncs[area] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    area = (area + 1) % areaCount;
}

void GLBuffer::WaitForArea()
{
    if (syncs.empty() || !syncs[area])
        return;
    // The flush bit submits the fence itself; otherwise the wait could last until the timeout on a
    // command still queued.
    GLenum result = glClientWaitSync(syncs[area], GL_SYNC_FLUSH_COMMANDS_BIT, syncTimeout);
    // The fence goes before the result is judged, so a drop leaves no pending fence in this area.
    glDeleteSync(syncs[area]);
    syncs[area] = nullptr;
    if (result == GL_TIMEOUT_EXPIRED || result == GL_WAIT_FAILED)
        Sys::Drop("Failed buffer %s area %u sync", name, static_cast<unsigned>(area));
}

void GLBuffer::Reset()
{
    if (mapped) {
        glBindBuffer(target, Id());
        UnmapBuffer();
        glBindBuffer(target, 0);
    }
    for (GLsync& sync : syncs) {
        if (sync)
            glDeleteSync(sync);
    }
    syncs.clear();
    target = 0;
    area = 0;
    areaSize = 0;
    areaCount = 0;
}
