// FIXME: stand-ins until the IQM loader exists: no file loads as an IQM model.
#include "engine/renderer/model/SkeletalModel.h"

bool R_LoadIQModel(model_t*, const void*, int, const char*)
{
    return false;
}

int R_IQMBoneIndex(const IQModel_t&, const char*)
{
    return -1;
}

void R_IQMBounds(const IQModel_t&, vec3_t mins, vec3_t maxs)
{
    for (int i = 0; i < 3; ++i)
        mins[i] = maxs[i] = 0.0f;
}
