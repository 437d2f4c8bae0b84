#pragma once

#include "engine/core/math/MathTypes.h"
#include "engine/renderer/view/SurfaceType.h"

// The emitters of the surface kinds, by SurfaceType: each appends its surface to the batch,
// queues its range of buffers already on GL, or draws its own buffers at once.
using surfaceEmitter_t = void (*)(SurfaceType* surface);
inline constexpr int kSurfaceTypes = 14;
extern const surfaceEmitter_t Tess_SurfaceTable[kSurfaceTypes];

// Appends the surface through its kind's emitter.
void Tess_Surface(SurfaceType* surface);

// A quad about origin spanned by left and up, of one colour (0 to 1).
void Tess_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const vec4_t color);

class u_ModelViewProjectionMatrix;
// Draws the unit quad stretched to (x, y, width, height) at once with the caller's bound
// program, whose model-view-projection uniform this sets.
void Tess_InstantQuad(u_ModelViewProjectionMatrix& uniform, float x, float y, float width, float height);

// The flare's brightness from its depth in the eye: 0.5 up to 512 units away, none beyond 1024.
[[nodiscard]] float Tess_FlareDistanceFade(float eyeDepth);
