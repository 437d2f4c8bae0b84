/*
 * Copies one bone's rotation and translation, plus the scale of the whole skeleton rather than the
 * bone's own, out of the pose stored in a render entity.
 */
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RefSkeleton.h"

bool R_EntitySkeletonBone(const refEntity_t& entity, int bone, quat_t rotation, vec3_t translation, float& scale)
{
    const refSkeleton_t& skeleton = entity.skeleton;
    // A refused request leaves all three outputs untouched.
    if (skeleton.numBones > kMaxBones || bone < 0 || bone >= skeleton.numBones)
        return false;
    const transform_t& pose = skeleton.bones[bone].t;
    for (int i = 0; i < 4; ++i)
        rotation[i] = pose.rot[i];
    for (int i = 0; i < 3; ++i)
        translation[i] = pose.trans[i];
    scale = skeleton.scale;
    return true;
}
