#pragma once

#include <cstdint>

struct image_t;

// Binding images to texture units. The unit cache itself (which unit is active, which texture
// each holds) is the GL state's; these need the image record, so they sit with the images.

// Binds the image on the active unit unless the cache says it is there already. A null image
// binds the default image.
void GL_Bind(image_t* image);

// Leaves the image's target on the active unit with no texture.
void GL_Unbind(image_t* image);

// Binds the image on the unit and returns what its sampler uniform takes: the unit, or the
// image's bindless handle when bindless textures are in use.
uint64_t GL_BindToTMU(int unit, image_t* image);
