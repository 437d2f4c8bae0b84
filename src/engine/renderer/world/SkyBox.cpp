/*
 * Makes a cube reaching 100 units from its centre along each axis and hands it out as a draw
 * surface. The corner and index tables go into static buffers, a zeroed mesh record on the hunk
 * holds the buffers and their counts, and a draw surface record links that mesh to the world
 * entity.
 */
#include "engine/renderer/world/SkyBox.h"

#include <cstdint>
#include <iterator>

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SurfaceType.h"

namespace {

constexpr float kCorners[8][3] = {
    {-100, -100, -100},
    {-100, 100, -100},
    {100, 100, -100},
    {100, -100, -100},
    {-100, -100, 100},
    {-100, 100, 100},
    {100, 100, 100},
    {100, -100, 100},
};

// Two triangles a face, wound to face the eye inside the cube.
constexpr uint32_t kIndexes[36] = {
    0, 2, 1, 0, 3, 2, 7, 5, 6, 7, 4, 5, 0, 1, 5, 0, 5, 4, 1, 6, 5, 1, 2, 6, 2, 7, 6, 2, 3, 7, 3, 4, 7, 3, 0, 4,
};

template <typename T>
T* HunkRecord()
{
    auto* record = static_cast<T*>(Hunk_Alloc(sizeof(T), 0));
    *record = {};
    return record;
}

} // namespace

drawSurf_t* R_CreateSkyboxSurface()
{
    const vertexAttributeSpec_t position {
        ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kCorners, 3, sizeof(kCorners[0]), 0};
    auto* mesh = HunkRecord<vboMeshSurface_t>();
    mesh->surfaceType = static_cast<int>(SurfaceType::VBOMesh);
    mesh->numVerts = static_cast<uint32_t>(std::size(kCorners));
    mesh->numIndexes = static_cast<uint32_t>(std::size(kIndexes));
    mesh->firstIndex = 0;
    // The attribute list is given as a begin and end pointer, here around the single position
    // entry.
    mesh->vbo = R_CreateStaticVBO("skybox_VBO", &position, &position + 1, static_cast<int>(std::size(kCorners)));
    mesh->ibo = R_CreateStaticIBO("skybox_IBO", kIndexes, static_cast<int>(std::size(kIndexes)));

    auto* surface = HunkRecord<drawSurf_t>();
    surface->entity = &R_WorldEntity();
    // The draw surface holds the address of the mesh's type tag.
    surface->surface = &mesh->surfaceType;
    return surface;
}
