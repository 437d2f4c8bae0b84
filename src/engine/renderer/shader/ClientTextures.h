#pragma once

#include <cstdint>

#include "engine/renderer/records/Handle.h"

// A "2D" shader of an image made from the caller's RGBA texels, named "rocket0", "rocket1",
// ... in call order: no picmip, linear, clamped. An empty size warns and gives 0, as does a
// side the image table refuses.
[[nodiscard]] qhandle_t RE_GenerateTexture(const uint8_t* pic, int width, int height);

// The size of the first image of the shader's first stage, into each pointer that is not
// null; a shader without one leaves both alone.
void RE_GetTextureSize(qhandle_t shader, int* width, int* height);
