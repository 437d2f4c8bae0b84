// FIXME: stand-ins until the MD5 and IQM loaders and the skeletons exist: no file loads as
// a skeletal model, and no entity carries a bone.
#include "engine/renderer/model/SkeletalModel.h"

bool R_LoadMD5(model_t*, char*, const char*)
{
    return false;
}

bool R_LoadIQModel(model_t*, const void*, int, const char*)
{
    return false;
}

int R_MD5BoneIndex(const md5Model_t&, const char*)
{
    return -1;
}

int R_IQMBoneIndex(const IQModel_t&, const char*)
{
    return -1;
}

void R_MD5Bounds(const md5Model_t&, vec3_t mins, vec3_t maxs)
{
    for (int i = 0; i < 3; ++i)
        mins[i] = maxs[i] = 0.0f;
}

void R_IQMBounds(const IQModel_t&, vec3_t mins, vec3_t maxs)
{
    for (int i = 0; i < 3; ++i)
        mins[i] = maxs[i] = 0.0f;
}

bool R_EntitySkeletonBone(const refEntity_t&, int, quat_t, vec3_t, float&)
{
    return false;
}
