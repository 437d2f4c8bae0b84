#include "engine/renderer/image/TextureManager.h"

#include <GL/glew.h>

#include <algorithm>

#include "engine/core/errors/Errors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/Texture.h"
#include "engine/sys/GLErrors.h"

TextureManager textureManager;

void Texture::GenerateBindlessHandle()
{
    bindlessHandle = glGetTextureHandleARB(glTexture);
    if (bindlessHandle == 0)
        Sys::Drop("Failed to generate bindless texture handle");
    hasBindlessHandle = true;
}

uint64_t TextureManager::MakeResident(Texture& texture)
{
    if (std::find(m_textures.begin(), m_textures.end(), &texture) == m_textures.end())
        m_textures.push_back(&texture);
    if (!texture.hasBindlessHandle)
        texture.GenerateBindlessHandle();
    glMakeTextureHandleResidentARB(texture.bindlessHandle);
    texture.resident = true;

    // The driver only says whether the handle went in: evict the newest first, the texture
    // itself included, as it may have pushed another out when it was made resident.
    auto entry = m_textures.rbegin();
    while (!glIsTextureHandleResidentARB(texture.bindlessHandle)) {
        if (entry == m_textures.rend()) {
            // Not resident, whatever was asked: the next bind tries again.
            texture.resident = false;
            Sys::Drop("No texture space available");
        }
        Texture* listed = *entry++;
        if (!listed->resident)
            continue;
        glMakeTextureHandleNonResidentARB(listed->bindlessHandle);
        listed->resident = false;
        glMakeTextureHandleResidentARB(texture.bindlessHandle);
        texture.resident = true;
    }
    GL_CHECK_ERRORS();
    return texture.bindlessHandle;
}

void TextureManager::Shutdown()
{
    for (Texture* texture : m_textures) {
        if (!texture->resident)
            continue;
        glMakeTextureHandleNonResidentARB(texture->bindlessHandle);
        texture->resident = false;
    }
    m_textures.clear();
    // The textures go next, and GL may hand their names out again: a unit still naming one
    // would skip binding the new texture.
    std::fill(glState.currenttextures.begin(), glState.currenttextures.end(), 0);
}
