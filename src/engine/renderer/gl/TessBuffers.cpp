/*
 * Streams the tessellator's vertexes and indexes to GL through one dynamic vertex buffer and one
 * dynamic index buffer. Tess_MapVBOs points tess.verts and tess.indexes at memory to fill;
 * Tess_UpdateVBOs then hands over what was written and, on the mapped paths, records where it
 * starts. The driver's capabilities pick the path: a persistently mapped ring, a range mapped per
 * batch, or an upload from the CPU arrays. tess.vertsWritten and tess.indexesWritten count
 * elements, not bytes, and carry the write position from batch to batch. The buffers must exist
 * before mapping and must still exist when Tess_UnmapVBOs runs.
 */
#include "engine/renderer/gl/TessBuffers.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/detail/VBORecords.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

TessRings tessRings;

namespace {

// A fence wait gives up its slice after 10 ms to say it is still waiting.
constexpr GLuint64 kFenceWaitNs = 10000000;

// Expects the new buffer to be bound to the target. Segment 0 is written first and so has no
// fence; the others get one at once, so that AdvancePersistentRing has a fence to wait on in the
// first lap too.
void InitPersistentRing(GLenum target, int elementSize, int segmentElements, persistentRing_t& ring)
{
    // For the indexes this is 4 * 1048576 * 4 = 16777216 bytes.
    GLsizeiptr size = static_cast<GLsizeiptr>(elementSize) * segmentElements * kRingSegments;
    glBufferStorage(target, size, nullptr, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT);
    ring.base = static_cast<uint8_t*>(
        glMapBufferRange(target, 0, size, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_PERSISTENT_BIT));
    ring.elementSize = elementSize;
    ring.segmentElements = segmentElements;
    ring.segment = 0;
    ring.fences[0] = nullptr;
    for (int segment = 1; segment < kRingSegments; ++segment)
        ring.fences[segment] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// The write position of the next segment, once the GPU is done with it.
int AdvancePersistentRing(persistentRing_t& ring)
{
    // Covers the commands issued so far, and with them any draws already issued from the segment
    // being left.
    ring.fences[ring.segment] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ring.segment = (ring.segment + 1) % kRingSegments;
    GLsync fence = ring.fences[ring.segment];
    for (;;) {
        GLenum result = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNs);
        // Only a timeout goes round again; any other result ends the wait.
        if (result != GL_TIMEOUT_EXPIRED)
            break;
        Log::DefaultLogger().Warn("long wait for GL buffer");
    }
    glDeleteSync(fence);
    ring.fences[ring.segment] = nullptr;
    // Counted in elements from the start of the buffer: segment 2 of the index ring begins at 2 *
    // 1048576 = 2097152.
    return ring.segment * ring.segmentElements;
}

void UnmapRing(GLenum target, persistentRing_t& ring)
{
    glUnmapBuffer(target);
    ring.base = nullptr;
    for (GLsync& fence : ring.fences) {
        // The segment being written holds no fence.
        if (fence)
            glDeleteSync(fence);
        fence = nullptr;
    }
}

// The next batch's place in one dynamic buffer: a segment of the ring, or a mapping of the
// buffer orphaned when fewer than a batch's elements remain.
template <typename Element>
Element* MapBatch(GLenum target, int& written, int batch, int capacity, persistentRing_t& ring)
{
    if (R_PersistentRing()) {
        // A batch must not straddle two segments, since each is fenced as a whole. After ten full
        // vertex batches written is 100000; 110000 passes 104857, so the next batch starts at
        // 104857 and the tail of segment 0 stays unused.
        if (written + batch > (ring.segment + 1) * ring.segmentElements)
            written = AdvancePersistentRing(ring);
        return reinterpret_cast<Element*>(ring.base) + written;
    }
    // New storage lets the GPU finish with the old while writing restarts at 0. With room for
    // 104857 vertexes, this happens once written exceeds 94857.
    if (capacity - written < batch) {
        glBufferData(target, static_cast<GLsizeiptr>(capacity) * sizeof(Element), nullptr, GL_DYNAMIC_DRAW);
        written = 0;
    }
    // Unsynchronized, so GL does not wait for the GPU: the elements from written on have not been
    // handed over since the storage was last replaced.
    return static_cast<Element*>(glMapBufferRange(target, static_cast<GLintptr>(written) * sizeof(Element),
        static_cast<GLsizeiptr>(batch) * sizeof(Element),
        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
}

// Hands one batch to GL; returns whether it was written into the mapped buffer.
template <typename Element>
void UpdateBatch(GLenum target, int count, int& written, int& base, Element*& pointer, const Element* cpu)
{
    GLsizeiptr bytes = static_cast<GLsizeiptr>(count) * sizeof(Element);
    if (R_MappedBuffers()) {
        if (R_PersistentRing()) {
            // Flush offsets count from the start of the mapping. The ring is mapped from byte 0 of
            // the buffer, a single batch from written, hence the 0 in the other branch.
            glFlushMappedBufferRange(target, static_cast<GLintptr>(written) * sizeof(Element), bytes);
        } else {
            glFlushMappedBufferRange(target, 0, bytes);
            glUnmapBuffer(target);
        }
        // Null makes the next Tess_MapVBOs look for a new place. Only count elements are used up,
        // not the whole room reserved, so the next batch follows directly.
        pointer = nullptr;
        base = written;
        written += count;
    } else {
        // Overwrites from byte 0 each time, so base and written stay as they are.
        glBufferSubData(target, 0, bytes, cpu);
    }
}

} // namespace

bool R_MappedBuffers()
{
    return GLimp_Config2().hasMapBufferRange;
}

bool R_PersistentRing()
{
    const glconfig2_t& config2 = GLimp_Config2();
    return config2.hasMapBufferRange && config2.hasBufferStorage && config2.hasSync;
}

VBO_t* R_CreateDynamicVBO(int numVertexes)
{
    R_SyncRenderThread();
    VBO_t* vbo = Renderer::detail::NewVBORecord("tessVertexArray_VBO");
    constexpr uint32_t stride = sizeof(shaderVertex_t);
    vbo->attribs[ATTR_INDEX_POSITION] = { 3, GL_FLOAT, false, stride, offsetof(shaderVertex_t, xyz), 0 };
    vbo->attribs[ATTR_INDEX_COLOR] = { 4, GL_UNSIGNED_BYTE, true, stride, offsetof(shaderVertex_t, color), 0 };
    vbo->attribs[ATTR_INDEX_QTANGENT] = { 4, GL_SHORT, true, stride, offsetof(shaderVertex_t, qtangents), 0 };
    vbo->attribs[ATTR_INDEX_TEXCOORD] = { 4, GL_FLOAT, false, stride, offsetof(shaderVertex_t, texCoords), 0 };
    vbo->attribBits = 0xf;
    vbo->usage = GL_DYNAMIC_DRAW;
    vbo->vertexesNum = static_cast<uint32_t>(numVertexes);
    // The size of one segment; a ring's storage is kRingSegments times as large.
    vbo->vertexesSize = vbo->vertexesNum * stride;
    glGenBuffers(1, &vbo->vertexesVBO);
    R_BindVBO(vbo);
    if (R_PersistentRing())
        InitPersistentRing(GL_ARRAY_BUFFER, stride, numVertexes, tessRings.vertexes);
    else
        glBufferData(GL_ARRAY_BUFFER, vbo->vertexesSize, nullptr, GL_DYNAMIC_DRAW);
    R_BindNullVBO();
    GL_CHECK_ERRORS();
    return vbo;
}

IBO_t* R_CreateDynamicIBO(int numIndexes)
{
    R_SyncRenderThread();
    IBO_t* ibo = Renderer::detail::NewIBORecord("tessVertexArray_IBO");
    ibo->indexesNum = static_cast<uint32_t>(numIndexes);
    ibo->indexesSize = ibo->indexesNum * sizeof(uint32_t);
    glGenBuffers(1, &ibo->indexesVBO);
    R_BindIBO(ibo);
    if (R_PersistentRing())
        InitPersistentRing(GL_ELEMENT_ARRAY_BUFFER, sizeof(uint32_t), numIndexes, tessRings.indexes);
    else
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, ibo->indexesSize, nullptr, GL_DYNAMIC_DRAW);
    R_BindNullIBO();
    GL_CHECK_ERRORS();
    return ibo;
}

void Tess_AllocateArrays()
{
    // aligned_alloc wants a size that is a multiple of the alignment: the indexes take 240000
    // bytes, which is 3750 * 64.
    tess.vertsBuffer = static_cast<shaderVertex_t*>(std::aligned_alloc(64, sizeof(shaderVertex_t) * kTessMaxVertexes));
    tess.indexesBuffer = static_cast<uint32_t*>(std::aligned_alloc(64, sizeof(uint32_t) * kTessMaxIndexes));
    tess.verts = nullptr;
    tess.indexes = nullptr;
    tess.vertsWritten = 0;
    tess.indexesWritten = 0;
}

void Tess_FreeArrays()
{
    std::free(tess.vertsBuffer);
    std::free(tess.indexesBuffer);
    tess.vertsBuffer = nullptr;
    tess.indexesBuffer = nullptr;
    tess.verts = nullptr;
    tess.indexes = nullptr;
}

void Tess_MapVBOs(bool forceCPU)
{
    if (forceCPU || !R_MappedBuffers()) {
        tess.verts = tess.vertsBuffer;
        tess.indexes = tess.indexesBuffer;
        return;
    }
    // A pointer still set is a place not yet handed over, so it is kept; mapping a buffer that is
    // already mapped is a GL error. The two are tested apart because Tess_UpdateVBOs may have used
    // up only one.
    if (!tess.verts) {
        R_BindVBO(tess.vbo);
        tess.verts = MapBatch<shaderVertex_t>(
            GL_ARRAY_BUFFER, tess.vertsWritten, kTessMaxVertexes, kMappedVertexes, tessRings.vertexes);
    }
    if (!tess.indexes) {
        R_BindIBO(tess.ibo);
        tess.indexes = MapBatch<uint32_t>(
            GL_ELEMENT_ARRAY_BUFFER, tess.indexesWritten, kTessMaxIndexes, kMappedIndexes, tessRings.indexes);
    }
}

void Tess_UpdateVBOs()
{
    GLimp_LogComment("--- Tess_UpdateVBOs( ) ---\n");
    GL_CHECK_ERRORS();
    // A count of zero or beyond the limit skips this buffer and leaves its pointer and write
    // position alone.
    if (tess.numVertexes > 0 && tess.numVertexes <= kTessMaxVertexes) {
        GLimp_LogCommentf("glBufferSubData( vbo = '%s', numVertexes = %i )\n", tess.vbo->name, tess.numVertexes);
        R_BindVBO(tess.vbo);
        UpdateBatch(GL_ARRAY_BUFFER, tess.numVertexes, tess.vertsWritten, tess.vertexBase, tess.verts,
            static_cast<const shaderVertex_t*>(tess.vertsBuffer));
        GL_CHECK_ERRORS();
    }
    if (tess.numIndexes > 0 && tess.numIndexes <= kTessMaxIndexes) {
        R_BindIBO(tess.ibo);
        UpdateBatch(GL_ELEMENT_ARRAY_BUFFER, tess.numIndexes, tess.indexesWritten, tess.indexBase, tess.indexes,
            static_cast<const uint32_t*>(tess.indexesBuffer));
        GL_CHECK_ERRORS();
    }
}

void Tess_UnmapVBOs()
{
    if (!R_MappedBuffers())
        return;
    // The ring stays mapped between batches, so it is unmapped whatever tess.verts and
    // tess.indexes hold.
    if (R_PersistentRing()) {
        if (tess.vbo) {
            R_BindVBO(tess.vbo);
            UnmapRing(GL_ARRAY_BUFFER, tessRings.vertexes);
        }
        if (tess.ibo) {
            R_BindIBO(tess.ibo);
            UnmapRing(GL_ELEMENT_ARRAY_BUFFER, tessRings.indexes);
        }
        return;
    }
    // Here a mapping is open only while a batch is mapped but not handed over; a pointer to the
    // CPU array is no mapping.
    if (tess.verts && tess.verts != tess.vertsBuffer) {
        R_BindVBO(tess.vbo);
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    if (tess.indexes && tess.indexes != tess.indexesBuffer) {
        R_BindIBO(tess.ibo);
        glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    }
}
