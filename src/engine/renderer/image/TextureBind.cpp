/*
 * Gets textures to the shaders by one of two routes, chosen by hasBindlessTexture. Without
 * bindless textures, binds go through the cache in glState, which spares the GL call for a texture
 * the unit already holds; with them GL_BindToTMU deals in handles, and a bind serves just the
 * calls on the texture itself. The functions that change sampling state walk imageList, bind each
 * default-filtered image, set its parameters and then renew its handle.
 */
#include "engine/renderer/image/TextureBind.h"

#include <GL/glew.h>

#include <atomic>
#include <cstdio>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/TextureManager.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/image/detail/TextureBindCalls.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

Renderer::detail::TextureBindCalls& Renderer::detail::BindCalls()
{
    // One table shared by all callers, so an entry replaced through the reference stays replaced
    // until it is assigned again.
    static TextureBindCalls calls;
    return calls;
}

void GL_Bind(image_t* image)
{
    const backEndSettings_t settings = R_BackEndSettings();
    if (!image) {
        Log::DefaultLogger().Warn("GL_Bind: NULL image");
        image = builtinImages.defaultImage;
    } else if (settings.logFile) {
        char comment[128];
        std::snprintf(comment, sizeof(comment), "--- GL_Bind( %s ) ---\n", image->name);
        GLimp_LogComment(comment);
    }

    GLuint texture = image->texture->glTexture;
    // While there is no black image yet, the image keeps its own texture.
    if (settings.noBind && builtinImages.blackImage)
        texture = builtinImages.blackImage->texture->glTexture;

    auto& calls = Renderer::detail::BindCalls();
    // Bindless draws sample by handle: what is bound serves only the GL calls on the
    // texture itself, so the cache is left as it is.
    if (GLimp_Config2().hasBindlessTexture) {
        // Called directly, not through GL_SelectTexture, so glState.currenttmu keeps its value as
        // well.
        glActiveTexture(GL_TEXTURE0);
        calls.bindTexture(image->type, texture);
        return;
    }

    // A hit returns before the stamp, so frameUsed tells the frame of the last bind that reached
    // GL. A unit outside the cache is bound every time.
    const auto unit = static_cast<size_t>(glState.currenttmu);
    if (unit < glState.currenttextures.size() && glState.currenttextures[unit] == texture)
        return;
    // The front end moves the count on while the render thread draws.
    image->frameUsed = std::atomic_ref<int>(tr.frameCount).load(std::memory_order_relaxed);
    if (unit < glState.currenttextures.size())
        glState.currenttextures[unit] = texture;
    calls.bindTexture(image->type, texture);
}

void GL_Unbind(image_t* image)
{
    if (R_BackEndLogFileOn())
        GLimp_LogComment("--- GL_Unbind() ---\n");
    const auto unit = static_cast<size_t>(glState.currenttmu);
    // Without the zero the next GL_Bind of the old texture would count as a hit and leave the unit
    // empty.
    if (unit < glState.currenttextures.size())
        glState.currenttextures[unit] = 0;
    Renderer::detail::BindCalls().bindTexture(image->type, 0);
}

uint64_t GL_BindToTMU(int unit, image_t* image)
{
    if (!image) {
        Log::DefaultLogger().Warn("GL_BindToTMU: NULL image");
        image = builtinImages.defaultImage;
    }
    Texture& texture = *image->texture;

    if (GLimp_Config2().hasBindlessTexture) {
        // The residency of a recorded draw's textures is the material system's concern.
        if (drawCommandTextures.generatingWorldCommandBuffer) {
            // Checked before the store: with 64 slots, index 63 is the last one written.
            if (drawCommandTextures.count == kMaxDrawCommandTextures)
                Sys::Drop("Exceeded max DrawCommand textures");
            drawCommandTextures.textures[drawCommandTextures.count++] = &texture;
            return texture.bindlessHandle;
        }
        // MakeResident is left for a first use, an evicted handle or a renewed one.
        if (texture.resident)
            return texture.bindlessHandle;
        return textureManager.MakeResident(texture);
    }

    // The cache is indexed unchecked below, where -1 cast to size_t would become a huge index.
    if (unit < 0 || unit >= GLimp_Config2().maxTextureUnits)
        Sys::Drop("GL_BindToTMU: unit %i is out of range\n", unit);
    // A hit does not even select the unit, so the active unit may differ from this one afterwards.
    if (glState.currenttextures[static_cast<size_t>(unit)] != texture.glTexture) {
        GL_SelectTexture(unit);
        GL_Bind(image);
    }
    return 0;
}

namespace {

// 0: the configured level.
float anisotropyOverride = 0.0f;

// A bindless handle keeps the sampling state it was made with. The old one, left resident,
// would keep the texture marked resident, and the new handle would never be made so.
void RenewBindlessHandle(image_t& image)
{
    Texture& texture = *image.texture;
    if (texture.resident) {
        glMakeTextureHandleNonResidentARB(texture.bindlessHandle);
        texture.resident = false;
    }
    // Comes after the release above, which still needs the old handle that this overwrites.
    texture.GenerateBindlessHandle();
}

} // namespace

void R_ApplyTextureMode(TextureFilters filters)
{
    // Without a context the images have counted names and nothing to set.
    if (R_TextureNameSource() != TextureNameSource::GlGenTextures)
        return;
    const glconfig2_t& config2 = GLimp_Config2();
    for (image_t* image : imageList) {
        if (image->filterType != FILTER_DEFAULT)
            continue;
        // glTexParameter works on the texture bound to the target, so the bind has to come first.
        GL_Bind(image);
        glTexParameteri(image->type, GL_TEXTURE_MIN_FILTER, filters.min);
        glTexParameteri(image->type, GL_TEXTURE_MAG_FILTER, filters.mag);
        if (config2.hasTextureAnisotropy)
            glTexParameterf(image->type, GL_TEXTURE_MAX_ANISOTROPY_EXT, R_TextureAnisotropy());
        if (config2.hasBindlessTexture)
            RenewBindlessHandle(*image);
    }
}

float R_TextureAnisotropy()
{
    // With 4 configured, an override of 8 gives 8, and 0 or less gives 4.
    return anisotropyOverride > 0.0f ? anisotropyOverride : GLimp_Config2().textureAnisotropy;
}

void R_OverrideTextureAnisotropy(float level)
{
    // Stored before the early return, so the level also holds for later uploads.
    anisotropyOverride = level;
    const glconfig2_t& config2 = GLimp_Config2();
    if (R_TextureNameSource() != TextureNameSource::GlGenTextures || !config2.hasTextureAnisotropy)
        return;
    for (image_t* image : imageList) {
        if (image->filterType != FILTER_DEFAULT)
            continue;
        GL_Bind(image);
        glTexParameterf(image->type, GL_TEXTURE_MAX_ANISOTROPY_EXT, R_TextureAnisotropy());
        if (config2.hasBindlessTexture)
            RenewBindlessHandle(*image);
    }
}
