#pragma once

#include "engine/core/math/MathTypes.h"

// What the client asks of a registered model. Handles outside the table stand for the
// default model.

// By kind: a submodel's box, frame 0 of the most detailed level, the skeletal model's
// stored bounds; zero for the default model.
void R_ModelBounds(int handle, vec3_t mins, vec3_t maxs);

// The skeletal model's first bone of that name, letters compared ignoring case; -1 for
// none and for the other kinds.
[[nodiscard]] int R_BoneIndex(int handle, const char* boneName);
