/*
 * Creates, binds, lists and deletes the renderer's vertex and index buffers, along with a few
 * plain GL buffers kept in rendererBuffers. Records live in hunk memory and are entered in two
 * lists, which R_ShutdownVBOs walks to delete the GL names. A static vertex buffer is made in
 * three steps: lay out the attributes, copy them into temporary memory, upload. Binding goes
 * through glState, which remembers the current buffers so that repeated binds cost no GL call.
 * R_InitVBOs starts the lists afresh, and the tessellator's buffers join the same lists as the
 * static ones.
 */
#include "engine/renderer/gl/VBO.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/gl/detail/VBORecords.h"
#include "engine/renderer/records/LightTiles.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

RendererBuffers rendererBuffers;

namespace {

constexpr size_t kReservedBuffers = 100;

std::vector<VBO_t*>& VBOs()
{
    static std::vector<VBO_t*> list;
    return list;
}

std::vector<IBO_t*>& IBOs()
{
    static std::vector<IBO_t*> list;
    return list;
}

// The record is zeroed, so its GL name is 0 until a buffer is generated, and a name too long for
// its field is cut. The list holds plain pointers into the hunk: clearing it frees no record and
// deletes no GL buffer.
template <typename Record>
Record* NewRecord(const char* name, std::vector<Record*>& list)
{
    auto* record = static_cast<Record*>(ri.Hunk_Alloc(sizeof(Record), 0));
    *record = {};
    std::snprintf(record->name, sizeof(record->name), "%s", name);
    // Records can be made before R_InitVBOs has reserved the room.
    if (list.capacity() < kReservedBuffers)
        list.reserve(kReservedBuffers);
    list.push_back(record);
    return record;
}

constexpr uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    // For example, 6 rounded to a multiple of 4 is (6 + 3) / 4 * 4 = 8.
    return (value + multiple - 1) / multiple * multiple;
}

// Immutable storage where the driver has it; static data otherwise.
void UploadStatic(GLenum target, GLsizeiptr size, const void* data)
{
    // With flags of 0 the application can neither map the store nor change it with
    // glBufferSubData, so the data must be complete here.
    if (GLimp_Config2().hasBufferStorage)
        glBufferStorage(target, size, data, 0);
    else
        glBufferData(target, size, data, GL_STATIC_DRAW);
}

// Formatted only when markers are wanted: binds run several times a batch.
void LogBind(const char* function, const char* name)
{
    GLimp_LogCommentf("--- %s( %s ) ---\n", function, name);
}

// "%d.%02d MB" of a byte count, hundredths truncated.
std::string Megabytes(uint64_t size)
{
    // 240000 bytes give 0 whole megabytes and 24000000 >> 20 = 22 hundredths, so "0.22 MB".
    return Str::Format("%d.%02d MB", static_cast<int>(size >> 20), static_cast<int>(((size & 0xfffff) * 100) >> 20));
}

IBO_t* CreateStaticIBO(const char* name, const uint32_t* indexes, int numIndexes)
{
    R_SyncRenderThread();
    IBO_t* ibo = NewRecord(name, IBOs());
    ibo->indexesNum = static_cast<uint32_t>(numIndexes);
    ibo->indexesSize = ibo->indexesNum * sizeof(uint32_t);
    // An installed null back end takes the bytes instead of GL; the record is still listed, with a
    // GL name of 0.
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd()) {
        null->StoreBuffer(name, reinterpret_cast<const uint8_t*>(indexes), ibo->indexesSize);
        return ibo;
    }
    glGenBuffers(1, &ibo->indexesVBO);
    R_BindIBO(ibo);
    UploadStatic(GL_ELEMENT_ARRAY_BUFFER, ibo->indexesSize, indexes);
    R_BindNullIBO();
    return ibo;
}

void CreateGenericBuffers()
{
    static const float positions[4][3] = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 1, 0, 0 } };
    // A single colour serves all four vertexes: its spec gives a stride of 0 where the others give
    // the size of one element.
    static const uint8_t white[4] = { 255, 255, 255, 255 };
    static const float texCoords[4][2] = { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };
    const vertexAttributeSpec_t specs[] = {
        { ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, positions, 3, sizeof(positions[0]), 0 },
        { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, white, 4, 0, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, texCoords, 2, sizeof(texCoords[0]), 0 },
    };
    rendererBuffers.genericVBO = R_CreateStaticVBO("generic_VBO", std::begin(specs), std::end(specs), 4);

    // Both triangles run counter-clockwise with y up: (0,0), (1,1), (0,1) and (0,0), (1,0), (1,1).
    static const uint32_t indexes[6] = { 0, 2, 1, 0, 3, 2 };
    rendererBuffers.genericIBO = R_CreateStaticIBO("generic_IBO", indexes, 6);

    auto* quad = static_cast<vboMeshSurface_t*>(ri.Hunk_Alloc(sizeof(vboMeshSurface_t), 0));
    *quad = {};
    quad->surfaceType = SF_VBO_MESH;
    quad->numVerts = 4;
    quad->numIndexes = 6;
    quad->vbo = rendererBuffers.genericVBO;
    quad->ibo = rendererBuffers.genericIBO;
    rendererBuffers.genericQuad = quad;
}

// One vertex per light tile, at the tile's centre in clip space, with the matching texture
// coordinate of the window's tiles.
void CreateLighttileBuffer()
{
    const glconfig_t& config = GLimp_Config();
    int w = LightTileCount(config.vidWidth);
    int h = LightTileCount(config.vidHeight);
    std::vector<float> positions(static_cast<size_t>(w) * h * 2);
    std::vector<float> texCoords(positions.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t at = (static_cast<size_t>(y) * w + x) * 2;
            // With w = 4 the centres are -0.75, -0.25, 0.25 and 0.75.
            positions[at] = static_cast<float>(1 - w + 2 * x) / static_cast<float>(w);
            positions[at + 1] = static_cast<float>(1 - h + 2 * y) / static_cast<float>(h);
            // The tile's centre in pixels, scaled to -1..1 by the window's width. It equals the
            // position only when the window is exactly w whole tiles wide; a partly covered last
            // tile makes the two differ.
            texCoords[at]
                = static_cast<float>((2 * x + 1) * kLightTilePixels) / static_cast<float>(config.vidWidth) - 1.0f;
            texCoords[at + 1]
                = static_cast<float>((2 * y + 1) * kLightTilePixels) / static_cast<float>(config.vidHeight) - 1.0f;
        }
    }
    const vertexAttributeSpec_t specs[] = {
        { ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, positions.data(), 2, 2 * sizeof(float), 0 },
        { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_FLOAT, texCoords.data(), 2, 2 * sizeof(float), 0 },
    };
    rendererBuffers.lighttileVBO = R_CreateStaticVBO("lighttile_VBO", std::begin(specs), std::end(specs), w * h);
}

// The store's contents are undefined until something writes them. The binding bypasses glState, so
// this is meant for targets that glState does not track, unlike the array and element array
// targets.
GLuint CreatePlainBuffer(GLenum target, GLsizeiptr size, GLenum usage)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, size, nullptr, usage);
    glBindBuffer(target, 0);
    return buffer;
}

// How many of the material system's buffers this start makes.
int MaterialBufferCount()
{
    if (!GLimp_Config2().hasMaterialSystem)
        return 0;
    // One more buffer in debug mode. R_InitVBOs generates names for the first slots only; the rest
    // stay 0, which DeleteBuffer and the listing skip.
    return r_materialDebug.Get() ? 8 : 7;
}

void DeleteBuffer(GLuint& buffer)
{
    if (buffer)
        glDeleteBuffers(1, &buffer);
    // Zeroing the name makes a second call do nothing.
    buffer = 0;
}

} // namespace

// Drops the records and names without any GL call, so GL buffers that still exist are not deleted
// here.
void Renderer::detail::ForgetBuffersWithoutGL()
{
    VBOs().clear();
    IBOs().clear();
    rendererBuffers = {};
}

// Puts the tessellator's buffers, made elsewhere, in the same list, so that R_ShutdownVBOs deletes
// them and R_ListVBOsCmd shows them.
VBO_t* Renderer::detail::NewVBORecord(const char* name)
{
    return NewRecord(name, VBOs());
}

IBO_t* Renderer::detail::NewIBORecord(const char* name)
{
    return NewRecord(name, IBOs());
}

const std::vector<VBO_t*>& R_VBOList()
{
    return VBOs();
}

const std::vector<IBO_t*>& R_IBOList()
{
    return IBOs();
}

// Works out where each attribute goes without touching GL or the source data. Attributes without
// frames are interleaved in one block at the start; those with frames are interleaved in a second
// block that repeats the whole vertex range once per frame. Frame f of vertex v is therefore at
// ofs + f * frameOffset + v * stride.
VBO_t* R_LayOutStaticVBO(
    const char* name, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end, int numVertexes, int numFrames)
{
    R_SyncRenderThread();
    VBO_t* vbo = NewRecord(name, VBOs());
    vbo->vertexesNum = static_cast<uint32_t>(numVertexes);
    vbo->numFrames = static_cast<uint32_t>(numFrames);
    vbo->usage = GL_STATIC_DRAW;

    uint32_t vertexSize = 0;
    uint32_t frameSize = 0;
    for (const vertexAttributeSpec_t* spec = begin; spec != end; ++spec) {
        vboAttributeLayout_t& layout = vbo->attribs[spec->attrIndex];
        vbo->attribBits |= 1u << spec->attrIndex;
        layout.componentType = spec->componentStorageType;
        // Falls back to full floats before the size is computed, so the offsets and the total
        // follow the type really stored.
        if (layout.componentType == GL_HALF_FLOAT && !GLimp_Config2().hasHalfFloatVertex)
            layout.componentType = GL_FLOAT;
        layout.numComponents = static_cast<uint32_t>(spec->numComponents);
        layout.normalize = (spec->attrOptions & ATTR_OPTION_NORMALIZE) != 0;
        // Picks the running size of the block this attribute belongs to; it serves as the
        // attribute's offset and is then advanced.
        uint32_t& size = (spec->attrOptions & ATTR_OPTION_HAS_FRAMES) ? frameSize : vertexSize;
        layout.ofs = size;
        // Keeps every attribute on a 4-byte boundary: three half floats take 6 bytes, and the next
        // attribute starts 8 further on.
        size = RoundUp(layout.ofs + layout.numComponents * R_ComponentSize(layout.componentType), 4);
    }

    // The framed block starts on a 32-byte boundary. With 4 vertexes of 20 bytes, base is 80
    // rounded up to 96; with 2 frames of 16 bytes per vertex, frameOffset is 64 and the total 96 +
    // 4 * 2 * 16 = 224.
    uint32_t base = RoundUp(vbo->vertexesNum * vertexSize, 32);
    vbo->vertexesSize = base + vbo->vertexesNum * vbo->numFrames * frameSize;
    // Needs a second pass, because strides and base are known only once all the attributes have
    // been added up.
    for (const vertexAttributeSpec_t* spec = begin; spec != end; ++spec) {
        vboAttributeLayout_t& layout = vbo->attribs[spec->attrIndex];
        if (spec->attrOptions & ATTR_OPTION_HAS_FRAMES) {
            layout.stride = frameSize;
            layout.frameOffset = frameSize * vbo->vertexesNum;
            layout.ofs += base;
        } else {
            layout.stride = vertexSize;
        }
    }
    return vbo;
}

// Expects vertexesSize bytes arranged as R_LayOutStaticVBO laid them out. The GL name must be
// generated before R_BindVBO, which binds whatever name the record holds.
void R_UploadStaticVBO(VBO_t* vbo, const uint8_t* data)
{
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd()) {
        null->StoreBuffer(vbo->name, data, vbo->vertexesSize);
        return;
    }
    glGenBuffers(1, &vbo->vertexesVBO);
    R_BindVBO(vbo);
    UploadStatic(GL_ARRAY_BUFFER, vbo->vertexesSize, data);
    R_BindNullVBO();
    GL_CHECK_ERRORS();
}

VBO_t* R_CreateStaticVBO(
    const char* name, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end, int numVertexes, int numFrames)
{
    VBO_t* vbo = R_LayOutStaticVBO(name, begin, end, numVertexes, numFrames);
    auto* data = static_cast<uint8_t*>(ri.Hunk_AllocateTempMemory(static_cast<int>(vbo->vertexesSize)));
    for (const vertexAttributeSpec_t* spec = begin; spec != end; ++spec) {
        const vboAttributeLayout_t& layout = vbo->attribs[spec->attrIndex];
        // Framed attributes are copied in one run over all frames. That works because frameOffset
        // is stride * vertexesNum, so each frame begins right where the last one ended.
        const uint32_t count = (spec->attrOptions & ATTR_OPTION_HAS_FRAMES) ? vbo->vertexesNum * vbo->numFrames : vbo->vertexesNum;
        R_CopyVertexAttribute(layout, *spec, count, data + layout.ofs);
    }
    R_UploadStaticVBO(vbo, data);
    // The temporary copy can go now, since GL has taken its own copy by the time the upload call
    // returns.
    ri.Hunk_FreeTempMemory(data);
    return vbo;
}

IBO_t* R_CreateStaticIBO(const char* name, const uint32_t* indexes, int numIndexes)
{
    // Callers must expect null for an empty list; R_BindIBO drops on it.
    if (numIndexes <= 0)
        return nullptr;
    IBO_t* ibo = CreateStaticIBO(name, indexes, numIndexes);
    GL_CHECK_ERRORS();
    return ibo;
}

IBO_t* R_CreateStaticTriangleIBO(const char* name, int numTriangles, const uint32_t (*triangles)[3])
{
    if (numTriangles <= 0)
        return nullptr;
    // The triangles lie one after another, so the first one's address serves as a flat array: 2
    // triangles are 6 indexes.
    return CreateStaticIBO(name, triangles[0], numTriangles * 3);
}

void R_BindVBO(VBO_t* vbo)
{
    if (!vbo)
        Sys::Drop("R_BindVBO: NULL vbo");
    LogBind("R_BindVBO", vbo->name);
    if (glState.currentVBO == vbo)
        return;
    glState.currentVBO = vbo;
    // In GL an attribute pointer refers to the buffer that was bound when it was set, so what
    // glState remembers of the previous buffer's attributes must not carry over to this one.
    glState.vertexAttribPointersSet = 0;
    glState.vertexAttribsInterpolation = -1.0f;
    glState.vertexAttribsNewFrame = 0;
    glState.vertexAttribsOldFrame = 0;
    glBindBuffer(GL_ARRAY_BUFFER, vbo->vertexesVBO);
    // Counts real binds only; a repeat has returned above.
    ++backEnd.pc.vboBinds;
}

void R_BindNullVBO()
{
    GLimp_LogComment("--- R_BindNullVBO ---\n");
    if (glState.currentVBO) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // With null here, the next R_BindVBO binds again and resets the attribute state, even for
        // the same buffer.
        glState.currentVBO = nullptr;
    }
    GL_CHECK_ERRORS();
}

void R_BindIBO(IBO_t* ibo)
{
    if (!ibo)
        Sys::Drop("R_BindIBO: NULL ibo");
    LogBind("R_BindIBO", ibo->name);
    if (glState.currentIBO == ibo)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo->indexesVBO);
    ++backEnd.pc.iboBinds;
    glState.currentIBO = ibo;
}

void R_BindNullIBO()
{
    GLimp_LogComment("--- R_BindNullIBO ---\n");
    if (!glState.currentIBO)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glState.currentIBO = nullptr;
    // Also forgets the vertex attribute pointers, though the vertex buffer stays bound. An early
    // return above leaves them alone.
    glState.vertexAttribPointersSet = 0;
}

void R_InitVBOs()
{
    Log::DefaultLogger().Debug("------- R_InitVBOs -------");
    R_SyncRenderThread();
    // Clearing deletes no GL buffers, so those of an earlier start must already have gone through
    // R_ShutdownVBOs.
    VBOs().clear();
    VBOs().reserve(kReservedBuffers);
    IBOs().clear();
    IBOs().reserve(kReservedBuffers);
    rendererBuffers = {};

    Tess_AllocateArrays();
    // Mapped buffers are larger than one batch so that several fit before the ring moves on or the
    // storage is replaced; the upload path rewrites the same range and needs only one.
    bool mapped = R_MappedBuffers();
    tess.vbo = R_CreateDynamicVBO(mapped ? kMappedVertexes : kTessMaxVertexes);
    tess.ibo = R_CreateDynamicIBO(mapped ? kMappedIndexes : kTessMaxIndexes);
    CreateGenericBuffers();
    const glconfig2_t& config2 = GLimp_Config2();
    if (config2.realtimeLighting && r_realtimeLightingRenderer.Get() == 1)
        CreateLighttileBuffer();
    rendererBuffers.colorGradePBO = CreatePlainBuffer(GL_PIXEL_PACK_BUFFER, kColorGradePBOSize, GL_STREAM_COPY);
    if (config2.realtimeLighting && config2.hasUniformBufferObject)
        rendererBuffers.dlightUBO = CreatePlainBuffer(GL_UNIFORM_BUFFER, kDlightUBOSize, GL_DYNAMIC_DRAW);
    // Only names are made here; no storage is given to these buffers yet.
    if (int count = MaterialBufferCount())
        glGenBuffers(count, rendererBuffers.materialBuffers);
    GL_CHECK_ERRORS();
}

void R_ShutdownVBOs()
{
    Log::DefaultLogger().Debug("------- R_ShutdownVBOs -------");
    // Comes first: it binds tess.vbo and tess.ibo to unmap them, and compares tess.verts with the
    // CPU array that Tess_FreeArrays releases further down.
    Tess_UnmapVBOs();
    // Unbinds through glState, so that it does not keep pointers to records whose buffers are
    // about to be deleted.
    R_BindNullVBO();
    R_BindNullIBO();
    DeleteBuffer(rendererBuffers.colorGradePBO);
    // Includes the dynamic, generic and light tile buffers, which all have records in these lists.
    for (VBO_t* vbo : VBOs())
        DeleteBuffer(vbo->vertexesVBO);
    for (IBO_t* ibo : IBOs())
        DeleteBuffer(ibo->indexesVBO);
    VBOs().clear();
    IBOs().clear();
    Tess_FreeArrays();
    DeleteBuffer(rendererBuffers.dlightUBO);
    for (GLuint& buffer : rendererBuffers.materialBuffers)
        DeleteBuffer(buffer);
    rendererBuffers = {};
    tess.vbo = nullptr;
    tess.ibo = nullptr;
}

void R_ListVBOsCmd()
{
    Cmd::CmdBase::Print(" size          name");
    Cmd::CmdBase::Print("----------------------------------------------------------");
    // 64 bits, since the sum of many 32-bit sizes can exceed 32 bits.
    uint64_t vertexesSize = 0;
    for (const VBO_t* vbo : VBOs()) {
        Cmd::CmdBase::Print("%s %s", Megabytes(vbo->vertexesSize), vbo->name);
        vertexesSize += vbo->vertexesSize;
    }
    uint64_t indexesSize = 0;
    for (const IBO_t* ibo : IBOs()) {
        Cmd::CmdBase::Print("%s %s", Megabytes(ibo->indexesSize), ibo->name);
        indexesSize += ibo->indexesSize;
    }
    // The material system's buffers, by the size of the store they have so far.
    for (size_t slot = 0; slot < std::size(kMaterialBufferNames); ++slot) {
        const GLuint name = rendererBuffers.materialBuffers[slot];
        if (!name)
            continue;
        GLint size = 0;
        // Uses the copy target so that the array and element array bindings that glState tracks
        // are left alone. A buffer without storage reports 0 and prints "0.00 MB". These sizes do
        // not enter the totals below.
        glBindBuffer(GL_COPY_READ_BUFFER, name);
        glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        Cmd::CmdBase::Print("%s %s", Megabytes(static_cast<uint64_t>(size)), kMaterialBufferNames[slot]);
    }
    Cmd::CmdBase::Print(" %i total VBOs", static_cast<int>(VBOs().size()));
    Cmd::CmdBase::Print(" %s total vertices memory", Megabytes(vertexesSize));
    Cmd::CmdBase::Print(" %i total IBOs", static_cast<int>(IBOs().size()));
    Cmd::CmdBase::Print(" %s total triangle indices memory", Megabytes(indexesSize));
}
