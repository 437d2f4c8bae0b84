/*
 * Finds a named attachment point on a model and places it for an entity's current pose. R_LerpTag
 * picks the method by kind: vertex-animated models look the tag up in the old and the new frame
 * through R_GetTag and blend the two, while skeletal models take the bone of that name from the
 * entity's skeleton. What a miss leaves in the output differs: the vertex-animated path writes an
 * identity placement, the others leave it untouched.
 */
#include "engine/renderer/model/ModelTags.h"

#include <algorithm>
#include <cstring>

#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelQueries.h"
#include "engine/renderer/model/Orientation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/records/RefEntity.h"

namespace {

int LerpSkeletalTag(orientation_t& tag, const refEntity_t& entity, const char* tagName)
{
    // The first bone is the root: it never serves as a tag.
    const int bone = R_BoneIndex(entity.modelHandle, tagName);
    if (bone <= 0)
        return -1;
    quat_t rotation;
    vec3_t translation;
    float scale = 0.0f;
    if (!R_EntitySkeletonBone(entity, bone, rotation, translation, scale))
        return -1;
    for (int i = 0; i < 3; ++i)
        tag.origin[i] = translation[i] * scale;
    axis_t axis;
    QuatToAxis(rotation, axis);
    // Reorders the bone's axes cyclically: the tag's axes 0, 1 and 2 are the bone's 2, 0 and 1.
    for (int i = 0; i < 3; ++i) {
        tag.axis[0][i] = axis[2][i];
        tag.axis[1][i] = axis[0][i];
        tag.axis[2][i] = axis[1][i];
    }
    for (vec3_t& vector : tag.axis)
        (void)VectorNormalize(vector);
    return bone;
}

int LerpMDVTag(orientation_t& tag, const refEntity_t& entity, const mdvModel_t* model, const char* tagName, int startIndex)
{
    const mdvTag_t* start = nullptr;
    const mdvTag_t* end = nullptr;
    int index = -1;
    // The names are shared by all frames, so both lookups find the same index and either result
    // could be returned.
    if (model) {
        (void)R_GetTag(*model, entity.oldFrame, tagName, startIndex, start);
        index = R_GetTag(*model, entity.frame, tagName, startIndex, end);
    }
    if (!start || !end) {
        tag = {};
        for (int i = 0; i < 3; ++i)
            tag.axis[i][i] = 1.0f;
        return -1;
    }
    // backLerp is the weight of the old frame: at 0.25 the result is a quarter old and three
    // quarters new.
    const float backLerp = entity.backLerp;
    const float frontLerp = 1.0f - backLerp;
    for (int i = 0; i < 3; ++i) {
        tag.origin[i] = start->origin[i] * backLerp + end->origin[i] * frontLerp;
        for (int k = 0; k < 3; ++k)
            tag.axis[k][i] = start->axis[k][i] * backLerp + end->axis[k][i] * frontLerp;
    }
    // Blending two unit axes generally gives a shorter vector, so the length is restored.
    for (vec3_t& vector : tag.axis)
        (void)Renderer::detail::Normalize3(vector);
    return index;
}

} // namespace

int R_GetTag(const mdvModel_t& model, int frame, const char* tagName, int startIndex, const mdvTag_t*& tag)
{
    tag = nullptr;
    // The start index comes from the game module: a negative one would read before the tags.
    if (model.numFrames < 1 || startIndex < 0 || model.numTags < startIndex)
        return -1;
    frame = std::clamp(frame, 0, model.numFrames - 1);
    for (int i = startIndex; i < model.numTags; ++i) {
        if (!std::strcmp(model.tagNames[i].name, tagName)) {
            // Tags are stored frame by frame: with 3 tags, tag 1 of frame 2 is entry 2 * 3 + 1 =
            // 7. The 64-bit product avoids int overflow.
            tag = &model.tags[int64_t(frame) * model.numTags + i];
            return i;
        }
    }
    return -1;
}

int R_LerpTag(orientation_t* tag, const refEntity_t* entity, const char* tagName, int startIndex)
{
    // A bounded copy, so longer names are cut before the lookup.
    char name[MAX_QPATH];
    Zk_strncpyz(name, tagName, sizeof name);
    const model_t& model = *R_GetModelByHandle(entity->modelHandle);
    switch (model.type) {
    case MOD_MD5:
    case MOD_IQM:
        return LerpSkeletalTag(*tag, *entity, name);
    case MOD_MDV:
        return LerpMDVTag(*tag, *entity, model.mdv[0], name, startIndex);
    case MOD_BAD:
    case MOD_BSP:
        return -1;
    }
    return -1;
}
