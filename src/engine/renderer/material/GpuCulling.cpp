/*
 * Culls the world's surfaces and portals on the GPU, once per view of the coming frame.
 * CullSurfaces first has DepthReduction rebuild the depth pyramid, then binds the buffers and
 * takes the culling inputs of all views from CullingViews. For each view one dispatch tests
 * surfaces and portals and a second processes the surface commands, with a barrier between them.
 * Finally the buffers are unbound and the frame indices advance. Locking the views freezes both
 * the pyramid and the culling inputs, so they keep matching each other.
 */
#include "engine/renderer/material/MaterialSystem.h"

#include <algorithm>
#include <cstring>

#include <GL/glew.h>

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/sys/GLErrors.h"

namespace {

constexpr uint32_t kGroupSize = 64;
constexpr uint32_t kPyramidGroupSide = 8;

// Rounds up to whole groups of 64: 0 gives 0, 64 gives 1 and 65 gives 2.
uint32_t Groups(uint32_t invocations)
{
    return (invocations + kGroupSize - 1) / kGroupSize;
}

} // namespace

void MaterialSystem::DepthReduction()
{
    // While the views are locked the pyramid of the locking frame is kept with them.
    if (!r_gpuOcclusionCulling.Get() || R_BackEndSettings().lockPVS)
        return;

    image_t* pyramid = builtinImages.depthImage;
    uint32_t width = pyramid->width;
    uint32_t height = pyramid->height;
    gl_depthReductionShader->BindProgram(0);
    GL_BindToTMU(0, builtinImages.currentDepthImage);
    for (int level = 0; level < builtinImages.depthImageLevels; ++level) {
        // Level 0 takes its depth from the texture bound above; later levels read the level before
        // them. Sizes halve rounding down but stay at least 1, so 5 x 2 becomes 2 x 1, then 1 x 1.
        if (level > 0) {
            width = std::max(width / 2, 1u);
            height = std::max(height / 2, 1u);
            glBindImageTexture(1, pyramid->glTexture, level - 1, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
        }
        glBindImageTexture(2, pyramid->glTexture, level, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
        gl_depthReductionShader->u_InitialDepthLevel::SetValue(level == 0);
        gl_depthReductionShader->u_ViewWidth::SetValue(width);
        gl_depthReductionShader->u_ViewHeight::SetValue(height);
        // Rounded up so that edge texels are covered: a level 100 texels wide needs 13 groups of
        // 8.
        glDispatchCompute(
            (width + kPyramidGroupSide - 1) / kPyramidGroupSide, (height + kPyramidGroupSide - 1) / kPyramidGroupSide, 1);
        // The next level reads this one, level 0 included.
        glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
}

// The lock is taken for all views of a pass at once, so that a portal view locks with the
// main view it was seen from.
void MaterialSystem::CullingViews(bool lockPVS, const matrix_t viewMatrix, CullingView (&views)[kMaxViews])
{
    const MaterialFrame& frame = frames[nextFrame];
    // Unlocking comes before the test below, so the pass that finds the lock released already uses
    // its own views.
    if (frameLocked && !lockPVS)
        frameLocked = false;
    if (frameLocked) {
        std::copy(std::begin(m_lockedViews), std::end(m_lockedViews), views);
        return;
    }
    // All kMaxViews entries are filled, whatever viewCount is, because the lock copies the whole
    // array. Frustum and origin differ by view, while the one viewMatrix goes to every view.
    for (uint32_t view = 0; view < kMaxViews; ++view) {
        const ViewFrame& source = frame.viewFrames[view];
        CullingView& culling = views[view];
        for (int plane = 0; plane < 6; ++plane) {
            std::memcpy(culling.frustum[plane], source.frustum[plane].normal, sizeof(vec3_t));
            // Each plane becomes four consecutive floats, normal then distance, the form in which
            // u_Frustum is set from the array.
            culling.frustum[plane][3] = source.frustum[plane].dist;
        }
        std::memcpy(culling.origin, source.origin, sizeof(vec3_t));
        std::memcpy(culling.viewMatrix, viewMatrix, sizeof(matrix_t));
    }
    // Reached only while no lock is held, so the saved views are those of the first locked pass
    // and later ones cannot overwrite them.
    if (lockPVS) {
        frameLocked = true;
        std::copy(std::begin(views), std::end(views), m_lockedViews);
    }
}

void MaterialSystem::CullSurfaces()
{
    // Without world commands the pass is skipped whole, and the frame indices stay as they are.
    if (!generatedWorldCommandBuffer)
        return;
    DepthReduction();

    surfaceDescriptorsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    surfaceCommandsSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    culledCommandsBuffer.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    surfaceBatchesUBO.BindBufferBase(GL_UNIFORM_BUFFER);
    // processSurfaces counts with storage-buffer atomics, as clearSurfaces clears them.
    atomicCommandCountersBuffer.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    if (totalPortals)
        portalSurfacesSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    if (r_materialDebug.Get())
        debugSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    GL_CHECK_ERRORS();

    CullingView views[kMaxViews];
    CullingViews(R_BackEndSettings().lockPVS, glState.modelViewMatrix[glState.stackIndex], views);
    image_t* pyramid = builtinImages.depthImage;
    const float* projection = backEnd.viewParms.projectionMatrix;
    for (uint32_t view = 0; view < frames[nextFrame].viewCount; ++view) {
        // Every view of every frame has its own run of surfaceCommandsCount commands. With a count
        // of 100, view 1 of frame 1 starts at 100 * (1 + kMaxViews).
        const uint32_t commandsOffset = surfaceCommandsCount * (view + kMaxViews * nextFrame);
        gl_cullShader->BindProgram(0);
        GL_BindToTMU(0, pyramid);
        gl_cullShader->u_Frame::SetValue(nextFrame);
        gl_cullShader->u_ViewID::SetValue(view);
        gl_cullShader->u_TotalDrawSurfs::SetValue(totalDrawSurfs);
        gl_cullShader->u_UseFrustumCulling::SetValue(r_gpuFrustumCulling.Get());
        gl_cullShader->u_UseOcclusionCulling::SetValue(r_gpuOcclusionCulling.Get());
        gl_cullShader->u_CameraPosition::SetValue(views[view].origin);
        gl_cullShader->u_ModelViewMatrix::SetValue(false, views[view].viewMatrix);
        // Portal groups follow the surface groups in the same dispatch. With 130 surfaces and 10
        // portals, surfaces take groups 0 to 2, portals start at group 3, and 4 groups are
        // dispatched.
        gl_cullShader->u_FirstPortalGroup::SetValue(Groups(totalDrawSurfs));
        gl_cullShader->u_TotalPortals::SetValue(totalPortals);
        gl_cullShader->u_ViewWidth::SetValue(pyramid->width);
        gl_cullShader->u_ViewHeight::SetValue(pyramid->height);
        gl_cullShader->u_SurfaceCommandsOffset::SetValue(commandsOffset);
        gl_cullShader->u_P00::SetValue(projection[0]);
        gl_cullShader->u_P11::SetValue(projection[5]);
        gl_cullShader->u_Frustum::SetValue(6, &views[view].frustum[0][0]);
        glDispatchCompute(Groups(totalDrawSurfs) + Groups(totalPortals), 1, 1);

        gl_processSurfacesShader->BindProgram(0);
        gl_processSurfacesShader->u_Frame::SetValue(nextFrame);
        gl_processSurfacesShader->u_ViewID::SetValue(view);
        gl_processSurfacesShader->u_SurfaceCommandsOffset::SetValue(commandsOffset);
        // The second dispatch depends on the storage writes of the first, which GL does not
        // otherwise order between dispatches.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_ATOMIC_COUNTER_BARRIER_BIT);
        glDispatchCompute(totalBatchCount, 1, 1);
    }
    // The ratings reach the persistent read mapping of "portalSurfaces" before its fence.
    if (totalPortals)
        glMemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);

    // The portal and debug buffers are included even if they were not bound above; clearing an
    // empty binding point does no harm.
    for (GLBuffer* buffer : {&surfaceDescriptorsSSBO, &surfaceCommandsSSBO, &culledCommandsBuffer,
             &atomicCommandCountersBuffer, &portalSurfacesSSBO, &debugSSBO})
        buffer->UnBindBufferBase(GL_SHADER_STORAGE_BUFFER);
    surfaceBatchesUBO.UnBindBufferBase(GL_UNIFORM_BUFFER);
    GL_CHECK_ERRORS();

    // The frame just culled becomes the current one, and the next index wraps to 0 after the last.
    // This must follow the loop, which addresses its commands by nextFrame.
    currentFrame = nextFrame;
    nextFrame = (nextFrame + 1) % kMaxFrames;
    culledOnce = true;
}
