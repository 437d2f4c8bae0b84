/*
 * Turns the bytes of an MD3 file into an mdvModel_t on the hunk, with a static vertex buffer and
 * index buffer for each surface. R_LoadMD3 first proves that the counts, offsets and triangle
 * indices stay inside the file; the reading code after that makes no range checks and depends on
 * this order. Surfaces are then decoded to floats, given tangent frames and handed to the buffer
 * makers, which can be replaced. A malformed file gives a warning and false, while a surface over
 * the size limits drops.
 */
#include "engine/renderer/model/LoadMD3.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/detail/MD3Buffers.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/view/SurfaceType.h"

namespace {

constexpr int kMD3Version = 15;
constexpr int kMaxSurfaceVerts = 10000;
constexpr int kMaxSurfaceTriangles = 20000;
// Positions are signed 16-bit numbers in steps of 1/64 unit: a stored 640 means 10 units, and the
// range is -512 to just under 512.
constexpr double kXyzScale = 1.0 / 64;
constexpr double kNormalAngleScale = 0.024639942381096416; // 2π / 255
// Brings that range of ±512 units into ±1, which the normalized 16-bit position stream of the
// vertex buffer can hold.
constexpr float kPositionToUnit = 1.0f / 512;

// Record sizes in the file, in bytes. They are 64-bit so that a count from the file times a size
// is computed without int overflow.
constexpr int64_t kHeaderSize = 108;
constexpr int64_t kFrameSize = 56;
constexpr int64_t kTagSize = 112;
constexpr int64_t kSurfaceHeaderSize = 108;
constexpr int64_t kShaderSize = 68;
constexpr int64_t kTriangleSize = 12;
constexpr int64_t kTexCoordSize = 8;
constexpr int64_t kVertexSize = 8;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// A function-local static is built on first use, so the GL makers are in place for the first
// caller whatever the order of static initialisation.
MD3BufferMakers& Makers()
{
    static MD3BufferMakers makers { &R_CreateStaticVBO, &R_CreateStaticTriangleIBO };
    return makers;
}

// Little-endian fields at checked offsets of the file.
class FileView {
public:
    FileView(const uint8_t* bytes, int64_t size)
        : m_bytes(bytes)
        , m_size(size)
    {
    }
    [[nodiscard]] int64_t Size() const { return m_size; }
    // Compares by subtraction, so offset and length are never added and cannot overflow. In a file
    // of 100 bytes a length of 40 fits at offset 60 but not at 61; an empty range fits even at
    // offset 100.
    [[nodiscard]] bool Holds(int64_t offset, int64_t length) const
    {
        return offset >= 0 && length >= 0 && length <= m_size && offset <= m_size - length;
    }
    // Copies the bytes because a field may lie at an unaligned address, where reading through a
    // cast pointer would be undefined. There is no range check here: the caller must have passed
    // the range to Holds first.
    template <typename T>
    [[nodiscard]] T Read(int64_t offset) const
    {
        T value;
        std::memcpy(&value, m_bytes + offset, sizeof value);
        return value;
    }
    [[nodiscard]] int32_t Int(int64_t offset) const { return Read<int32_t>(offset); }
    [[nodiscard]] float Float(int64_t offset) const { return Read<float>(offset); }
    // A name field of 64 bytes, which need not end in a NUL.
    void Name(int64_t offset, char (&out)[MAX_QPATH]) const
    {
        // One byte longer than the field and zeroed, so a name that fills all its bytes is still
        // terminated when the string copy reads it. Such a name loses its last character in out.
        char field[MAX_QPATH + 1] {};
        std::memcpy(field, m_bytes + offset, MAX_QPATH);
        Zk_strncpyz(out, field, sizeof out);
    }
    void Vector(int64_t offset, vec3_t out) const
    {
        for (int i = 0; i < 3; ++i)
            out[i] = Float(offset + 4 * i);
    }

private:
    const uint8_t* m_bytes;
    int64_t m_size;
};

// The offsets count from the surface's own start, not from the start of the file. They are widened
// to 64 bits so that start plus an offset cannot overflow.
struct SurfaceHeader {
    int64_t start;
    int numFrames;
    int numVerts;
    int numTriangles;
    int64_t ofsTriangles;
    int64_t ofsShaders;
    int64_t ofsSt;
    int64_t ofsXyzNormals;
    int64_t ofsEnd;
};

// Reads without checking, so the caller must know that the whole surface header at start lies in
// the file.
SurfaceHeader ReadSurfaceHeader(const FileView& file, int64_t start)
{
    return { start, file.Int(start + 72), file.Int(start + 80), file.Int(start + 84), file.Int(start + 88),
        file.Int(start + 92), file.Int(start + 96), file.Int(start + 100), file.Int(start + 104) };
}

// The limits drop, as an over-size mesh does in every loader; they are tested before the
// surface's arrays are looked at.
void CheckSurfaceLimits(const SurfaceHeader& surface, const char* modelName)
{
    // A negative count passes both tests here; FindFileFault refuses it right after this call.
    if (surface.numVerts > kMaxSurfaceVerts)
        Sys::Drop(Str::Format("R_LoadMD3: %s has more than %i verts on a surface (%i)", modelName, kMaxSurfaceVerts,
            surface.numVerts));
    // Multiplied in 64 bits, since a count near the int maximum would overflow when tripled.
    if (static_cast<int64_t>(surface.numTriangles) * 3 > kMaxSurfaceTriangles * 3)
        Sys::Drop(Str::Format("R_LoadMD3: %s has more than %i triangles on a surface (%i)", modelName,
            kMaxSurfaceTriangles, surface.numTriangles));
}

// Null when every count, offset and index of the file holds; else the fault, for the warning.
const char* FindFileFault(const FileView& file, const char* modelName)
{
    const int numFrames = file.Int(76);
    const int numTags = file.Int(80);
    const int numSurfaces = file.Int(84);
    if (numTags < 0)
        return "a negative tag count";
    // A negative count would skip the surface loop below without a fault and then reach the
    // allocations as a negative size.
    if (numSurfaces < 0)
        return "a negative surface count";
    if (!file.Holds(file.Int(92), numFrames * kFrameSize))
        return "frames outside the file";
    // The frames are tested before the tags so that numFrames is already bounded by the file's
    // size when it is multiplied by the tag count. A file of 1 MiB, for instance, cannot hold more
    // than 18724 frames.
    if (!file.Holds(file.Int(96), int64_t(numFrames) * numTags * kTagSize))
        return "tags outside the file";
    int64_t start = file.Int(100);
    for (int i = 0; i < numSurfaces; ++i) {
        if (!file.Holds(start, kSurfaceHeaderSize))
            return "a surface outside the file";
        const SurfaceHeader surface = ReadSurfaceHeader(file, start);
        CheckSurfaceLimits(surface, modelName);
        if (surface.numVerts < 0 || surface.numTriangles < 0)
            return "a surface with a negative count";
        // Vertices are stored per surface frame but walked by the model's frame count when the
        // tangent frames and buffers are built. Unequal counts would lead those loops past the
        // arrays.
        if (surface.numFrames != numFrames)
            return "a surface whose frame count differs from the model's";
        if (!file.Holds(start + surface.ofsTriangles, surface.numTriangles * kTriangleSize)
            || !file.Holds(start + surface.ofsShaders, kShaderSize)
            || !file.Holds(start + surface.ofsSt, surface.numVerts * kTexCoordSize)
            || !file.Holds(start + surface.ofsXyzNormals, int64_t(numFrames) * surface.numVerts * kVertexSize))
            return "surface arrays outside the file";
        // BuildQtangents uses these indices directly as subscripts, so every one is checked here.
        // A surface without vertices can pass with zero triangles, as no index is below 0
        // vertices.
        for (int64_t t = 0; t < int64_t(surface.numTriangles) * 3; ++t) {
            const int32_t index = file.Int(start + surface.ofsTriangles + 4 * t);
            if (index < 0 || index >= surface.numVerts)
                return "a triangle index outside its surface";
        }
        // The end offset is also the step to the next surface. Demanding at least a header's
        // length makes the walk move forward on each pass.
        if (surface.ofsEnd < kSurfaceHeaderSize || !file.Holds(start, surface.ofsEnd))
            return "a surface end outside the file";
        start += surface.ofsEnd;
    }
    return nullptr;
}

// A byte count beyond an int is passed as -1, which the hunk refuses with its drop.
template <typename T>
int ByteCount(int64_t count)
{
    // For an element of 8 bytes, a count of 268435455 still fits an int, while 268435456 makes
    // 2147483648 bytes and becomes -1.
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    return bytes > INT32_MAX ? -1 : static_cast<int>(bytes);
}

template <typename T>
T* HunkArray(int64_t count)
{
    return static_cast<T*>(Hunk_Alloc(ByteCount<T>(count), 0));
}

template <typename T>
T* TempArray(int64_t count)
{
    return static_cast<T*>(Hunk_AllocateTempMemory(ByteCount<T>(count)));
}

void SurfaceName(const FileView& file, int64_t offset, char (&name)[MAX_QPATH])
{
    file.Name(offset, name);
    Zk_strlwr(name);
    const size_t length = std::strlen(name);
    // Drops a suffix of an underscore and one character, so "head_1" becomes "head". The length
    // test keeps a name of just two characters, such as "_1", from being emptied.
    if (length > 2 && name[length - 2] == '_')
        name[length - 2] = '\0';
}

void ReadSurface(const FileView& file, const SurfaceHeader& header, mdvModel_t& model, mdvSurface_t& surface)
{
    surface.surfaceType = static_cast<int>(SurfaceType::MDV);
    SurfaceName(file, header.start + 4, surface.name);
    char shaderName[MAX_QPATH];
    // The first shader record alone is read, which is why FindFileFault asks for the space of a
    // single one.
    file.Name(header.start + header.ofsShaders, shaderName);
    surface.shader = R_FindShader(shaderName, SHADER_3D_DYNAMIC, RSF_DEFAULT);

    surface.numTriangles = header.numTriangles;
    surface.triangles = HunkArray<int[3]>(header.numTriangles);
    for (int64_t t = 0; t < header.numTriangles; ++t)
        for (int k = 0; k < 3; ++k)
            surface.triangles[t][k] = file.Int(header.start + header.ofsTriangles + kTriangleSize * t + 4 * k);

    surface.numVerts = header.numVerts;
    // The vertices of all frames go into one array, frame after frame: vertex v of frame f is at f
    // * numVerts + v.
    const int64_t count = int64_t(header.numFrames) * header.numVerts;
    surface.positions = HunkArray<vec3_t>(count);
    surface.normals = HunkArray<vec3_t>(count);
    for (int64_t v = 0; v < count; ++v) {
        const int64_t at = header.start + header.ofsXyzNormals + kVertexSize * v;
        for (int k = 0; k < 3; ++k)
            surface.positions[v][k] = static_cast<float>(file.Read<int16_t>(at + 2 * k) * kXyzScale);
        // The normal is packed as two angles of one byte each, a full turn being 255 steps. A
        // value of 0 gives (0, 0, 1). With 64 in the low byte, lng is about 1.577, a quarter turn,
        // and the normal points almost along +x.
        const uint16_t normal = file.Read<uint16_t>(at + 6);
        const float lat = static_cast<float>((normal >> 8) * kNormalAngleScale);
        const float lng = static_cast<float>((normal & 0xff) * kNormalAngleScale);
        const float sinLat = std::sin(lat), cosLat = std::cos(lat);
        const float sinLng = std::sin(lng), cosLng = std::cos(lng);
        surface.normals[v][0] = cosLat * sinLng;
        surface.normals[v][1] = sinLat * sinLng;
        surface.normals[v][2] = cosLng;
    }

    // Texture coordinates do not change between frames, so there is one per vertex and not one per
    // vertex and frame.
    surface.texCoords = HunkArray<vec2_t>(header.numVerts);
    for (int64_t v = 0; v < header.numVerts; ++v) {
        surface.texCoords[v][0] = file.Float(header.start + header.ofsSt + kTexCoordSize * v);
        surface.texCoords[v][1] = file.Float(header.start + header.ofsSt + kTexCoordSize * v + 4);
    }
    surface.model = &model;
}

// Each vertex's tangent frame of every frame, from the triangles' tangent spaces summed.
void BuildQtangents(const mdvModel_t& model, const mdvSurface_t& surface, int16_t (*qtangents)[4])
{
    const int numVerts = surface.numVerts;
    // Scratch space for a single frame's vertices, used again for each frame of the model.
    auto* frames = TempArray<TangentFrame>(numVerts);
    for (int f = 0; f < model.numFrames; ++f) {
        const vec3_t* positions = surface.positions + int64_t(f) * numVerts;
        const vec3_t* normals = surface.normals + int64_t(f) * numVerts;
        // The sums must start from zero for each frame, or the tangents of the previous one would
        // leak into them.
        std::memset(static_cast<void*>(frames), 0, sizeof(TangentFrame) * size_t(numVerts));
        for (int t = 0; t < surface.numTriangles; ++t) {
            const int* tri = surface.triangles[t];
            vec3_t tangent, binormal;
            R_CalcTangentSpace(tangent, binormal, positions[tri[0]], positions[tri[1]], positions[tri[2]],
                surface.texCoords[tri[0]], surface.texCoords[tri[1]], surface.texCoords[tri[2]]);
            // A vertex shared by several triangles gathers the tangent and binormal of each;
            // normalizing afterwards leaves their common direction.
            for (int k = 0; k < 3; ++k) {
                TangentFrame& frame = frames[tri[k]];
                for (int c = 0; c < 3; ++c) {
                    frame.tangent[c] += tangent[c];
                    frame.binormal[c] += binormal[c];
                }
            }
        }
        for (int v = 0; v < numVerts; ++v) {
            TangentFrame& frame = frames[v];
            (void)Renderer::detail::Normalize3(frame.tangent);
            (void)Renderer::detail::Normalize3(frame.binormal);
            // The normal comes from the file and is not rebuilt from the triangles, so the
            // smoothing stored in the model is kept.
            for (int c = 0; c < 3; ++c)
                frame.normal[c] = normals[v][c];
        }
        R_TangentFramesToQtangents(std::span<const TangentFrame>(frames, size_t(numVerts)), qtangents + int64_t(f) * numVerts);
    }
    Hunk_FreeTempMemory(frames);
}

srfVBOMDVMesh_t* BuildGPUSurface(mdvModel_t& model, mdvSurface_t& surface, const char* modelName)
{
    const int64_t count = int64_t(model.numFrames) * surface.numVerts;
    auto* positions = TempArray<vec3_t>(count);
    auto* qtangents = TempArray<int16_t[4]>(count);
    // Scales a copy, because surface.positions stays in model units: 256 units become 0.5 here.
    for (int64_t v = 0; v < count; ++v)
        for (int c = 0; c < 3; ++c)
            positions[v][c] = surface.positions[v][c] * kPositionToUnit;
    BuildQtangents(model, surface, qtangents);

    auto* mesh = HunkArray<srfVBOMDVMesh_t>(1);
    mesh->surfaceType = static_cast<int>(SurfaceType::VBOMDVMesh);
    mesh->mdvModel = &model;
    mesh->mdvSurface = &surface;
    mesh->numIndexes = static_cast<uint32_t>(surface.numTriangles) * 3;
    mesh->numVerts = static_cast<uint32_t>(surface.numVerts);

    const std::string label = Str::Format("%s '%s'", modelName, surface.name);
    // Used with a stride of 0, so every vertex reads these same four bytes and no colour array has
    // to be filled.
    static const uint8_t kZeroColor[4] = {};
    // The streams marked ATTR_OPTION_HAS_FRAMES supply numVerts entries for each frame; the
    // texture coordinates supply numVerts in all. The option must match how the array was filled,
    // or the maker would read past its end.
    const vertexAttributeSpec_t streams[] = {
        { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, surface.texCoords, 2, sizeof(vec2_t), 0 },
        { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, kZeroColor, 4, 0, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, qtangents, 4, sizeof(int16_t[4]),
            ATTR_OPTION_NORMALIZE | ATTR_OPTION_HAS_FRAMES },
        { ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, positions, 3, sizeof(vec3_t),
            ATTR_OPTION_NORMALIZE | ATTR_OPTION_HAS_FRAMES },
    };
    mesh->vbo = Makers().vbo(("MD3 surface VBO " + label).c_str(), std::begin(streams), std::end(streams),
        surface.numVerts, model.numFrames);
    // The second position and tangent attributes take over the layout of the first, so one buffer
    // can serve two frames in the same draw. Their bits are set too, so that the buffer counts
    // them as present.
    mesh->vbo->attribs[ATTR_INDEX_POSITION2] = mesh->vbo->attribs[ATTR_INDEX_POSITION];
    mesh->vbo->attribs[ATTR_INDEX_QTANGENT2] = mesh->vbo->attribs[ATTR_INDEX_QTANGENT];
    mesh->vbo->attribBits |= (1u << ATTR_INDEX_POSITION2) | (1u << ATTR_INDEX_QTANGENT2);
    // Temporary blocks are given back in the reverse of the order they were taken, here as in the
    // rest of the load. The streams above point into them, so this has to wait until the vertex
    // buffer is made.
    Hunk_FreeTempMemory(qtangents);
    Hunk_FreeTempMemory(positions);

    auto* triangles = TempArray<uint32_t[3]>(surface.numTriangles);
    // The index maker is given unsigned indices; the casts keep their values because FindFileFault
    // has refused negative ones.
    for (int t = 0; t < surface.numTriangles; ++t)
        for (int k = 0; k < 3; ++k)
            triangles[t][k] = static_cast<uint32_t>(surface.triangles[t][k]);
    mesh->ibo = Makers().ibo(("MD3 surface IBO " + label).c_str(), surface.numTriangles, triangles);
    Hunk_FreeTempMemory(triangles);
    return mesh;
}

} // namespace

const MD3BufferMakers& R_ModelBufferMakers()
{
    return Makers();
}

// A null member brings back the GL maker for that kind of buffer, so passing an empty
// MD3BufferMakers restores both. Surfaces that are already built keep their buffers.
void R_SetMD3BufferMakers(const MD3BufferMakers& makers)
{
    Makers().vbo = makers.vbo ? makers.vbo : &R_CreateStaticVBO;
    Makers().ibo = makers.ibo ? makers.ibo : &R_CreateStaticTriangleIBO;
}

bool R_LoadMD3(model_t* model, int lod, const void* contents, size_t size, const char* modelName)
{
    const FileView file(static_cast<const uint8_t*>(contents), static_cast<int64_t>(size));
    if (!file.Holds(0, kHeaderSize)) {
        Logger().Warn("R_LoadMD3: %s is shorter than its header", modelName);
        return false;
    }
    const int version = file.Int(4);
    if (version != kMD3Version) {
        Logger().Warn("R_LoadMD3: %s has wrong version (%i should be %i)", modelName, version, kMD3Version);
        return false;
    }
    // The size shown by the listing adds this end; one outside the file is refused first.
    const int ofsEnd = file.Int(104);
    if (!file.Holds(0, ofsEnd)) {
        Logger().Warn("R_LoadMD3: %s has its end outside the file", modelName);
        return false;
    }

    // From here on the model is marked as MD3 and has its block, even if a check below returns
    // false; the caller has to go by the return value.
    model->type = MOD_MDV;
    // Added and not assigned, so the levels of detail loaded into one model sum up.
    model->dataSize += ofsEnd;
    auto* mdv = HunkArray<mdvModel_t>(1);
    model->mdv[lod] = mdv;

    const int numFrames = file.Int(76);
    // Tested before FindFileFault, whose products of frames, tags and vertices need a positive
    // frame count.
    if (numFrames < 1) {
        Logger().Warn("R_LoadMD3: %s has no frames", modelName);
        return false;
    }
    if (const char* fault = FindFileFault(file, modelName)) {
        Logger().Warn("R_LoadMD3: %s has %s", modelName, fault);
        return false;
    }

    mdv->numFrames = numFrames;
    mdv->frames = HunkArray<mdvFrameInfo_t>(numFrames);
    for (int f = 0; f < numFrames; ++f) {
        const int64_t at = file.Int(92) + kFrameSize * f;
        mdvFrameInfo_t& frame = mdv->frames[f];
        file.Vector(at, frame.bounds[0]);
        file.Vector(at + 12, frame.bounds[1]);
        file.Vector(at + 24, frame.localOrigin);
        frame.radius = file.Float(at + 36);
    }

    const int numTags = file.Int(80);
    mdv->numTags = numTags;
    mdv->tags = HunkArray<mdvTag_t>(int64_t(numFrames) * numTags);
    mdv->tagNames = HunkArray<mdvTagName_t>(numTags);
    // Tags lie frame after frame: tag i of frame f is at f * numTags + i.
    for (int64_t t = 0; t < int64_t(numFrames) * numTags; ++t) {
        const int64_t at = file.Int(96) + kTagSize * t;
        mdvTag_t& tag = mdv->tags[t];
        file.Vector(at + 64, tag.origin);
        for (int k = 0; k < 3; ++k)
            file.Vector(at + 76 + 12 * k, tag.axis[k]);
        // True just for the first frame, so the names are stored once per tag and not again for
        // each frame.
        if (t < numTags)
            file.Name(at, mdv->tagNames[t].name);
    }

    const int numSurfaces = file.Int(84);
    mdv->numSurfaces = numSurfaces;
    mdv->surfaces = HunkArray<mdvSurface_t>(numSurfaces);
    // Follows the same chain of end offsets that FindFileFault has checked, so no test is repeated
    // here.
    int64_t start = file.Int(100);
    for (int s = 0; s < numSurfaces; ++s) {
        const SurfaceHeader header = ReadSurfaceHeader(file, start);
        ReadSurface(file, header, *mdv, mdv->surfaces[s]);
        start += header.ofsEnd;
    }

    auto** meshes = TempArray<srfVBOMDVMesh_t*>(numSurfaces);
    // Each mesh keeps the addresses of the model and its surface, so the surface array must be
    // filled before this and must not move afterwards.
    for (int s = 0; s < numSurfaces; ++s)
        meshes[s] = BuildGPUSurface(*mdv, mdv->surfaces[s], modelName);
    mdv->numVBOSurfaces = numSurfaces;
    mdv->vboSurfaces = HunkArray<srfVBOMDVMesh_t*>(numSurfaces);
    for (int s = 0; s < numSurfaces; ++s)
        mdv->vboSurfaces[s] = meshes[s];
    Hunk_FreeTempMemory(meshes);
    return true;
}
