/*
 * Turns pixels the caller holds into image records for three GL targets: 2-D, volume and cube map.
 * The creators share one path: check the size, fill a record from R_AllocImage, then pass the
 * pixels on for upload. The check has to come first, because the record narrows the sides and
 * layers to 16 bits. A refused size returns null before any record exists.
 */
#include "engine/renderer/image/ImageCreate.h"

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/records/detail/NullBackEndCalls.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/ImageUpload.h"
#include "engine/renderer/image/SaveKTX.h"
#include "engine/renderer/image/Texture.h"
#include "engine/renderer/image/TextureNames.h"

namespace {

// The record keeps the sides unsigned and the layers signed in 16 bits; pixels come from
// packages and the cgame, so a size that does not fit is refused before anything is allocated
// or read.
bool StartCreating(const char* name, int width, int height, int layers, int numMips)
{
    Log::DefaultLogger().Debug("Creating image %s (%d×%d, %d mips)", name, width, height, numMips);
    const bool sidesFit = width >= 1 && height >= 1 && width <= UINT16_MAX && height <= UINT16_MAX;
    if (sidesFit && layers >= 1 && layers <= INT16_MAX)
        return true;
    Log::DefaultLogger().Warn("image '%s' cannot be created at %d×%d×%d", name, width, height, layers);
    return false;
}

image_t* CreateRecord(const char* name, uint32_t target, int width, int height, int numLayers,
    const imageParameters_t& parameters)
{
    image_t* image = R_AllocImage(name, true);
    image->type = target;
    image->texture->target = target;
    // StartCreating has already proved the ranges, so these casts lose nothing: 65535 is the
    // largest side and 32767 the largest layer count.
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->numLayers = static_cast<int16_t>(numLayers);
    image->bits = static_cast<uint32_t>(parameters.bits);
    image->filterType = parameters.filterType;
    image->wrapType = parameters.wrapType;
    return image;
}

void Upload(image_t& image, const uint8_t* const* data, int numMips, const imageParameters_t& parameters)
{
    // An installed null back end is told of the image as well; the ordinary upload still runs
    // after it.
    if (Renderer::detail::NullBackEndCalls* null = Renderer::detail::InstalledNullBackEnd())
        null->UploadImage(image, data);
    R_UploadImage(image.name, data, image.numLayers, numMips, image, parameters);
    if (Cvar_VariableIntegerValueOr("r_exportTextures", 0) && R_TextureNameSource() == TextureNameSource::GlGenTextures)
        R_SaveKTX(&image);
}

} // namespace

image_t* R_CreateImage(const char* name, const uint8_t** pic, int width, int height, int numMips,
    const imageParameters_t& parameters)
{
    if (!StartCreating(name, width, height, 1, numMips))
        return nullptr;
    image_t* image = CreateRecord(name, GL_TEXTURE_2D, width, height, 1, parameters);
    // A null array and an array whose first entry is null both mean storage without pixels.
    Upload(*image, pic && pic[0] ? pic : nullptr, numMips, parameters);
    return image;
}

image_t* R_Create3DImage(const char* name, const uint8_t* data, int width, int height, int depth,
    const imageParameters_t& parameters)
{
    if (!StartCreating(name, width, height, depth, 1))
        return nullptr;
    image_t* image = CreateRecord(name, GL_TEXTURE_3D, width, height, depth, parameters);
    std::vector<const uint8_t*> slices;
    if (data) {
        // Widened before multiplying: 65535 × 65535 × 4 is 17179344900, which does not fit 32
        // bits.
        const size_t sliceBytes = size_t(width) * size_t(height) * 4;
        for (int i = 0; i < depth; ++i)
            slices.push_back(data + size_t(i) * sliceBytes);
    }
    // The vector holds only pointers into the caller's block, and without data it is empty, so
    // null is passed instead.
    Upload(*image, data ? slices.data() : nullptr, 1, parameters);
    return image;
}

image_t* R_CreateCubeImage(const char* name, const uint8_t** faces, int width, int height,
    const imageParameters_t& parameters)
{
    if (!StartCreating(name, width, height, 1, 1))
        return nullptr;
    // The size check saw one layer; the record carries 6, one for each face.
    image_t* image = CreateRecord(name, GL_TEXTURE_CUBE_MAP, width, height, 6, parameters);
    Upload(*image, faces && faces[0] ? faces : nullptr, 1, parameters);
    return image;
}
