/*
 * Turns an MD5 mesh text into a registered model with static GPU buffers. R_LoadMD5 checks the
 * version, has the parser fill an md5Model_t on the hunk, looks up the shaders, then cuts each
 * mesh into passes that fit the GPU's bone limit. BuildGPUSurface makes one vertex buffer and one
 * index buffer per pass. The order matters: shader indexes must be set before the surfaces are
 * built, and the split needs the parsed weights and triangles.
 */
#include "engine/renderer/model/SkeletalModel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MD5Parse.h"
#include "engine/renderer/model/MD5Split.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/sys/GLimp.h"

namespace {

// Stores a handle instead of a pointer in each mesh. A shader that came back as the default is
// stored as 0, so BuildGPUSurface then resolves it through handle 0.
void FindShaders(md5Model_t& md5)
{
    for (int s = 0; s < md5.numSurfaces; ++s) {
        md5Surface_t& surface = md5.surfaces[s];
        shader_t* shader = R_FindShader(surface.shader, SHADER_3D_DYNAMIC, RSF_DEFAULT);
        surface.shaderIndex = shader->isDefault ? 0 : shader->handle;
    }
}

// Uploads the whole vertex list of the mesh for each pass; what differs between passes is the bone
// factors and the triangles. A mesh cut into three passes therefore has three vertex buffers of
// equal length. The md5 reference must outlive the result, which keeps a pointer to it.
srfVBOMD5Mesh_t* BuildGPUSurface(md5Model_t& md5, int surfaceIndex, const MD5Pass& pass, int number, const char* name)
{
    const md5Surface_t& surface = md5.surfaces[surfaceIndex];
    auto* gpu = static_cast<srfVBOMD5Mesh_t*>(Hunk_Alloc(sizeof(srfVBOMD5Mesh_t), 0));
    gpu->surfaceType = SurfaceType::VBOMD5Mesh;
    gpu->md5Model = &md5;
    gpu->shader = R_GetShaderByHandle(surface.shaderIndex);
    gpu->skinIndex = surfaceIndex;
    gpu->numBoneRemap = pass.numBoneRemap;
    for (int i = 0; i < 256; ++i) {
        gpu->boneRemap[i] = pass.boneRemap[i];
        gpu->boneRemapInverse[i] = pass.boneRemapInverse[i];
    }
    // The indexes keep the mesh's own vertex numbering, which is why numVerts is the mesh's count
    // and not the number of vertices this pass touches.
    gpu->numIndexes = static_cast<uint32_t>(3 * pass.triangles.size());
    gpu->numVerts = static_cast<uint32_t>(surface.numVerts);

    std::vector<std::array<int16_t, 4>> qtangents(static_cast<size_t>(surface.numVerts));
    std::vector<uint16_t> boneFactors(4 * static_cast<size_t>(surface.numVerts));
    for (int i = 0; i < surface.numVerts; ++i) {
        const md5Vertex_t& vertex = surface.verts[i];
        R_TangentFrameToQtangent(vertex.tangent, vertex.binormal, vertex.normal, qtangents[static_cast<size_t>(i)].data());
    }
    // The factors depend on the pass's remap, since the same vertex can have its bones in other
    // GPU slots in another pass.
    R_MD5BoneFactors(surface, pass.boneRemap, boneFactors.data());

    static const uint8_t kNoColor[4] = {};
    const int vertexSize = static_cast<int>(sizeof(md5Vertex_t));
    // Positions are stored as normalized shorts, which hold -1 to 1, so they rely on the parser
    // having divided them by internalScale. Positions and texture coordinates are read in place
    // with the stride of md5Vertex_t; the colour's stride of 0 repeats the same four zero bytes
    // for each vertex.
    const vertexAttributeSpec_t specs[] = {
        { ATTR_INDEX_BONE_FACTORS, GL_UNSIGNED_SHORT, GL_UNSIGNED_SHORT, boneFactors.data(), 4, 8, 0 },
        { ATTR_INDEX_POSITION, GL_FLOAT, GL_SHORT, surface.verts[0].position, 3, vertexSize, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_QTANGENT, GL_SHORT, GL_SHORT, qtangents.data(), 4, 8, ATTR_OPTION_NORMALIZE },
        { ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_HALF_FLOAT, surface.verts[0].texCoords, 2, vertexSize, 0 },
        { ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, kNoColor, 4, 0, ATTR_OPTION_NORMALIZE },
    };
    const std::string surfaceName = va("%s %d", name, number);
    gpu->vbo = R_CreateStaticVBO(("MD5 surface VBO " + surfaceName).c_str(), std::begin(specs), std::end(specs), surface.numVerts);

    std::vector<uint32_t> indexes;
    indexes.reserve(gpu->numIndexes);
    for (int triangle : pass.triangles)
        for (int32_t index : surface.triangles[triangle])
            indexes.push_back(static_cast<uint32_t>(index));
    gpu->ibo = R_CreateStaticIBO(("MD5 surface IBO " + surfaceName).c_str(), indexes.data(), static_cast<int>(indexes.size()));
    return gpu;
}

} // namespace

bool R_LoadMD5(model_t* mod, const char* contents, const char* name)
{
    const char* text = contents;
    if (!R_ParseMD5Version(&text, name))
        return false;
    mod->dataSize += static_cast<int>(sizeof(md5Model_t));
    mod->type = MOD_MD5;
    auto* md5 = static_cast<md5Model_t*>(Hunk_Alloc(sizeof(md5Model_t), 0));
    mod->md5 = md5;
    // A drop abandons the registration: the half-read model must not pass for a loaded one
    // when its name is registered again.
    try {
        if (!R_ParseMD5(*md5, &text, name))
            return false;
    } catch (const Sys::DropErr&) {
        mod->type = MOD_BAD;
        throw;
    }
    FindShaders(*md5);

    // Collected in a vector first, because the number of passes is known only after all meshes are
    // split.
    std::vector<srfVBOMD5Mesh_t*> gpuSurfaces;
    const int maxBones = GLimp_Config2().maxVertexSkinningBones;
    for (int s = 0; s < md5->numSurfaces; ++s) {
        for (const MD5Pass& pass : R_SplitMD5Surface(md5->surfaces[s], maxBones, name)) {
            // The number runs on across meshes: if the first mesh gives passes 0 to 2, the second
            // mesh starts at 3.
            int number = static_cast<int>(gpuSurfaces.size());
            gpuSurfaces.push_back(BuildGPUSurface(*md5, s, pass, number, name));
        }
    }
    md5->numVBOSurfaces = static_cast<uint16_t>(gpuSurfaces.size());
    md5->vboSurfaces = static_cast<srfVBOMD5Mesh_t**>(Hunk_Alloc(static_cast<int>(gpuSurfaces.size() * sizeof(srfVBOMD5Mesh_t*)), 0));
    for (size_t i = 0; i < gpuSurfaces.size(); ++i)
        md5->vboSurfaces[i] = gpuSurfaces[i];
    return true;
}
