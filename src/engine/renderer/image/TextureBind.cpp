#include "engine/renderer/image/TextureBind.h"

#include <GL/glew.h>

#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/Texture.h"

// FIXME: the least binding the upload needs: no default image for null, no r_nobind, no
// range check, no bindless handles.

void GL_Bind(image_t* image)
{
    const auto unit = static_cast<size_t>(glState.currenttmu);
    if (unit < glState.currenttextures.size() && glState.currenttextures[unit] == image->texture->glTexture)
        return;
    if (unit < glState.currenttextures.size())
        glState.currenttextures[unit] = image->texture->glTexture;
    glBindTexture(image->type, image->texture->glTexture);
}

void GL_Unbind(image_t* image)
{
    const auto unit = static_cast<size_t>(glState.currenttmu);
    if (unit < glState.currenttextures.size())
        glState.currenttextures[unit] = 0;
    glBindTexture(image->type, 0);
}

uint64_t GL_BindToTMU(int unit, image_t* image)
{
    GL_SelectTexture(unit);
    GL_Bind(image);
    return static_cast<uint64_t>(unit);
}
