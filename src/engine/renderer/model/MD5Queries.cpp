/*
 * Looks up a bone by name, ignoring case, and copies out a model's bounds; the first match wins
 * and an unknown name gives -1.
 */
#include "engine/core/string/CString.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/SkeletalModel.h"

int R_MD5BoneIndex(const md5Model_t& model, const char* boneName)
{
    for (int i = 0; i < model.numBones; ++i) {
        if (!Zk_stricmp(model.bones[i].name, boneName))
            return i;
    }
    return -1;
}

void R_MD5Bounds(const md5Model_t& model, vec3_t mins, vec3_t maxs)
{
    for (int i = 0; i < 3; ++i) {
        mins[i] = model.bounds[0][i];
        maxs[i] = model.bounds[1][i];
    }
}
