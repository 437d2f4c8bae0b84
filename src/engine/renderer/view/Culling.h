#pragma once

#include <span>

#include "engine/core/math/MathTypes.h"

struct orientationRecord_t;
struct viewParms_t;
struct trRefEntity_t;
struct fogVolume_t;

// Culls against the view's four sides and near plane, never the far plane. Each answers
// 0 inside, 1 clipped, 2 outside, and 1 whenever r_nocull is on.
inline constexpr int kCullInside = 0;
inline constexpr int kCullClip = 1;
inline constexpr int kCullOutside = 2;

// A sphere in the frame of the orientation.
[[nodiscard]] int R_CullLocalSphere(const viewParms_t& view, const orientationRecord_t& orientation,
    const vec3_t point, float radius);
// A box in the frame of the orientation, through the world box of its eight corners.
[[nodiscard]] int R_CullEntityBox(const viewParms_t& view, const orientationRecord_t& orientation,
    const vec3_t bounds[2]);
[[nodiscard]] int R_CullWorldBox(const viewParms_t& view, const vec3_t worldBounds[2]);

// The entity's world bounds: the box of its local bounds' eight corners in world space.
void R_TransformEntityBounds(trRefEntity_t& entity, const orientationRecord_t& orientation);

// The number of the first fog volume from 1 on whose bounds overlap the box strictly on all
// three axes; 0 for none, for a world with only fog 0, or for a view without the world.
[[nodiscard]] int R_FogForBox(bool hasWorldModel, std::span<const fogVolume_t> fogs, const vec3_t bounds[2]);
