#include "engine/renderer/image/ImageCreate.h"

#include <GL/glew.h>

#include "engine/core/log/Log.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/image/ImageStorage.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/TextureNames.h"

// FIXME: no texels reach GL yet; the record gets the upload size and internal format that an
// upload without reduction would give, so lookups and listings see what they will see later.
// Images without texels already get their storage on a live context: framebuffers attach
// them.

namespace {

uint32_t InternalFormat(int bits)
{
    if (bits & IMAGE_DXT1)
        return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    if (bits & IMAGE_DXT3)
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    if (bits & IMAGE_DXT5)
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    if (bits & IMAGE_RGTC1)
        return GL_COMPRESSED_RED_RGTC1;
    if (bits & IMAGE_RGTC2)
        return GL_COMPRESSED_RG_RGTC2;
    return R_ImagePixelFormat(static_cast<uint32_t>(bits)).internalFormat;
}

void StoreWithoutTexels(const image_t& image, bool hasTexels)
{
    if (!hasTexels && R_TextureNameSource() == TextureNameSource::GlGenTextures)
        R_AllocateImageStorage(image);
}

image_t* CreateRecord(const char* name, uint32_t target, int width, int height, int numLayers, int numMips,
    const imageParameters_t& parameters)
{
    Log::DefaultLogger().Debug("Creating image %s (%d×%d, %d mips)", name, width, height, numMips);
    image_t* image = R_AllocImage(name, true);
    image->type = target;
    image->texture->target = target;
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->numLayers = static_cast<int16_t>(numLayers);
    image->bits = static_cast<uint32_t>(parameters.bits);
    image->filterType = parameters.filterType;
    image->wrapType = parameters.wrapType;
    image->uploadWidth = image->width;
    image->uploadHeight = image->height;
    image->internalFormat = InternalFormat(parameters.bits);
    return image;
}

} // namespace

image_t* R_CreateImage(const char* name, const uint8_t** pic, int width, int height, int numMips,
    const imageParameters_t& parameters)
{
    image_t* image = CreateRecord(name, GL_TEXTURE_2D, width, height, 1, numMips, parameters);
    StoreWithoutTexels(*image, pic && pic[0]);
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd())
        null->UploadImage(*image, pic);
    return image;
}

image_t* R_Create3DImage(const char* name, const uint8_t* data, int width, int height, int depth,
    const imageParameters_t& parameters)
{
    image_t* image = CreateRecord(name, GL_TEXTURE_3D, width, height, depth, 1, parameters);
    StoreWithoutTexels(*image, data != nullptr);
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd())
        null->UploadImage(*image, &data);
    return image;
}

image_t* R_CreateCubeImage(const char* name, const uint8_t** faces, int width, int height,
    const imageParameters_t& parameters)
{
    image_t* image = CreateRecord(name, GL_TEXTURE_CUBE_MAP, width, height, 6, 1, parameters);
    StoreWithoutTexels(*image, faces && faces[0]);
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd())
        null->UploadImage(*image, faces);
    return image;
}
