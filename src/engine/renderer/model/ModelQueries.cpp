/*
 * Answers questions about a registered model by resolving its handle and switching on the model's
 * kind, since each kind keeps its data in a different record. Skeletal kinds are handed on to the
 * MD5 and IQM helpers; the others are answered here.
 */
#include "engine/renderer/model/ModelQueries.h"

#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/world/BspWorld.h"

namespace {

void Copy(const vec3_t from, vec3_t to)
{
    for (int i = 0; i < 3; ++i)
        to[i] = from[i];
}

} // namespace

void R_ModelBounds(int handle, vec3_t mins, vec3_t maxs)
{
    const model_t& model = *R_GetModelByHandle(handle);
    // Zeros go in first, so a bad model or one without frames still leaves a defined box.
    for (int i = 0; i < 3; ++i)
        mins[i] = maxs[i] = 0.0f;
    switch (model.type) {
    case MOD_BSP:
        Copy(model.bsp->bounds[0], mins);
        Copy(model.bsp->bounds[1], maxs);
        return;
    case MOD_MDV:
        // A drop inside the loader can leave the kind set and the slot without frames.
        if (model.mdv[0] && model.mdv[0]->numFrames > 0) {
            Copy(model.mdv[0]->frames[0].bounds[0], mins);
            Copy(model.mdv[0]->frames[0].bounds[1], maxs);
        }
        return;
    case MOD_MD5:
        R_MD5Bounds(*model.md5, mins, maxs);
        return;
    case MOD_IQM:
        R_IQMBounds(*model.iqm, mins, maxs);
        return;
    case MOD_BAD:
        return;
    }
}

int R_BoneIndex(int handle, const char* boneName)
{
    const model_t& model = *R_GetModelByHandle(handle);
    switch (model.type) {
    case MOD_MD5:
        return R_MD5BoneIndex(*model.md5, boneName);
    case MOD_IQM:
        return R_IQMBoneIndex(*model.iqm, boneName);
    case MOD_BAD:
    case MOD_BSP:
    case MOD_MDV:
        return -1;
    }
    // Reached only when the kind is none of the enumerators listed above.
    return -1;
}
