#pragma once

#include <cstdint>

#include "engine/renderer/gl/TextureUnits.h"

struct image_t;

// Binding images to texture units. The unit cache itself (which unit is active, which texture
// each holds) is the GL state's; these need the image record, so they sit with the images.

// Binds the image on the active unit unless the unit cache says it is there already,
// stamping it with the frame count; with bindless textures it binds on unit 0 every time,
// past the cache. A null image warns and binds the default image; r_nobind binds the black
// texture instead of any image.
void GL_Bind(image_t* image);

// Leaves the image's target on the active unit with no texture.
void GL_Unbind(image_t* image);

// Binds the image on the unit and returns 0, or with bindless textures makes its handle
// resident and returns the handle; while the material system records its world command
// buffer, collects the texture for the draw instead. A null image warns and uses the default
// image; a unit the driver does not have, more than 64 textures in one recorded draw and no
// room for a handle drop.
uint64_t GL_BindToTMU(int unit, image_t* image);

// Gives the filters of a new texture mode to every default-filtered image, with the
// anisotropy level and with bindless textures a new handle: the image table's part of
// GL_TextureMode, which the table registers (GL_SetTextureModeApplier).
void R_ApplyTextureMode(TextureFilters filters);

// The anisotropy level default-filtered images get, at their upload and at each mode change:
// the configured one (GLimp_Config2().textureAnisotropy) unless overridden.
[[nodiscard]] float R_TextureAnisotropy();
// Gives the level to every default-filtered image and to those made or changed until the next
// call; 0 goes back to the configured level.
void R_OverrideTextureAnisotropy(float level);
