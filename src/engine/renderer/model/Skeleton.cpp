/*
 * Builds, blends and checks the skeletons that the client keeps in its own refSkeleton_t records.
 * A build looks the animation up by handle and passes its data to the MD5 or the IQM builder,
 * which writes the bounds, one parent-relative transform per bone, the bone count and the type. A
 * blend then pulls one built skeleton towards another in place. The build never sees a model, so
 * whether an animation fits one is learned only from RE_CheckSkeleton, which compares the joint
 * names in order and fills in the parent indices.
 */
#include "engine/renderer/model/Skeleton.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/math/FastRsqrt.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/string/CString.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/detail/MD5Tokens.h"
#include "engine/renderer/records/RefSkeleton.h"

namespace {

// For unit quaternions this is the cosine of the angle between them in four dimensions. q and -q
// are the same rotation, so a negative result means that one of the two should be negated to take
// the shorter way.
float Dot4(const quat_t a, const quat_t b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Spherical interpolation along the shorter arc; the result is not normalised again.
void Slerp(const quat_t from, const quat_t to, float frac, quat_t out)
{
    // The ends are copied bit for bit, with their own sign, and a fraction outside 0 to 1 holds
    // the nearer end. Equal inputs skip the arithmetic below.
    if (frac <= 0.0f || std::equal(from, from + 4, to)) {
        std::copy(from, from + 4, out);
        return;
    }
    if (frac >= 1.0f) {
        std::copy(to, to + 4, out);
        return;
    }
    float cosine = Dot4(from, to);
    float w0 = 1.0f - frac;
    float w1 = frac;
    // Close to parallel the sine goes to zero and its reciprocal grows without bound, so the plain
    // linear weights set above stay in use. At a cosine of 0.999999 the squared sine is only about
    // 0.000002.
    if (std::fabs(cosine) < 0.999999f) {
        float sineSquared = 1.0f - cosine * cosine;
        float inverse = FastReciprocalSqrt(sineSquared);
        // The squared sine times its reciprocal root is the sine itself, and the absolute cosine
        // keeps the angle within 90 degrees. With a cosine of -0.5 the sine is 0.866 and omega 60
        // degrees; at frac 0.5 both weights are 0.5 / 0.866 = 0.577.
        float omega = std::atan2(sineSquared * inverse, std::fabs(cosine));
        w0 = std::sin((1.0f - frac) * omega) * inverse;
        w1 = std::sin(frac * omega) * inverse;
    }
    // The angle was measured to the negated end, so the end's weight takes the minus sign: in the
    // example above w1 becomes -0.577.
    if (cosine < 0.0f)
        w1 = -w1;
    for (int i = 0; i < 4; ++i)
        out[i] = w0 * from[i] + w1 * to[i];
}

// Linear blend of two rotations along the shorter arc, normalised.
void BlendRotation(const quat_t from, const quat_t to, float frac, quat_t out)
{
    // The sum is gathered in a local, so out may be the same array as either input.
    quat_t r;
    for (int k = 0; k < 4; ++k)
        r[k] = (1.0f - frac) * from[k];
    // From (0, 0, 0, 1) towards (0, 0, -0.6, -0.8) at 0.25, r is (0, 0, 0, 0.75) and the dot
    // product -0.6. The weight becomes -0.25 and the sum (0, 0, 0.15, 0.95).
    const float weight = Dot4(to, r) < 0.0f ? -frac : frac;
    for (int k = 0; k < 4; ++k)
        r[k] += weight * to[k];
    // With the sign chosen above, two unit quaternions cannot cancel for a fraction from 0 to 1:
    // the squared length stays at 0.5 or more, so the reciprocal root is well defined.
    const float inverse = FastReciprocalSqrt(Dot4(r, r));
    for (int k = 0; k < 4; ++k)
        out[k] = r[k] * inverse;
}

// A looping animation wraps frame numbers, negative ones too; others clamp.
int IQMFrame(const IQAnim_t& anim, int frame)
{
    // In C++ the remainder keeps the sign of the frame, hence the second step. With 10 frames, -1
    // gives -1, then 9; 12 gives 2, then 12, then 2 again. num_frames must be above zero.
    if (anim.flags & IQM_LOOP)
        return ((frame % anim.num_frames) + anim.num_frames) % anim.num_frames;
    return std::clamp(frame, 0, anim.num_frames - 1);
}

bool BuildIQMSkeleton(refSkeleton_t* skel, const IQAnim_t& anim, int startFrame, int endFrame, float frac)
{
    // Tested before the first write, so a refused build leaves the caller's skeleton alone.
    if (!anim.poses)
        return false;
    // Both frames must be brought into range before they are used as offsets into the bounds and
    // poses.
    startFrame = IQMFrame(anim, startFrame);
    endFrame = IQMFrame(anim, endFrame);
    // Each frame has six floats, the mins and then the maxs, so frame 2 starts at float 12.
    const float* bounds = anim.bounds ? anim.bounds + 6 * startFrame : &anim.model->bounds[0][0];
    for (int i = 0; i < 6; ++i)
        (&skel->bounds[0][0])[i] = bounds[i];
    // The box is widened to hold the end frame as well. The model's bounds do not depend on the
    // frame, so in that case there is nothing to join.
    if (anim.bounds)
        BoundsAdd(skel->bounds[0], skel->bounds[1], anim.bounds + 6 * endFrame, anim.bounds + 6 * endFrame + 3);
    // Poses lie frame after frame with num_joints transforms each: with 50 joints, frame 3 starts
    // at 150. The product is taken in 64 bits so that a long animation cannot overflow an int.
    const transform_t* start = anim.poses + int64_t(startFrame) * anim.num_joints;
    const transform_t* end = anim.poses + int64_t(endFrame) * anim.num_joints;
    for (int i = 0; i < anim.num_joints; ++i) {
        refBone_t& bone = skel->bones[i];
        // Nothing of the caller's old bone survives; the fields not set below are zero.
        bone = {};
        for (int axis = 0; axis < 3; ++axis)
            bone.t.trans[axis] = (1.0f - frac) * start[i].trans[axis] + frac * end[i].trans[axis];
        bone.t.scale = (1.0f - frac) * start[i].scale + frac * end[i].scale;
        // IQM rotations use the normalised linear blend, where MD5 ones use Slerp.
        BlendRotation(start[i].rot, end[i].rot, frac, bone.t.rot);
        bone.parentIndex = static_cast<int16_t>(anim.jointParents[i]);
    }
    skel->numBones = static_cast<uint16_t>(anim.num_joints);
    skel->type = kSkeletonRelative;
    return true;
}

// The model's joint count is tested before the animation is looked up, because the loops below
// write skel->bones up to that count.
bool CheckIQMSkeleton(refSkeleton_t* skel, const model_t& mod, const IQModel_t& iqm, int animHandle)
{
    if (iqm.num_joints == 0) {
        Log::DefaultLogger().Warn("R_IQMCheckSkeleton: '%s' has no bones", mod.name);
        return false;
    }
    if (iqm.num_joints > kMaxBones) {
        Log::DefaultLogger().Warn("RE_CheckSkeleton: '%s' has more than %i bones (%i)", mod.name, kMaxBones, iqm.num_joints);
        return false;
    }
    const skelAnimation_t* anim = R_GetAnimationByHandle(animHandle);
    const auto* iqmAnim = static_cast<const IQAnim_t*>(anim->data);
    // An out-of-range handle arrives here as entry 0, which is not of type AT_IQM. The data may be
    // read as an IQAnim_t only after this test.
    if (anim->type != AT_IQM || !iqmAnim) {
        Log::DefaultLogger().Warn("R_IQMCheckSkeleton: bad animation");
        return false;
    }
    // An animation of the model's own file has its joints.
    if (iqmAnim->jointNames != iqm.jointNames) {
        // The name walk below is counted by the model's joints, so the animation must have as many
        // names or the walk would run past them.
        if (iqm.num_joints != iqmAnim->num_joints) {
            Log::DefaultLogger().Warn("R_IQMCheckSkeleton: model '%s' has different number of bones than animation '%s': %d != %d",
                mod.name, iqmAnim->name, iqm.num_joints, iqmAnim->num_joints);
            return false;
        }
        // The names are stored back to back, each with its terminator. For "root" followed by
        // "arm", strlen gives 4 and the step of 5 lands on the 'a'.
        const char* modelName = iqm.jointNames;
        const char* animName = iqmAnim->jointNames;
        for (int i = 0; i < iqm.num_joints; ++i) {
            // Letter case is ignored. A mismatch is an ordinary answer and logs nothing.
            if (Zk_stricmp(modelName, animName) != 0)
                return false;
            skel->bones[i].parentIndex = static_cast<int16_t>(iqm.jointParents[i]);
            modelName += std::strlen(modelName) + 1;
            animName += std::strlen(animName) + 1;
        }
        return true;
    }
    for (int i = 0; i < iqm.num_joints; ++i)
        skel->bones[i].parentIndex = static_cast<int16_t>(iqm.jointParents[i]);
    return true;
}

// The channel's pose in one frame: base values with the animated ones replaced.
void ChannelRotation(const md5Channel_t& channel, const float* components, quat_t out)
{
    // A frame stores a channel's animated translations before its rotations, so the rotation
    // values begin after as many entries as there are translation bits. With bits 9 and offset 6,
    // one translation bit gives k = 7: x comes from components[7], y and z from the base.
    int k = channel.componentsOffset + std::popcount(static_cast<unsigned>(channel.componentsBits & 0x7));
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = (channel.componentsBits & (COMPONENT_BIT_QX << axis)) ? components[k++] : channel.baseQuat[axis];
    // Frames store no w. It follows from x, y and z after the replacement, since the base w would
    // no longer belong to them.
    out[3] = Renderer::detail::MD5QuatW(out[0], out[1], out[2]);
    QuatNormalize(out);
}

bool BuildMD5Skeleton(refSkeleton_t* skel, const md5Animation_t& anim, int startFrame, int endFrame, float frac, bool clearOrigin)
{
    // With ten frames last is 9, so a request for -3 to 25 becomes 0 to 9. The animation must have
    // at least one frame.
    const int last = anim.numFrames - 1;
    const md5FrameInfo_t& start = anim.frames[std::clamp(startFrame, 0, last)];
    const md5FrameInfo_t& end = anim.frames[std::clamp(endFrame, 0, last)];
    for (int axis = 0; axis < 3; ++axis) {
        skel->bounds[0][axis] = std::min(start.bounds[0][axis], end.bounds[0][axis]);
        skel->bounds[1][axis] = std::max(start.bounds[1][axis], end.bounds[1][axis]);
    }
    for (int i = 0; i < anim.numChannels; ++i) {
        const md5Channel_t& channel = anim.channels[i];
        refBone_t& bone = skel->bones[i];
        // Only animated axes take a value, so k moves on only for those. With x and z animated at
        // offset 4, x reads components[4] and z components[5], while y keeps its base value.
        int k = channel.componentsOffset;
        vec3_t translation;
        for (int axis = 0; axis < 3; ++axis) {
            translation[axis] = channel.baseOrigin[axis];
            if (channel.componentsBits & (COMPONENT_BIT_TX << axis)) {
                translation[axis] = start.components[k] + (end.components[k] - start.components[k]) * frac;
                k++;
            }
        }
        quat_t startRotation, endRotation;
        ChannelRotation(channel, start.components, startRotation);
        ChannelRotation(channel, end.components, endRotation);

        bone.parentIndex = channel.parentIndex;
        Slerp(startRotation, endRotation, frac, bone.t.rot);
        bone.t.scale = 1.0f;
        // Only roots are affected, since a child's translation is relative to its parent. The
        // bounds are shifted back by the same amount so that they still enclose the pose.
        if (clearOrigin && channel.parentIndex < 0) {
            for (int axis = 0; axis < 3; ++axis) {
                bone.t.trans[axis] = 0.0f;
                skel->bounds[0][axis] -= translation[axis];
                skel->bounds[1][axis] -= translation[axis];
            }
            continue;
        }
        for (int axis = 0; axis < 3; ++axis)
            bone.t.trans[axis] = translation[axis];
    }
    skel->numBones = anim.numChannels;
    skel->type = kSkeletonRelative;
    return true;
}

bool CheckMD5Skeleton(refSkeleton_t* skel, const model_t& mod, const md5Model_t& md5, int animHandle)
{
    if (md5.numBones == 0) {
        Log::DefaultLogger().Warn("RE_CheckSkeleton: '%s' has no bones", mod.name);
        return false;
    }
    // The name loop writes one parent per bone into skel->bones, so the count must fit before it
    // starts.
    if (md5.numBones > kMaxBones) {
        Log::DefaultLogger().Warn("RE_CheckSkeleton: '%s' has more than %i bones (%i)", mod.name, kMaxBones, static_cast<int>(md5.numBones));
        return false;
    }
    const skelAnimation_t* anim = R_GetAnimationByHandle(animHandle);
    const auto* md5Anim = static_cast<const md5Animation_t*>(anim->data);
    if (anim->type != AT_MD5 || !md5Anim) {
        Log::DefaultLogger().Warn("RE_BuildSkeleton: bad animation '%s' with handle %i", anim->name, animHandle);
        return false;
    }
    // One index runs over the model's bones and the animation's channels, so equal counts keep it
    // inside both arrays.
    if (md5.numBones != md5Anim->numChannels) {
        Log::DefaultLogger().Warn("RE_CheckSkeleton: model '%s' has different number of bones than animation '%s': %d != %d",
            mod.name, anim->name, static_cast<int>(md5.numBones), static_cast<int>(md5Anim->numChannels));
        return false;
    }
    for (int i = 0; i < md5.numBones; ++i) {
        if (Zk_stricmp(md5.bones[i].name, md5Anim->channels[i].name) != 0)
            return false;
        // Written only after this bone's name has matched; a mismatch further on leaves the
        // parents filled so far.
        skel->bones[i].parentIndex = md5.bones[i].parentIndex;
    }
    return true;
}

} // namespace

bool RE_BuildSkeleton(refSkeleton_t* skel, int animHandle, int startFrame, int endFrame, float frac, bool clearOrigin)
{
    const skelAnimation_t* anim = R_GetAnimationByHandle(animHandle);
    // R_GetAnimationByHandle gives entry 0 for a bad handle, so anim can be used at once. An entry
    // without data has nothing to build from, whatever its type.
    if (!anim->data)
        return false;
    switch (anim->type) {
    case AT_MD5:
        return BuildMD5Skeleton(skel, *static_cast<const md5Animation_t*>(anim->data), startFrame, endFrame, frac, clearOrigin);
    case AT_IQM:
        // clearOrigin is not passed on: IQM roots keep their translation.
        return BuildIQMSkeleton(skel, *static_cast<const IQAnim_t*>(anim->data), startFrame, endFrame, frac);
    // An entry can carry data and still be marked bad, so the type has to refuse it too.
    case AT_BAD:
        return false;
    }
    return false;
}

bool RE_BlendSkeleton(refSkeleton_t* skel, const refSkeleton_t* blend, float frac)
{
    if (skel->numBones != blend->numBones) {
        Log::DefaultLogger().Warn("RE_BlendSkeleton: different number of bones %d != %d", static_cast<int>(skel->numBones),
            static_cast<int>(blend->numBones));
        return false;
    }
    // The count comes from the game module.
    if (skel->numBones > kMaxBones) {
        Log::DefaultLogger().Warn("RE_BlendSkeleton: more than %i bones (%i)", kMaxBones, static_cast<int>(skel->numBones));
        return false;
    }
    // Only the transforms change; the parents and the type stay those of skel.
    for (int i = 0; i < skel->numBones; ++i) {
        transform_t& a = skel->bones[i].t;
        const transform_t& b = blend->bones[i].t;
        for (int axis = 0; axis < 3; ++axis)
            a.trans[axis] = (1.0f - frac) * a.trans[axis] + frac * b.trans[axis];
        a.scale = (1.0f - frac) * a.scale + frac * b.scale;
        quat_t r;
        BlendRotation(a.rot, b.rot, frac, r);
        std::copy(r, r + 4, a.rot);
    }
    // The boxes are joined, not interpolated, so the result encloses both poses at whatever
    // fraction was asked for.
    BoundsAdd(skel->bounds[0], skel->bounds[1], blend->bounds[0], blend->bounds[1]);
    return true;
}

bool RE_CheckSkeleton(refSkeleton_t* skel, int modelHandle, int animHandle)
{
    const model_t* mod = R_GetModelByHandle(modelHandle);
    // The type alone is not enough, as the record behind it is about to be dereferenced.
    if (mod->type == MOD_MD5 && mod->md5)
        return CheckMD5Skeleton(skel, *mod, *mod->md5, animHandle);
    if (mod->type == MOD_IQM && mod->iqm)
        return CheckIQMSkeleton(skel, *mod, *mod->iqm, animHandle);
    Log::DefaultLogger().Warn("RE_CheckSkeleton: '%s' is not a skeletal model", mod->name);
    return false;
}
