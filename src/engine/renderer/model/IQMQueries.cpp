/*
 * Looks up a joint's index by name in a loaded IQM model and copies out the model's bounds.
 */
#include "engine/renderer/model/SkeletalModel.h"

#include <cstring>

#include "engine/core/string/CString.h"
#include "engine/renderer/model/IQModel.h"

int R_IQMBoneIndex(const IQModel_t& model, const char* boneName)
{
    const char* jointName = model.jointNames;
    for (int i = 0; i < model.num_joints; ++i) {
        if (!Zk_stricmp(jointName, boneName))
            return i;
        // The names lie end to end, so this steps over one name and its NUL.
        jointName += std::strlen(jointName) + 1;
    }
    return -1;
}

void R_IQMBounds(const IQModel_t& model, vec3_t mins, vec3_t maxs)
{
    for (int i = 0; i < 3; ++i) {
        mins[i] = model.bounds[0][i];
        maxs[i] = model.bounds[1][i];
    }
}
