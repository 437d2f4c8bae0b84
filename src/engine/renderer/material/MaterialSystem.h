#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/material/Material.h"
#include "engine/renderer/material/WorldMaterials.h"

struct drawSurf_t;
struct shader_t;

// Sizes the compute programs are written for (their common header defines the same).
inline constexpr uint32_t kMaxViews = 10;
inline constexpr uint32_t kMaxFrames = 2;
inline constexpr uint32_t kMaxViewFrames = kMaxViews * kMaxFrames;
inline constexpr uint32_t kMaxSurfaceCommandBatches = 4096;
inline constexpr uint32_t kMaxCommandCounters = 64;
// Surface commands per batch: one compute work group.
inline constexpr uint32_t kBatchSize = 64;
// A view opens at most this many portal views per frame, beside itself.
inline constexpr uint32_t kMaxPortalViews = kMaxViews - 1;

struct BoundingSphere {
    vec3_t origin;
    float radius;
};

// As the culling pass reads and writes it in "portalSurfaces": 32 bytes, std430.
struct PortalSurface {
    BoundingSphere boundingSphere;
    uint32_t drawSurfID;
    // From the view's origin; -1 when the culling pass found the portal hidden.
    float distance;
    float padding[2];
};
static_assert(sizeof(PortalSurface) == 32);

// What the culling pass knows of one view of a frame; the view rendering fills it.
struct ViewFrame {
    // View indices of the portal views opened from this view; 0 for none.
    uint32_t portalViews[kMaxViews];
    uint32_t portalViewCount;
    vec3_t origin;
    // All six planes are kept; culling tests the first five, never the far plane.
    cplane_t frustum[6];
    // The portal through which this view is seen.
    uint32_t portalSurfaceID;
};

struct MaterialFrame {
    uint32_t viewCount;
    ViewFrame viewFrames[kMaxViews];
};

class MaterialSystem {
public:
    // Set once the world's materials were built; later shaders no longer widen maxStages.
    bool generatedWorldCommandBuffer = false;
    // The largest stage count of any finished shader, each rounded up to a multiple of 4.
    uint8_t maxStages = 0;
    // The recording flag and each recorded draw's textures are drawCommandTextures
    // (records/DrawCommandTextures.h): texture binding fills them and cannot see this class.

    // A sky batch with no geometry of its own is drawn all the same while set.
    bool skyPending = false;

    // One draw of the world command buffer, with the textures bound since the last one.
    struct DrawCommand {
        uint32_t materialID;
        uint32_t materialPackID;
        uint32_t bufferOffset;
        uint32_t count;
        uint32_t firstIndex;
    };
    void AddDrawCommand(
        uint32_t materialID, uint32_t materialPackID, uint32_t bufferOffset, uint32_t count, uint32_t firstIndex);
    std::vector<DrawCommand> drawCommands;

    // The world's portals, in the order of their drawSurfID; their spheres sit in
    // "portalSurfaces". They point into materialSurfaces.
    std::vector<drawSurf_t*> portalSurfaces;
    uint32_t totalPortals = 0;
    // The CPU copy of the portal spheres, as generation made them.
    std::vector<PortalSurface> portalBounds;

    // The world's surfaces as generation took them, and the kinds it keeps apart (indices
    // into materialSurfaces): autosprites, which turn to each view; surfaces with no static
    // geometry (flares), which a view draws the ordinary way as well; and the surfaces whose
    // dynamic stages are rewritten every frame.
    std::vector<MaterialSurface> materialSurfaces;
    std::vector<uint32_t> autospriteSurfaces;
    std::vector<uint32_t> tessellatedSurfaces;
    std::vector<uint32_t> dynamicDrawSurfs;
    std::vector<shader_t*> skyShaders;
    MaterialWorldHooks worldHooks;
    // Words of one surface descriptor: its sphere, then maxStages command ids.
    uint32_t descriptorSize = 0;

    // The CPU half of generation from the list of the view that saw the whole world:
    // materials, their data blocks and draw commands, batches, descriptors and commands of
    // one view-frame, and the portal spheres. False, with a warning, when the world needs
    // more materials or batches than the compute programs hold; the world is then drawn
    // the ordinary way.
    [[nodiscard]] bool BuildWorldMaterials(const drawSurf_t* surfaces, size_t count, WorldMaterialBuffers& buffers);
    // The GL half: the eight buffers made from what BuildWorldMaterials laid out, the
    // portal spheres persistently mapped for the read-back. On the thread holding the context.
    void UploadWorldMaterials(const WorldMaterialBuffers& buffers);
    // Both halves, with texture binding recording; false (and nothing kept but worldRefused)
    // when the world was refused.
    bool GenerateWorldMaterials(const drawSurf_t* surfaces, size_t count);
    // The bounds of the view that saw the whole world while generating.
    vec3_t worldViewBounds[2] {};
    // Every frame's data of the dynamic stages, written anew into the dynamic region of
    // "materials" before the frame's first draw.
    void RewriteDynamicSurfaces();
    // The world loaded last was refused; it is not tried again.
    bool worldRefused = false;

    // The culling pass writes the views of nextFrame while drawing reads currentFrame's.
    MaterialFrame frames[kMaxFrames] {};
    uint32_t currentFrame = 0;
    uint32_t nextFrame = 1;
    // Set by the first culling pass of the world: until then no view-frame holds a command to
    // draw, and views leave the materials alone.
    bool culledOnce = false;

    // Packs by shader sort: the depth pre-pass, the fogged environment and opaque surfaces,
    // and everything after.
    MaterialPack materialPacks[3] = {{2, 2, {}}, {3, 4, {}}, {5, 22, {}}};
    // Raised before each command list: its first draw rewrites the dynamic surface data and
    // clears the next frame's draw counters.
    bool updateDynamicSurfaces = false;
    uint32_t dynamicDrawSurfsOffset = 0;
    uint32_t dynamicDrawSurfsSize = 0;
    // The materials drawn since the last rewrite, oldest first: the eviction order when
    // textures do not all fit.
    std::vector<Material*> renderedMaterials;

    // Draws every material of the packs whose sort range lies inside [fromSort, toSort] in view
    // `viewID`, with the commands and counts the culling pass left for the frame drawn.
    void RenderMaterials(int fromSort, int toSort, uint32_t viewID);
    void RenderMaterial(Material& material, uint32_t viewID);

    // Renderer shut-down, while the buffers' names still exist: every buffer unmapped, every
    // list, material, pack and view record emptied, the frames back at 0 and 1 and maxStages
    // at 0. The front end's off-screen test stays.
    void Reset();

    // The GPU culling pass of nextFrame's views, which first builds the depth pyramid of the
    // frame drawn (DepthReduction); then nextFrame becomes the frame drawn. Both run on the
    // thread that executes render commands, and do nothing until the world's materials exist.
    void CullSurfaces();
    void DepthReduction();

    // What the culling pass goes by for each view of nextFrame: the view's planes and origin
    // and the back end's view matrix, or while `lockPVS` stays set, those of the pass that
    // found it set. Updates the lock.
    struct CullingView {
        float frustum[6][4];
        vec3_t origin;
        matrix_t viewMatrix;
    };
    void CullingViews(bool lockPVS, const matrix_t viewMatrix, CullingView (&views)[kMaxViews]);
    bool frameLocked = false;
    // Set when the world's materials are made: the surface descriptors, the batches of all
    // materials and the surface commands of one view-frame (64 a batch).
    uint32_t totalDrawSurfs = 0;
    uint32_t totalBatchCount = 0;
    uint32_t surfaceCommandsCount = 0;

    // Opens the portal views of view `viewID` in the next frame's views from the culling
    // pass's records (per view, totalPortals in portalSurfaces order), nearest first, and
    // within each the views that its portal showed the frame before; false when a visible
    // portal found the frame's views all taken.
    [[nodiscard]] bool AddPortalSurfaces(uint32_t viewID, const PortalSurface* portals);
    // The main view's portal views from the ratings of the last frame the GPU finished (the
    // persistently mapped "portalSurfaces", one fenced area a frame). Drops with "Failed
    // buffer portalSurfaces area %u sync" when the area's fence does not signal in time.
    void ReadPortalSurfaces();
    // The portal views a view opened: portal-stack slot `viewID`.
    struct PortalStackEntry {
        uint32_t count;
        uint32_t views[kMaxViews];
        drawSurf_t* drawSurf;
    };
    PortalStackEntry portalStack[kMaxViews] {};
    // Portal views opened this frame, beside the main view.
    uint32_t portalViewsThisFrame = 0;
    // Whether a portal's surface falls outside the screen; the view front end sets it.
    bool (*portalOffScreen)(drawSurf_t* surface) = nullptr;

private:
    void TakeWorldSurfaces(const drawSurf_t* surfaces, size_t count);
    void GroupWorldStages();
    void LayOutMaterialData(WorldMaterialBuffers& buffers);
    void RecordWorldDraws(WorldMaterialBuffers& buffers);
    [[nodiscard]] bool AssignBatches();
    void WriteWorldCommands(WorldMaterialBuffers& buffers);
    void BoundPortals();

    CullingView m_lockedViews[kMaxViews] {};
    bool AddPortalViews(uint32_t viewID, uint32_t seenAs, const PortalSurface* portals);
};

// The row of the debug tints that r_showGlobalMaterials `mode` gives material `id`: its share
// of the pack-1 and pack-2 materials (`drawnMaterials`), or in mode 1 of the depth pre-pass's
// (`depthMaterials`), which may be fewer than the ids it is spread over; never past the last.
inline constexpr size_t kMaterialTintRows = 6;
[[nodiscard]] size_t MaterialTintRow(int mode, uint32_t id, size_t depthMaterials, size_t drawnMaterials);

extern MaterialSystem materialSystem;
