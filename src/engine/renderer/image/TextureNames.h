#pragma once

#include <cstdint>

// Where a new image gets its GL texture name: glGenTextures while the renderer runs with a
// GL context, a counter from 1 up without one (headless).
enum class TextureNameSource {
    Counter,
    GlGenTextures,
};

void R_SetTextureNameSource(TextureNameSource source);
[[nodiscard]] TextureNameSource R_TextureNameSource();
[[nodiscard]] uint32_t R_NewTextureName();
// Gives a name back: glDeleteTextures under GL, nothing for the counter, which never reuses
// a name.
void R_DeleteTextureName(uint32_t name);
