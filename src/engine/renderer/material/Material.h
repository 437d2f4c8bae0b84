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
    // Index over the materials of all packs, in pack order: its draw counter per view-frame.
    uint32_t globalID = 0;
    // Its first batch of 64 surface commands, and how many it has.
    uint32_t surfaceCommandBatchOffset = 0;
    uint32_t surfaceCommandBatchCount = 0;
    // Index within its pack.
    uint32_t id = 0;
    uint32_t materialPackID = 0;

    uint32_t stateBits = 0;
    void (*materialProgramBinder)(Material* material) = nullptr;
    GLShader* shader = nullptr;
    int cullType = 0;
    bool usePolygonOffset = false;
    VBO_t* vbo = nullptr;
    IBO_t* ibo = nullptr;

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
