#pragma once

#include <GL/glew.h>

#include <string>

// Makes the unit the active one when it is not already; a unit the driver does not have
// drops.
void GL_SelectTexture(int unit);

// The minification and magnification filters that default-filtered images get.
struct TextureFilters {
    GLint min;
    GLint mag;
};
// Those of the last mode set: the upload gives them to every new default-filtered image.
// GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR until a mode is set.
[[nodiscard]] TextureFilters GL_TextureFilters();

// Takes a filter-mode name such as "GL_LINEAR_MIPMAP_LINEAR" (r_textureMode, letter case
// ignored) and gives its filters to the default-filtered images that exist, through the
// function the image table registers. An unknown name warns and changes nothing.
void GL_TextureMode(const char* mode);

// The image table's part of a mode change: the images are the table's, which the GL state
// cannot see. Null: no images to change.
void GL_SetTextureModeApplier(void (*apply)(TextureFilters filters));

// The mode in use, "GL_LINEAR_MIPMAP_LINEAR" until one is set.
[[nodiscard]] const std::string& GL_CurrentTextureMode();
