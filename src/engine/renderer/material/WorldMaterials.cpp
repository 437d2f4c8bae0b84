/*
 * Turns the world's surface list into materials, each a set of surface stages drawn with the same
 * state, and into the words of the buffers that a GPU-driven draw reads. BuildWorldMaterials runs
 * the steps in a fixed order: the surfaces are copied, their stages grouped into three packs, data
 * offsets laid out from the stage counts, draws recorded, batches assigned and the commands
 * written. The steps hand results on through materialSurfaces and materialPacks, mostly as
 * indices, so neither list may be reordered between them. A world with too many materials or
 * batches is refused before its commands are written.
 */
#include "engine/renderer/material/WorldMaterials.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/SurfaceType.h"

namespace {

// The state bits a material is told apart by: all but the alpha-test and polygon-offset bits.
constexpr uint32_t kMaterialStateBits = 0x3C7FFFFF;
// Words of one surface command ({enabled, count, firstIndex, baseInstance}).
constexpr uint32_t kSurfaceCommandWords = 4;
// The surface-batch uniform block: 4096 pairs, two per 16-byte element.
constexpr uint32_t kSurfaceBatchWords = kMaxSurfaceCommandBatches * 2;

// Any operation counts, even one that yields a constant, so such a stage is treated as dynamic.
bool HasExpression(const shaderExpression_t& expression)
{
    return expression.numOps != 0;
}

// Scrolls, rotations, turbulence and entity translation count as changing whatever their speed. A
// stretch needs a wave shape, and the expression-driven kinds need an expression on an axis they
// use. A wrong false here would put the stage's data in the static region.
bool HasDynamicTexMod(const texMod_t& texMod)
{
    switch (texMod.modType) {
    case TMOD_TURBULENT:
    case TMOD_SCROLL:
    case TMOD_ROTATE:
    case TMOD_ENTITY_TRANSLATE:
        return true;
    case TMOD_STRETCH:
        return texMod.wave.shape != 0;
    case TMOD_SCROLL2:
    case TMOD_SCALE2:
    case TMOD_CENTERSCALE:
    case TMOD_SHEAR:
        return HasExpression(texMod.sExpression) || HasExpression(texMod.tExpression);
    case TMOD_ROTATE2:
        return HasExpression(texMod.rExpression);
    default:
        return false;
    }
}

// One expression with operations among these is enough. A new expression field on shaderStage_t
// has to be added to the list, or a stage that uses only that field is classified as static.
bool HasDynamicExpression(const shaderStage_t& stage)
{
    const shaderExpression_t* expressions[] = {&stage.ifExpression, &stage.rgbExpression, &stage.redExpression,
        &stage.greenExpression, &stage.blueExpression, &stage.alphaExpression, &stage.alphaTestExpression,
        &stage.refractionIndexExpression, &stage.specularExponentMinExpression, &stage.specularExponentMaxExpression,
        &stage.fresnelPowerExpression, &stage.fresnelScaleExpression, &stage.fresnelBiasExpression,
        &stage.normalIntensityExpression, &stage.fogDensityExpression, &stage.depthScaleExpression,
        &stage.deformMagnitudeExpression};
    return std::any_of(std::begin(expressions), std::end(expressions),
        [](const shaderExpression_t* expression) { return HasExpression(*expression); });
}

// Where a shader's sort puts its materials: the depth pre-pass, the fogged environment and
// opaque surfaces, everything after.
uint32_t PackOf(float sort)
{
    if (sort == static_cast<float>(SS_DEPTH))
        return 0;
    if (sort >= static_cast<float>(SS_ENVIRONMENT_FOG) && sort <= static_cast<float>(SS_OPAQUE))
        return 1;
    // Takes any sort that fails both tests, whether it lies below the environment fog or above the
    // opaque surfaces.
    return 2;
}

// Follows one remap only. Every step here has to go through it, since the stage indices in a
// surface's record refer to the drawn shader's stage list and not to the surface's own.
shader_t* DrawnShader(shader_t* shader)
{
    return shader->remapTarget ? shader->remapTarget : shader;
}

bool IsPortal(const shader_t& shader)
{
    return shader.shaderSort == static_cast<float>(SS_PORTAL);
}

// The stages that enter materials, as the surface's shader lists them.
uint32_t StageCount(const shader_t& shader)
{
    // The cap bounds the index into MaterialSurface::stages; stages beyond it get no material.
    return static_cast<uint32_t>(std::min<std::ptrdiff_t>(shader.stageEnd - shader.stageList, kMaxMaterialSurfaceStages));
}

// Words of one surface's data block: the program's per-surface uniforms, padded.
uint32_t Stride(const Material& material)
{
    return material.shader->std430Size + material.shader->padding;
}

// RoundUp(36, 16) gives 48 and RoundUp(48, 16) stays 48. A multiple of zero, the stride of a
// program without per-surface data, returns the value unchanged instead of dividing by zero.
uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    return multiple ? (value + multiple - 1) / multiple * multiple : value;
}

// Textures and the static or dynamic class are not compared, so stages that differ only in those
// share a material.
bool SameDrawState(const Material& a, const Material& b)
{
    return a.program == b.program && a.stateBits == b.stateBits && a.vbo == b.vbo && a.ibo == b.ibo
        && a.cullType == b.cullType && a.usePolygonOffset == b.usePolygonOffset;
}

// Keeps each texture once, in order of first use. Missing images and images without a texture are
// passed over.
void AddTexture(Material& material, image_t* image)
{
    if (!image || !image->texture)
        return;
    Texture* texture = image->texture;
    if (std::find(material.textures.begin(), material.textures.end(), texture) == material.textures.end())
        material.textures.push_back(texture);
}

} // namespace

// Decides in which of the two data regions a stage's block goes. The three narrower flags say what
// changes.
StageDynamics ClassifyStage(const shaderStage_t& stage)
{
    StageDynamics dynamics;
    dynamics.colorDynamic = stage.rgbGen == CGEN_WAVEFORM || stage.rgbGen == CGEN_CUSTOM_RGB
        || stage.rgbGen == CGEN_CUSTOM_RGBs || stage.alphaGen == AGEN_WAVEFORM || stage.alphaGen == AGEN_CUSTOM;
    for (const stageBundle_t& bundle : stage.bundles) {
        for (uint64_t i = 0; i < bundle.texModCount; ++i)
            dynamics.texMatricesDynamic |= HasDynamicTexMod(bundle.texModList[i]);
        // A bundle with one frame and no video keeps the same texture.
        dynamics.texturesDynamic |= bundle.showsVideo || bundle.frameCount > 1;
    }
    // An expression makes the stage dynamic without setting any of the narrower flags.
    dynamics.dynamic = dynamics.texturesDynamic || dynamics.colorDynamic || dynamics.texMatricesDynamic
        || HasDynamicExpression(stage);
    return dynamics;
}

// The surfaces are copied with their depth companions; the companions' links become indices.
void MaterialSystem::TakeWorldSurfaces(const drawSurf_t* surfaces, size_t count)
{
    // Starts from default records, so nothing of an earlier world's grouping is kept.
    materialSurfaces.assign(count, {});
    for (size_t i = 0; i < count; ++i) {
        MaterialSurface& record = materialSurfaces[i];
        record.drawSurf = surfaces[i];
        const drawSurf_t* companion = surfaces[i].depthSurface;
        // A companion outside the given array, or none at all, leaves the index at its default.
        // For one inside it the pointer difference is the index, which also holds in the copy
        // because the order is the same.
        if (companion >= surfaces && companion < surfaces + count)
            record.depthSurface = static_cast<int32_t>(companion - surfaces);
        // The pointer refers to the caller's array and not to the copies, so it is dropped once
        // the index is known.
        record.drawSurf.depthSurface = nullptr;
    }
}

// Sorts each surface either into one of the lists kept apart or, stage by stage, into the
// materials of one pack. All stages of a surface go to the same pack, as it depends on the
// shader's sort alone. The static and dynamic counts gathered here size the data regions in
// LayOutMaterialData.
void MaterialSystem::GroupWorldStages()
{
    for (uint32_t index = 0; index < materialSurfaces.size(); ++index) {
        MaterialSurface& record = materialSurfaces[index];
        drawSurf_t& surface = record.drawSurf;
        // The type is read through the surface pointer, so the surface data has to begin with its
        // SurfaceType. The null checks must come first.
        if (surface.entity != &R_WorldEntity() || !surface.shader || !surface.surface
            || *reinterpret_cast<const SurfaceType*>(surface.surface) == SurfaceType::Skip)
            continue;
        shader_t* shader = DrawnShader(surface.shader);
        // The view lists these apart: the sky is drawn after its range, portals open views,
        // and autosprites turn to face each view.
        if (shader->hasSkyParms) {
            // Many surfaces can share one sky, but its shader is listed once.
            if (std::find(skyShaders.begin(), skyShaders.end(), shader) == skyShaders.end())
                skyShaders.push_back(shader);
            continue;
        }
        if (IsPortal(*shader)) {
            // This points into materialSurfaces, which must not grow or be reassigned as long as
            // portalSurfaces is in use.
            portalSurfaces.push_back(&surface);
            continue;
        }
        if (shader->autoSpriteMode != 0) {
            autospriteSurfaces.push_back(index);
            continue;
        }

        VBO_t* vbo = nullptr;
        IBO_t* ibo = nullptr;
        // The hook fills in the buffers that hold the surface's geometry; either one left null
        // sends the surface to the tessellated list.
        worldHooks.surfaceBuffers(surface, vbo, ibo);
        // A draw command of the tessellator's own buffers would point at what the next
        // batch writes there.
        if (!vbo || !ibo) {
            tessellatedSurfaces.push_back(index);
            continue;
        }
        record.inMaterials = true;
        // A skipped surface still gets materials and recorded draws, which another surface can
        // reach through its depth link, but no descriptor of its own. The condition has to match
        // the filter in WriteWorldCommands, since this count sizes the descriptor array.
        if (!surface.materialSystemSkip)
            ++totalDrawSurfs;

        const uint32_t pack = PackOf(shader->shaderSort);
        std::vector<Material>& materials = materialPacks[pack].materials;
        // Holds the material of the last stage that got one. It stays 0 until then, which lets a
        // later stage join any material of the pack.
        uint32_t previousID = 0;
        for (uint32_t s = 0; s < StageCount(*shader); ++s) {
            shaderStage_t& stage = shader->stageList[s];
            Material candidate;
            // The id is the material's index in its pack, so materials may only be appended;
            // WriteWorldCommands looks them up by it.
            candidate.id = static_cast<uint32_t>(materials.size());
            candidate.materialPackID = pack;
            candidate.useSync = s > 0;
            candidate.syncMaterial = previousID;
            candidate.stateBits = stage.glStateBits & kMaterialStateBits;
            candidate.materialProgramBinder = stage.materialProgramBinder;
            candidate.cullType = shader->cullMode;
            candidate.usePolygonOffset = shader->polygonOffset;
            candidate.vbo = vbo;
            candidate.ibo = ibo;
            const StageDynamics dynamics = ClassifyStage(stage);
            MaterialSurfaceStage& stageRecord = record.stages[s];
            stageRecord.dynamic = dynamics.dynamic;
            stageRecord.initialized = dynamics.texturesDynamic;
            if (stage.materialSetup)
                stage.materialSetup(&candidate, &stage, &surface);
            // Without a program from the setup hook the stage is left undrawn, and the next one is
            // still ordered after the last stage that was drawn.
            if (!candidate.shader)
                continue;

            // A later stage never joins a material drawn before its previous stage's, so that
            // a surface's stages stay drawn in their order.
            auto found = std::find_if(materials.begin(), materials.end(), [&](const Material& material) {
                // If stage 0 went into material 5, stage 1 may join material 5 or a later one, but
                // not a matching material 2, which would be drawn too early.
                return SameDrawState(material, candidate) && (!candidate.useSync || material.id >= candidate.syncMaterial);
            });
            if (found == materials.end()) {
                materials.push_back(candidate);
                // The append can move the vector's storage, so the iterator is taken again before
                // a reference is made from it.
                found = materials.end() - 1;
            }
            Material& material = *found;
            stageRecord.drawn = true;
            stageRecord.materialID = material.id;
            stageRecord.materialPackID = pack;
            // Counts stages, not surfaces: a surface with two stages in this material needs two
            // data blocks.
            ++(stageRecord.dynamic ? material.totalDynamicDrawSurfCount : material.totalStaticDrawSurfCount);
            // A surface's stages are grouped one after another: it can only be the last one added.
            if (material.drawSurfs.empty() || material.drawSurfs.back() != index)
                material.drawSurfs.push_back(index);
            previousID = material.id;
        }
    }
}

// Places all static blocks first and all dynamic ones after them, so the changing data forms one
// contiguous range. Offsets are in words.
void MaterialSystem::LayOutMaterialData(WorldMaterialBuffers& buffers)
{
    uint32_t offset = 0;
    for (MaterialPack& pack : materialPacks) {
        for (Material& material : pack.materials) {
            // Starting on a multiple of the stride makes offset / stride a whole block index. With
            // three static blocks of 12 words followed by two of 16, the first material takes
            // words 0 to 35, and the second starts at 48 and ends at 80.
            offset = RoundUp(offset, Stride(material));
            material.staticMaterialsSSBOOffset = offset;
            offset += Stride(material) * material.totalStaticDrawSurfCount;
        }
    }
    // Taken before the first dynamic material is rounded up, so the dynamic range includes any gap
    // ahead of it.
    dynamicDrawSurfsOffset = offset;
    for (MaterialPack& pack : materialPacks) {
        for (Material& material : pack.materials) {
            offset = RoundUp(offset, Stride(material));
            material.dynamicMaterialsSSBOOffset = offset;
            offset += Stride(material) * material.totalDynamicDrawSurfCount;
        }
    }
    dynamicDrawSurfsSize = offset - dynamicDrawSurfsOffset;
    // Sized before recording starts, because the stage data writers store straight into this
    // array.
    buffers.materials.assign(offset, 0);
}

// Walks the materials in draw order, gives each stage its data block, lets the hooks write the
// data and record the draw, and keeps the draw's index range with the material. It relies on the
// offsets from LayOutMaterialData and on the drawn flags from GroupWorldStages.
void MaterialSystem::RecordWorldDraws(WorldMaterialBuffers& buffers)
{
    for (uint32_t p = 0; p < 3; ++p) {
        for (Material& material : materialPacks[p].materials) {
            // Both counters restart for each material, as its offsets already lead to its own part
            // of each region.
            uint32_t staticCount = 0;
            uint32_t dynamicCount = 0;
            const uint32_t stride = Stride(material);
            for (uint32_t index : material.drawSurfs) {
                MaterialSurface& record = materialSurfaces[index];
                shader_t* shader = DrawnShader(record.drawSurf.shader);
                bool anyDynamic = false;
                for (uint32_t s = 0; s < StageCount(*shader); ++s) {
                    MaterialSurfaceStage& stageRecord = record.stages[s];
                    // The surface's other stages may belong to other materials and are handled
                    // there. Material ids start at 0 in every pack, so the pack has to match too.
                    if (!stageRecord.drawn || stageRecord.materialID != material.id || stageRecord.materialPackID != p)
                        continue;
                    shaderStage_t& stage = shader->stageList[s];
                    const uint32_t regionOffset
                        = stageRecord.dynamic ? material.dynamicMaterialsSSBOOffset : material.staticMaterialsSSBOOffset;
                    uint32_t& counter = stageRecord.dynamic ? dynamicCount : staticCount;
                    // With a stride of 12, a region at word 48 and two blocks already placed, this
                    // gives (2 * 12 + 48) / 12 = 6. A program without per-surface data uses block
                    // 0.
                    const uint32_t block = stride ? (counter * stride + regionOffset) / stride : 0;
                    stageRecord.materialsSSBOOffset = block;

                    for (const stageBundle_t& bundle : stage.bundles) {
                        // FIXME: a video map adds its video's image once the material system
                        // reaches the video images.
                        for (image_t* image : bundle.images)
                            AddTexture(material, image);
                    }
                    // FIXME: a lighting stage adds the surface's light and deluxe maps (or the
                    // light grid's images) once the world's light maps can be reached from here.

                    if (stage.materialDataWriter)
                        stage.materialDataWriter(buffers.materials.data(), &material, &record.drawSurf, s);

                    // The hook appends to the shared drawCommands list. Whatever lies past this
                    // mark belongs to the stage; it is copied to the material and then cut off
                    // again.
                    const size_t recordedBefore = drawCommands.size();
                    worldHooks.recordStage(record.drawSurf, stage, material.id, p, block);
                    for (size_t c = recordedBefore; c < drawCommands.size(); ++c) {
                        const DrawCommand& draw = drawCommands[c];
                        material.drawCommands.push_back({draw.count, draw.firstIndex, draw.bufferOffset});
                    }
                    // A stage that drew nothing (a flare's, an empty surface's) has no command.
                    stageRecord.recorded = drawCommands.size() > recordedBefore;
                    drawCommands.resize(recordedBefore);
                    // An index into the material's own commands, which becomes a place in the
                    // surface command buffer once AssignBatches has given the material its first
                    // batch.
                    if (stageRecord.recorded)
                        stageRecord.drawCommandID = static_cast<uint32_t>(material.drawCommands.size() - 1);

                    // From here on a dynamic stage's offset is counted from the start of the
                    // dynamic region. The recording hook has already been given the index over the
                    // whole buffer, so this change has to come after that call.
                    if (stageRecord.dynamic && stride) {
                        stageRecord.materialsSSBOOffset
                            = (regionOffset + counter * stride - dynamicDrawSurfsOffset) / stride;
                        anyDynamic = true;
                    }
                    // Advances even if nothing was recorded, because LayOutMaterialData reserved a
                    // block for every drawn stage.
                    ++counter;
                }
                // A surface can reach this point once for each material it is in, but it is listed
                // only once.
                if (anyDynamic
                    && std::find(dynamicDrawSurfs.begin(), dynamicDrawSurfs.end(), index) == dynamicDrawSurfs.end())
                    dynamicDrawSurfs.push_back(index);
            }
            material.drawCommandCount = static_cast<uint32_t>(material.drawCommands.size());
        }
    }
}

// Gives each material a run of whole batches and a number that is unique across the packs. It
// needs the recorded draws, so it cannot run earlier. On false the numbers are already stored, and
// the caller is expected to discard the whole build.
bool MaterialSystem::AssignBatches()
{
    totalBatchCount = 0;
    uint32_t globalID = 0;
    for (MaterialPack& pack : materialPacks) {
        for (Material& material : pack.materials) {
            material.globalID = globalID++;
            material.surfaceCommandBatchOffset = totalBatchCount;
            // Rounds up: no commands take no batch, one to kBatchSize commands take one, and
            // kBatchSize + 1 take two.
            material.surfaceCommandBatchCount
                = (static_cast<uint32_t>(material.drawCommands.size()) + kBatchSize - 1) / kBatchSize;
            totalBatchCount += material.surfaceCommandBatchCount;
        }
    }
    Log::DefaultLogger().Debug("Total batch count: %u", totalBatchCount);
    // Counts full batches, so the command buffer also has slots that no draw fills.
    surfaceCommandsCount = totalBatchCount * kBatchSize;
    // The batch block and the counters of a view-frame have fixed sizes that the compute
    // programs are written for: a larger world would write past them.
    if (globalID <= kMaxCommandCounters && totalBatchCount <= kMaxSurfaceCommandBatches)
        return true;
    Log::DefaultLogger().Warn(
        "The material system cannot draw this world: %u materials (at most %u) in %u batches (at most %u); it is "
        "drawn the ordinary way",
        globalID, kMaxCommandCounters, totalBatchCount, kMaxSurfaceCommandBatches);
    return false;
}

// Fills three arrays: descriptors with a bounding sphere and command ids for each surface,
// commands with one slot for each draw, and batches that lead back to their material. Everything
// starts at zero, so slots nobody writes stay disabled and unused ids stay 0.
void MaterialSystem::WriteWorldCommands(WorldMaterialBuffers& buffers)
{
    // Three words of origin and one of radius come before the maxStages command ids.
    descriptorSize = maxStages + 4u;
    buffers.surfaceDescriptors.assign(static_cast<size_t>(totalDrawSurfs) * descriptorSize, 0);
    buffers.surfaceCommands.assign(static_cast<size_t>(surfaceCommandsCount) * kSurfaceCommandWords, 0);
    buffers.surfaceBatches.assign(kSurfaceBatchWords, 0);
    for (const MaterialPack& pack : materialPacks) {
        for (const Material& material : pack.materials) {
            for (uint32_t b = 0; b < material.surfaceCommandBatchCount; ++b) {
                const uint32_t batch = material.surfaceCommandBatchOffset + b;
                // All batches of a material hold the same pair. Global id 2 with two batches from
                // batch 5 on puts 2, 5, 2, 5 in words 10 to 13.
                buffers.surfaceBatches[batch * 2] = material.globalID;
                buffers.surfaceBatches[batch * 2 + 1] = material.surfaceCommandBatchOffset;
            }
        }
    }

    size_t descriptor = 0;
    for (const MaterialSurface& record : materialSurfaces) {
        if (!record.inMaterials || record.drawSurf.materialSystemSkip)
            continue;
        uint32_t* words = &buffers.surfaceDescriptors[descriptor * descriptorSize];
        // Descriptors are packed without gaps, so their index differs from the surface's index as
        // soon as one surface has been left out.
        ++descriptor;
        float radius = 0.0f;
        vec3_t origin {};
        worldHooks.surfaceSphere(record.drawSurf, origin, radius);
        // Copied as bits: the words hold floats that a conversion to integers would ruin.
        std::memcpy(words, origin, sizeof(origin));
        std::memcpy(words + 3, &radius, sizeof(radius));
        uint32_t* ids = words + 4;
        uint32_t idCount = 0;
        auto addCommand = [&](const MaterialSurfaceStage& stage) {
            // A stage that drew nothing uses up no id. Once maxStages ids are taken, further ones
            // are dropped, as they would run into the next surface's descriptor.
            if (!stage.recorded || idCount == maxStages)
                return;
            const Material& material = materialPacks[stage.materialPackID].materials[stage.materialID];
            const Material::DrawCommand& draw = material.drawCommands[stage.drawCommandID];
            // Command 3 of a material whose first batch is 2 lands in slot 2 * kBatchSize + 3.
            const uint32_t command = stage.drawCommandID + material.surfaceCommandBatchOffset * kBatchSize;
            uint32_t* slot = &buffers.surfaceCommands[command * kSurfaceCommandWords];
            slot[0] = 0;
            slot[1] = draw.count;
            slot[2] = draw.firstIndex;
            slot[3] = draw.baseInstance;
            // Stored one higher than the slot, which leaves 0 to mean that there is no command.
            ids[idCount++] = command + 1;
        };
        // The depth companion's first stage comes ahead of the surface's own stages and counts
        // toward maxStages. Several surfaces may share a companion; each then writes the same
        // values to its slot.
        if (record.depthSurface >= 0) {
            const MaterialSurface& companion = materialSurfaces[static_cast<size_t>(record.depthSurface)];
            if (StageCount(*DrawnShader(companion.drawSurf.shader)) > 0)
                addCommand(companion.stages[0]);
        }
        for (uint32_t s = 0; s < StageCount(*DrawnShader(record.drawSurf.shader)); ++s)
            addCommand(record.stages[s]);
    }
}

// Gives every portal a sphere around the mean of its vertices that reaches the farthest one.
// Vertices at (0, 0, 0) and (4, 0, 0) give the centre (2, 0, 0) and radius 2. Unevenly spread
// vertices pull the centre to their side, so the sphere encloses them but need not be the
// smallest.
void MaterialSystem::BoundPortals()
{
    std::vector<std::array<float, 3>> positions;
    for (uint32_t i = 0; i < portalSurfaces.size(); ++i) {
        positions.clear();
        worldHooks.surfaceVertices(*portalSurfaces[i], positions);
        PortalSurface portal {};
        // A portal without vertices keeps a zero sphere but still gets a record, so that record i
        // goes on describing portalSurfaces[i].
        if (!positions.empty()) {
            // Summed in double so that many large coordinates lose less precision before the
            // division.
            double sum[3] {};
            for (const auto& position : positions) {
                for (int k = 0; k < 3; ++k)
                    sum[k] += position[k];
            }
            for (int k = 0; k < 3; ++k)
                portal.boundingSphere.origin[k] = static_cast<float>(sum[k] / static_cast<double>(positions.size()));
            for (const auto& position : positions) {
                const float dx = position[0] - portal.boundingSphere.origin[0];
                const float dy = position[1] - portal.boundingSphere.origin[1];
                const float dz = position[2] - portal.boundingSphere.origin[2];
                portal.boundingSphere.radius
                    = std::max(portal.boundingSphere.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
        portal.drawSurfID = i;
        // Marks the portal as not yet rated; AddPortalViews opens no view for this distance.
        portal.distance = -1.0f;
        portalBounds.push_back(portal);
    }
    totalPortals = static_cast<uint32_t>(portalBounds.size());
}

// Fills the buffers in memory without uploading anything. When it returns false, this object holds
// a partly built world and only the materials array of the buffers has been filled.
bool MaterialSystem::BuildWorldMaterials(const drawSurf_t* surfaces, size_t count, WorldMaterialBuffers& buffers)
{
    TakeWorldSurfaces(surfaces, count);
    // GroupWorldStages only adds to this count, so it has to be reset first.
    totalDrawSurfs = 0;
    GroupWorldStages();
    Log::DefaultLogger().Debug("Generating materials buffer");
    LayOutMaterialData(buffers);
    RecordWorldDraws(buffers);
    uint32_t materialCount = 0;
    for (const MaterialPack& pack : materialPacks)
        materialCount += static_cast<uint32_t>(pack.materials.size());
    Log::DefaultLogger().Notice("Generated %u materials from %u surfaces", materialCount, static_cast<uint32_t>(count));
    Log::DefaultLogger().Debug("Generating world command buffer");
    // Stopping here keeps WriteWorldCommands from indexing the fixed-size batch block with more
    // batches than it holds.
    if (!AssignBatches())
        return false;
    WriteWorldCommands(buffers);
    Log::DefaultLogger().Debug("Generating portal bounding spheres");
    BoundPortals();
    return true;
}
