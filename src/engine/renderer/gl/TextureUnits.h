#pragma once

#include <string>

// FIXME: stands in for the image table's unit and filter helpers until that exists.

// Makes the unit the active one when it is not already.
void GL_SelectTexture(int unit);

// Takes a filter-mode name such as "GL_LINEAR_MIPMAP_LINEAR" (r_textureMode) and remembers
// it for the mip-mapped images; there are none yet to set it on. An unknown name warns and
// changes nothing.
void GL_TextureMode(const char* mode);

// The mode in use, "GL_LINEAR_MIPMAP_LINEAR" until one is set.
[[nodiscard]] const std::string& GL_CurrentTextureMode();
