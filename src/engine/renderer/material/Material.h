#pragma once

#include <cstdint>
#include <vector>

struct IBO_t;
struct Texture;
struct VBO_t;
class GLShader;

// One group of world surface stages drawn with one GL state, one program and one vertex and
// index buffer pair: a single indirect multi-draw per view.
class Material {
public:
    // Where its per-surface blocks start in the static and in the dynamic region of
    // "materials", in words; both multiples of its stride.
    uint32_t staticMaterialsSSBOOffset = 0;
    uint32_t dynamicMaterialsSSBOOffset = 0;
    // Surface stages assigned to it, and how many of them are rewritten every frame.
    uint32_t totalStaticDrawSurfCount = 0;
    uint32_t totalDynamicDrawSurfCount = 0;
    // Index over the materials of all packs, in pack order: its draw counter per view-frame.
    uint32_t globalID = 0;
    // Its first batch of 64 surface commands, and how many it has.
    uint32_t surfaceCommandBatchOffset = 0;
    uint32_t surfaceCommandBatchCount = 0;
    // Index within its pack.
    uint32_t id = 0;
    uint32_t materialPackID = 0;

    // The stage it was made for when a surface's stages follow one another: a later stage
    // may only join a material of an id no lower than its previous stage's.
    bool useSync = false;
    uint32_t syncMaterial = 0;

    uint32_t stateBits = 0;
    void (*materialProgramBinder)(Material* material) = nullptr;
    GLShader* shader = nullptr;
    // The GL program of the permutation the stage chose, and its deform program.
    uint32_t program = 0;
    int deformIndex = 0;
    // The permutation: the compile macros its program binder sets again before binding.
    bool vertexAnimation = false;
    bool tcGenEnvironment = false;
    bool tcGenLightmap = false;
    bool hasDepthFade = false;
    bool bspSurface = false;
    bool enableDeluxeMapping = false;
    bool enableGridLighting = false;
    bool enableGridDeluxeMapping = false;
    bool enableHeightMapInNormalMap = false;
    bool enableReliefMapping = false;
    bool enableReflectiveSpecular = false;
    bool enablePhysicalMapping = false;
    int cullType = 0;
    bool usePolygonOffset = false;
    VBO_t* vbo = nullptr;
    IBO_t* ibo = nullptr;

    // The world surfaces it draws (indices into the material system's surfaces), each once.
    std::vector<uint32_t> drawSurfs;
    // One per recorded draw: what the surface commands of its batches are made of.
    struct DrawCommand {
        uint32_t count;
        uint32_t firstIndex;
        // The block of its surface stage's data: the instance the program reads.
        uint32_t baseInstance;
    };
    std::vector<DrawCommand> drawCommands;
    // The surface commands the material draws at most, one per recorded draw.
    uint32_t drawCommandCount = 0;
    // Every texture any of its stages may sample, by bindless handle.
    std::vector<Texture*> textures;
    bool texturesResident = false;
};

// The materials of one range of shader sorts, drawn together.
struct MaterialPack {
    uint32_t fromSort;
    uint32_t toSort;
    std::vector<Material> materials;
};
