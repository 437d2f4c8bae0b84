#pragma once

struct refSkeleton_t;

// The skeleton operations the client calls. Failures return false and leave the skeleton as
// it was, except that a failing check may have filled the parents before its first
// mismatching name.

// The pose between two frames at fraction f, every bone relative to its parent. MD5 frames
// clamp to the animation; with clearOrigin its roots stay at the origin and the bounds move by
// what their translation would have been. IQM frames wrap when the animation loops, else
// clamp; an IQM animation without per-frame bounds gives the model's.
[[nodiscard]] bool RE_BuildSkeleton(refSkeleton_t* skel, int animHandle, int startFrame, int endFrame, float frac, bool clearOrigin);

// Moves skel towards blend by frac; both must have the same number of bones.
[[nodiscard]] bool RE_BlendSkeleton(refSkeleton_t* skel, const refSkeleton_t* blend, float frac);

// True when the model's bones and the animation's channels have the same names in the same
// order; fills the skeleton's parents from the model.
[[nodiscard]] bool RE_CheckSkeleton(refSkeleton_t* skel, int modelHandle, int animHandle);
