/*
 * Draws the world's materials with commands and draw counts that already sit in GPU buffers, so
 * the CPU issues one indirect draw per material. RenderMaterials picks the packs whose sorts lie
 * inside the range; on the first drawing call after updateDynamicSurfaces is raised, it first
 * rewrites the dynamic stage data and clears the next frame's counters. RenderMaterial then sets
 * state, program, buffers and texture residency before it draws. The renderedMaterials list links
 * the two: it tells RenderMaterial whose textures may be evicted when a new one does not fit.
 */
#include "engine/renderer/material/MaterialSystem.h"

#include <algorithm>

#include <GL/glew.h>

#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/material/MaterialStages.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLErrors.h"

namespace {

constexpr uint32_t kGLStateDepthWrite = 0x20000;
constexpr uint32_t kGLStateDepthTestDisable = 0x80000;
// Bytes of one culled command (the GL draw-elements-indirect layout) and of one counter.
constexpr uintptr_t kIndirectCommandSize = 20;
constexpr uintptr_t kCounterSize = 4;

constexpr float kMaterialTints[kMaterialTintRows][3] = {{0.75f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.25f},
    {0.25f, 0.75f, 0.25f}, {0.25f, 0.75f, 0.75f}, {0.25f, 0.25f, 0.75f}, {0.75f, 0.25f, 0.75f}};

// Only these two programs carry the tint and the wire-frame switch.
bool HasDebugUniforms(const Material& material)
{
    // The binder's address stands for the concrete type of material.shader, which is what makes
    // the casts in SetMaterialDebug valid.
    return material.materialProgramBinder == &BindShaderGeneric3D
        || material.materialProgramBinder == &BindShaderLightMapping;
}

// Call only when HasDebugUniforms holds: a binder other than the generic one is taken to mean the
// light-mapping program. A null tint leaves the colour uniform as it was.
void SetMaterialDebug(const Material& material, bool showTris, const float* tint)
{
    if (material.materialProgramBinder == &BindShaderGeneric3D) {
        auto* program = static_cast<GLShader_genericMaterial*>(material.shader);
        program->u_ShowTris::SetValue(showTris);
        if (tint)
            program->u_MaterialColour::SetValue(tint);
        return;
    }
    auto* program = static_cast<GLShader_lightMappingMaterial*>(material.shader);
    program->u_ShowTris::SetValue(showTris);
    if (tint)
        program->u_MaterialColour::SetValue(tint);
}

// Call only for a texture not yet resident, since GL raises an error for a handle that already is.
// The result is read back from the driver, so false means the texture did not fit.
bool MakeResident(Texture& texture)
{
    if (!texture.hasBindlessHandle)
        texture.GenerateBindlessHandle();
    glMakeTextureHandleResidentARB(texture.bindlessHandle);
    texture.resident = glIsTextureHandleResidentARB(texture.bindlessHandle);
    return texture.resident;
}

void MakeNonResident(Material& material)
{
    // The logged number counts all of the material's textures, including those skipped below.
    Log::DefaultLogger().Warn("Making material %u textures non-resident (%u)", material.id,
        static_cast<unsigned>(material.textures.size()));
    for (Texture* texture : material.textures) {
        // Materials can share a texture, and releasing a handle that is not resident is a GL
        // error.
        if (!texture->resident)
            continue;
        glMakeTextureHandleNonResidentARB(texture->bindlessHandle);
        texture->resident = false;
    }
    // Makes the material's next RenderMaterial ask for its textures again.
    material.texturesResident = false;
}

} // namespace

void MaterialSystem::RenderMaterials(int fromSort, int toSort, uint32_t viewID)
{
    // Leaves before the flag below is read, so a pending rewrite waits for the next call that does
    // draw the world.
    if (!R_BackEndSettings().drawWorld)
        return;

    if (updateDynamicSurfaces) {
        renderedMaterials.clear();
        if (dynamicDrawSurfsSize)
            RewriteDynamicSurfaces();
        atomicCommandCountersBuffer.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
        gl_clearSurfacesShader->BindProgram(0);
        gl_clearSurfacesShader->u_Frame::SetValue(nextFrame);
        // One group per 64 counters: 10 views * 64 counters / 64 gives 10 groups.
        glDispatchCompute(kMaxViews * kMaxCommandCounters / kBatchSize, 1, 1);
        atomicCommandCountersBuffer.UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
        GL_CHECK_ERRORS();
        // Makes the cleared counters visible to later indirect draws that source their parameters
        // from buffers.
        glMemoryBarrier(GL_COMMAND_BARRIER_BIT);
        updateDynamicSurfaces = false;
    }

    materialsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    // With the range 4 to 22, the pack of sorts 3 to 4 is left out whole and only the pack of 5 to
    // 22 is drawn.
    for (MaterialPack& pack : materialPacks) {
        // A pack drawn in part would break the order of its surfaces' stages.
        if (static_cast<int>(pack.fromSort) < fromSort || static_cast<int>(pack.toSort) > toSort)
            continue;
        for (Material& material : pack.materials) {
            RenderMaterial(material, viewID);
            // Added after its draw, so an eviction reaches the materials drawn earlier. The
            // pointers hold only while the pack's vector is not resized.
            renderedMaterials.push_back(&material);
        }
    }
    // FIXME: sky shaders are drawn here, fogged ones with the opaque range and the others
    // with the range past it, once the back end's sky iterator can be reached from here.
}

// Only the dynamic region is mapped, invalidated: the static stages' blocks lie before it
// and stay as generation wrote them.
void MaterialSystem::RewriteDynamicSurfaces()
{
    materialsSSBO.BindBuffer(GL_SHADER_STORAGE_BUFFER);
    uint32_t* words = materialsSSBO.MapBufferRange(GL_SHADER_STORAGE_BUFFER, dynamicDrawSurfsOffset, dynamicDrawSurfsSize);
    if (words) {
        // Invalidated memory has undefined contents, so words that no writer fills must be zeroed.
        // The size counts 32-bit words, not bytes.
        std::fill_n(words, dynamicDrawSurfsSize, 0u);
        for (uint32_t index : dynamicDrawSurfs) {
            MaterialSurface& record = materialSurfaces[index];
            shader_t& shader = record.drawSurf.shader->remapTarget ? *record.drawSurf.shader->remapTarget
                                                                   : *record.drawSurf.shader;
            // The cap keeps s inside the record's stages when the shader, perhaps a remap target,
            // has more.
            const auto stages = static_cast<uint32_t>(
                std::min<std::ptrdiff_t>(shader.stageEnd - shader.stageList, kMaxMaterialSurfaceStages));
            for (uint32_t s = 0; s < stages; ++s) {
                const MaterialSurfaceStage& stage = record.stages[s];
                if (!stage.drawn || !stage.dynamic || !shader.stageList[s].materialDataWriter)
                    continue;
                Material& material = materialPacks[stage.materialPackID].materials[stage.materialID];
                // The writer receives the start of the dynamic region, not of the whole buffer.
                shader.stageList[s].materialDataWriter(words, &material, &record.drawSurf, s);
            }
        }
    }
    materialsSSBO.UnmapBuffer();
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

size_t MaterialTintRow(int mode, uint32_t id, size_t depthMaterials, size_t drawnMaterials)
{
    // Mode 1 spreads the tints over the depth pre-pass's count, which may be the smaller.
    const size_t count = mode == 1 ? depthMaterials : drawnMaterials;
    // Id 7 of 12 gives 7 * 6 / 12 = row 3. In mode 1, id 40 over 3 depth materials gives 80,
    // capped to row 5. An empty count gives row 0 instead of a division by zero.
    return count ? std::min<size_t>(static_cast<size_t>(id) * kMaterialTintRows / count, kMaterialTintRows - 1) : 0;
}

void MaterialSystem::RenderMaterial(Material& material, uint32_t viewID)
{
    const backEndSettings_t settings = R_BackEndSettings();
    GL_State(material.stateBits);
    if (material.usePolygonOffset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        GL_SetPolygonOffset(settings.offsetFactor, settings.offsetUnits);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    GL_SetCull(material.cullType);
    // FIXME: the view's world orientation and its model-view matrix are loaded here once the
    // view record carries them.

    material.materialProgramBinder(&material);
    R_BindVBO(material.vbo);
    R_BindIBO(material.ibo);
    // Attribute pointers refer to the vertex buffer bound at the time, so this follows R_BindVBO.
    material.shader->SetRequiredVertexPointers();

    if (!material.texturesResident) {
        for (Texture* texture : material.textures) {
            if (texture->resident || MakeResident(*texture))
                continue;
            // Evicts every material drawn since the last rewrite at once, then tries this texture
            // a second time.
            for (Material* drawn : renderedMaterials)
                MakeNonResident(*drawn);
            if (!MakeResident(*texture)) {
                Log::DefaultLogger().Warn("Not enough texture space! Some textures may be missing");
                break;
            }
        }
        // Also set after the break: the material is drawn with what it has, and does not ask again
        // until an eviction clears the flag.
        material.texturesResident = true;
    }

    culledCommandsBuffer.BindBuffer(GL_DRAW_INDIRECT_BUFFER);
    atomicCommandCountersBuffer.BindBuffer(GL_PARAMETER_BUFFER_ARB);

    const int tint = r_showGlobalMaterials.Get();
    // Depth pre-pass materials are never tinted. Mode 3 tints packs 1 and 2, other non-zero modes
    // pack 1 alone.
    if (tint && material.materialPackID != 0 && HasDebugUniforms(material)
        && (tint == 3 || material.materialPackID == 1)) {
        const size_t row = MaterialTintRow(tint, material.id, materialPacks[0].materials.size(),
            materialPacks[1].materials.size() + materialPacks[2].materials.size());
        SetMaterialDebug(material, false, kMaterialTints[row]);
    }

    // Each view of each frame owns its own slice of both buffers: view 2 of frame 1 is slice 2 +
    // 10 * 1 = 12.
    const uint32_t viewFrame = viewID + kMaxViews * currentFrame;
    // A byte offset into the bound indirect buffer, passed as a pointer. For slice 12, 256
    // commands per slice and batch offset 2: (3072 + 128) * 20 = 64000.
    const auto commands = reinterpret_cast<const void*>(
        (viewFrame * static_cast<uintptr_t>(surfaceCommandsCount) + material.surfaceCommandBatchOffset * kBatchSize)
        * kIndirectCommandSize);
    const auto counter = static_cast<GLintptr>((viewFrame * kMaxCommandCounters + material.globalID) * kCounterSize);
    // Upper limit for the count that the GPU reads from the counter.
    const auto maxDraws = static_cast<GLsizei>(material.drawCommandCount);
    GL_DepthClamp(false);
    glMultiDrawElementsIndirectCountARB(GL_TRIANGLES, GL_UNSIGNED_INT, commands, counter, maxDraws, 0);

    // Replays the same commands as lines without depth testing, so hidden geometry shows too.
    if (settings.showTris && !(material.stateBits & kGLStateDepthWrite) && HasDebugUniforms(material)) {
        SetMaterialDebug(material, true, nullptr);
        GL_State(kGLStateDepthTestDisable);
        glMultiDrawElementsIndirectCountARB(GL_LINES, GL_UNSIGNED_INT, commands, counter, maxDraws, 0);
        // The switch is program state, so left on it would carry over to the next material using
        // this program.
        SetMaterialDebug(material, false, nullptr);
    }

    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    glBindBuffer(GL_PARAMETER_BUFFER_ARB, 0);
    if (material.usePolygonOffset)
        glDisable(GL_POLYGON_OFFSET_FILL);
}
