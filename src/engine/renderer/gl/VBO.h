#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/gl/VertexAttributes.h"

// Named GL vertex and index buffers: static buffers built from attribute streams, the
// cached binding, the buffers of the renderer start, their shut-down and "listVBOs".
// All of it runs on the thread that holds the GL context.

// Allocated on the hunk and never freed one by one.
struct VBO_t {
    char name[96];
    GLuint vertexesVBO;
    uint32_t vertexesSize;
    uint32_t vertexesNum;
    // Animation frames of the frame streams; 0 for static data.
    uint32_t numFrames;
    vboAttributeLayout_t attribs[ATTR_INDEX_MAX];
    uint32_t attribBits;
    GLenum usage;
};

// Indices are always 32-bit unsigned.
struct IBO_t {
    char name[96];
    GLuint indexesVBO;
    uint32_t indexesSize;
    uint32_t indexesNum;
};

struct shader_t;

// A surface drawn straight from one VBO and IBO pair.
struct vboMeshSurface_t {
    // 11: the kind of a VBO mesh.
    int surfaceType;
    vec3_t bounds[2];
    vec3_t origin;
    float radius;
    shader_t* shader;
    int lightmapNum;
    int fogIndex;
    uint32_t firstIndex;
    uint32_t numIndexes;
    uint32_t numVerts;
    VBO_t* vbo;
    IBO_t* ibo;
};
inline constexpr int SF_VBO_MESH = 11;

// The buffers of the renderer start. Null (or 0) when their condition did not hold.
struct RendererBuffers {
    VBO_t* genericVBO = nullptr;
    IBO_t* genericIBO = nullptr;
    vboMeshSurface_t* genericQuad = nullptr;
    VBO_t* lighttileVBO = nullptr;
    // The colour grading reads pixels through it.
    GLuint colorGradePBO = 0;
    // The light commands' uniform buffer.
    GLuint dlightUBO = 0;
    // Names for the material system's buffers, in the order of kMaterialBufferNames; the
    // material system fills them.
    GLuint materialBuffers[8] = {};
};
// The last one only with r_materialDebug.
inline constexpr const char* kMaterialBufferNames[8] = { "materials", "surfaceDescriptors", "surfaceCommands",
    "culledCommands", "surfaceBatches", "atomicCommandCounters", "portalSurfaces", "debug" };
inline constexpr int kColorGradePBOSize = 16384;
inline constexpr int kDlightUBOSize = 49152;

extern RendererBuffers rendererBuffers;

// Every buffer made since the start, in creation order.
[[nodiscard]] const std::vector<VBO_t*>& R_VBOList();
[[nodiscard]] const std::vector<IBO_t*>& R_IBOList();

// One interleaved buffer of the streams [begin, end): per-vertex streams first, the frame
// streams after them from a 32-byte boundary. Nothing is bound afterwards.
VBO_t* R_CreateStaticVBO(
    const char* name, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end, int numVertexes, int numFrames = 0);
// The two halves of R_CreateStaticVBO, for a caller that writes the interleaved bytes itself:
// the record with its layout (the streams' sources are not read), then the upload of
// vertexesSize bytes in that layout.
VBO_t* R_LayOutStaticVBO(
    const char* name, const vertexAttributeSpec_t* begin, const vertexAttributeSpec_t* end, int numVertexes, int numFrames = 0);
void R_UploadStaticVBO(VBO_t* vbo, const uint8_t* data);
// Null, creating nothing, for a count of 0.
IBO_t* R_CreateStaticIBO(const char* name, const uint32_t* indexes, int numIndexes);
IBO_t* R_CreateStaticTriangleIBO(const char* name, int numTriangles, const uint32_t (*triangles)[3]);

// Null drops. GL is called only when the binding changes; a new VBO resets the cached
// attribute pointers and animation state.
void R_BindVBO(VBO_t* vbo);
void R_BindNullVBO();
void R_BindIBO(IBO_t* ibo);
void R_BindNullIBO();

void R_InitVBOs();
// Deletes every GL buffer made here and empties both lists.
void R_ShutdownVBOs();
// "listVBOs".
void R_ListVBOsCmd();
