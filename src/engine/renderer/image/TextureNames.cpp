/*
 * Hands out and takes back texture names from a source that starts as the counter, so
 * R_SetTextureNameSource has to switch it before names are wanted from GL.
 */
#include "engine/renderer/image/TextureNames.h"

#include <GL/glew.h>

namespace {

TextureNameSource source = TextureNameSource::Counter;
uint32_t lastCounterName = 0;

} // namespace

void R_SetTextureNameSource(TextureNameSource newSource)
{
    source = newSource;
}

TextureNameSource R_TextureNameSource()
{
    return source;
}

void R_DeleteTextureName(uint32_t name)
{
    switch (source) {
    case TextureNameSource::Counter:
        return;
    case TextureNameSource::GlGenTextures: {
        GLuint glName = name;
        glDeleteTextures(1, &glName);
        return;
    }
    }
}

uint32_t R_NewTextureName()
{
    switch (source) {
    case TextureNameSource::Counter:
        // Incremented first, so the names start at 1 and 0 stays GL's "no texture".
        return ++lastCounterName;
    case TextureNameSource::GlGenTextures: {
        GLuint name = 0;
        glGenTextures(1, &name);
        return name;
    }
    }
    return 0;
}
