#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/view/DrawSurface.h"

struct IBO_t;
struct shaderStage_t;
struct VBO_t;

inline constexpr uint32_t kMaxMaterialSurfaceStages = 16;

// What the material system keeps of one stage of a world surface.
struct MaterialSurfaceStage {
    // The stage's data block in "materials" (relative to the dynamic region for a dynamic
    // stage): the instance its draw reads.
    uint32_t materialsSSBOOffset = 0;
    uint32_t materialID = 0;
    uint32_t materialPackID = 0;
    // Its draw command within its material.
    uint32_t drawCommandID = 0;
    // It was put into a material: its stage kind has a program.
    bool drawn = false;
    // Its draw recorded a command (drawCommandID).
    bool recorded = false;
    // Its data changes from frame to frame and is rewritten before each frame's first draw.
    bool dynamic = false;
    // Its data block has been written; cleared again only for dynamic stages.
    bool initialized = false;
};

// A world surface as the material system took it from the view that saw the whole world.
struct MaterialSurface {
    drawSurf_t drawSurf;
    // Index of its depth pre-pass companion in the same list, or -1.
    int32_t depthSurface = -1;
    // Its stages were put into materials.
    bool inMaterials = false;
    std::array<MaterialSurfaceStage, kMaxMaterialSurfaceStages> stages {};

    // The stage callbacks are handed the draw surface; it is this record's first member.
    [[nodiscard]] static MaterialSurface& Of(drawSurf_t* surface) { return *reinterpret_cast<MaterialSurface*>(surface); }
};
static_assert(std::is_standard_layout_v<MaterialSurface> && offsetof(MaterialSurface, drawSurf) == 0);

// How the material system reaches the world surfaces' geometry, which the back end's
// tessellator holds; the back end fills these before the first world is drawn.
struct MaterialWorldHooks {
    // Tessellates the surface without drawing and gives the static buffers it draws from;
    // null for a surface whose vertices are written anew for every draw.
    void (*surfaceBuffers)(const drawSurf_t& surface, VBO_t*& vbo, IBO_t*& ibo) = nullptr;
    // Draws the stage of the surface with the tessellator recording: each indexed draw ends
    // in MaterialSystem::AddDrawCommand with these identifiers.
    void (*recordStage)(const drawSurf_t& surface, shaderStage_t& stage, uint32_t materialID, uint32_t materialPackID,
        uint32_t materialsSSBOOffset) = nullptr;
    // The world-space positions the surface tessellates to.
    void (*surfaceVertices)(const drawSurf_t& surface, std::vector<std::array<float, 3>>& positions) = nullptr;
    // The sphere around the surface kept by the world loader.
    void (*surfaceSphere)(const drawSurf_t& surface, vec3_t origin, float& radius) = nullptr;
};

// The CPU side of the world's GPU buffers, as generation lays them out (32-bit words).
struct WorldMaterialBuffers {
    std::vector<uint32_t> materials;
    std::vector<uint32_t> surfaceDescriptors;
    // One view-frame's surface commands: {enabled, count, firstIndex, baseInstance} each.
    std::vector<uint32_t> surfaceCommands;
    // Pairs {global id, batch offset}, one per batch, in the 32768-byte uniform block.
    std::vector<uint32_t> surfaceBatches;
};

// Which per-frame data a stage has, decided once when generation first meets it.
struct StageDynamics {
    bool colorDynamic = false;
    bool texMatricesDynamic = false;
    bool texturesDynamic = false;
    bool dynamic = false;
};
[[nodiscard]] StageDynamics ClassifyStage(const shaderStage_t& stage);
