/*
 * Feeds arbitrary bytes to the IQM loader and, when a load succeeds, builds skeletons from the
 * animations in the table. The process-wide setup runs once, on the first input, while the hunk
 * and the renderer's tables are reset for each input, so that one input's models do not build up
 * behind the next.
 */
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/model/detail/MD3Buffers.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/FakeMD3Buffers.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/sys/GLimp.h"

// IQM models come in downloaded packages: any bytes load without reading outside them, or
// warn, and every animation a load registered builds skeletons inside its poses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        Hunk_Init(128);
        R_SetTextureNameSource(TextureNameSource::Counter);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetMD3BufferMakers(Renderer::Test::kHunkBufferMakers);
        GLimp_Config2().hasVertexSkinning = true;
        GLimp_Config2().maxVertexSkinningBones = 256;
        return true;
    }();
    (void)started;
    static const auto skeleton = std::make_unique<refSkeleton_t>();
    Hunk_Clear();
    R_InitImages();
    R_InitShaders();
    R_InitModels();
    R_InitAnimations();
    model_t* model = R_AllocModel("models/fuzz.iqm");
    // A drop raised by the loader or by the skeleton code is an accepted outcome: it ends this
    // input and control still reaches the shutdown below.
    try {
        if (R_LoadIQModel(model, data, static_cast<int>(size), "models/fuzz.iqm")) {
            // Handle 0 stands for no animation, so the walk starts at 1.
            for (int handle = 1; handle < R_AnimationTable().numAnimations; ++handle) {
                // Each frame is paired with its successor, as -7 with -6 and 1000 with 1001, to
                // try numbers on both sides of the poses.
                for (int frame : { -7, 0, 1, 1000 })
                    (void)RE_BuildSkeleton(skeleton.get(), handle, frame, frame + 1, 0.5f, false);
                (void)RE_CheckSkeleton(skeleton.get(), model->index, handle);
            }
        }
    } catch (const Sys::DropErr&) {
    }
    R_ShutdownImages();
    return 0;
}
