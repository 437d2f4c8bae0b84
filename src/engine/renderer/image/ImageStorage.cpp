/*
 * Picks a GL format from an image's flag bits and gives the image's texture a level 0 of that
 * format. R_AllocateImageStorage asks R_ImagePixelFormat once and uses the answer for volumes,
 * cube maps and flat textures alike. It changes no field of the record, only GL and the state
 * cache's entry for the current unit.
 */
#include "engine/renderer/image/ImageStorage.h"

#include <GL/glew.h>

#include "engine/renderer/gl/GLState.h"

ImagePixelFormat R_ImagePixelFormat(uint32_t bits)
{
    struct Row {
        uint32_t bit;
        ImagePixelFormat format;
    };
    // Data-less uploads still need a format and type that fit the internal format.
    static constexpr Row kRows[] = {
        { IMAGE_RGBA16F, { GL_RGBA16F, GL_RGBA, GL_FLOAT } },
        { IMAGE_RGBA32F, { GL_RGBA32F, GL_RGBA, GL_FLOAT } },
        { IMAGE_RG16F, { GL_RG16F, GL_RG, GL_FLOAT } },
        { IMAGE_RG32F, { GL_RG32F, GL_RG, GL_FLOAT } },
        { IMAGE_R16F, { GL_R16F, GL_RED, GL_FLOAT } },
        { IMAGE_R32F, { GL_R32F, GL_RED, GL_FLOAT } },
        { IMAGE_DEPTH16, { GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT } },
        { IMAGE_DEPTH24, { GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT } },
        { IMAGE_DEPTH32, { GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT } },
        { IMAGE_DEPTH24_STENCIL8, { GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8 } },
        { IMAGE_RGBA16, { GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT } },
        { IMAGE_RGBA32UI, { GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT } },
    };
    // The first row that shares a bit wins, so with several format bits set the table order
    // decides; with none the image gets plain RGBA8.
    for (const Row& row : kRows) {
        if (bits & row.bit)
            return row.format;
    }
    return { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE };
}

void R_AllocateImageStorage(const image_t& image)
{
    ImagePixelFormat pixel = R_ImagePixelFormat(image.bits);
    auto internalFormat = static_cast<GLint>(pixel.internalFormat);
    glBindTexture(image.type, image.glTexture);
    // The bind above bypasses the cache, so the cache is told here. A negative unit turns into a
    // huge size_t and fails the range check like one that is too large.
    size_t unit = static_cast<size_t>(glState.currenttmu);
    if (unit < glState.currenttextures.size())
        glState.currenttextures[unit] = image.glTexture;

    switch (image.type) {
    case GL_TEXTURE_3D:
        glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, image.width, image.height, image.numLayers, 0, pixel.format,
            pixel.type, nullptr);
        break;
    case GL_TEXTURE_CUBE_MAP:
        // GL numbers the six face targets consecutively from POSITIVE_X, and a cube map is
        // complete only when all six have the same size and format.
        for (GLenum face = 0; face < 6; ++face) {
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, internalFormat, image.width, image.height, 0,
                pixel.format, pixel.type, nullptr);
        }
        break;
    default:
        glTexImage2D(image.type, 0, internalFormat, image.width, image.height, 0, pixel.format, pixel.type, nullptr);
        break;
    }
    // One level only: a mip-mapping filter would leave the texture incomplete for sampling.
    GLint filter = image.filterType == FILTER_NEAREST ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(image.type, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(image.type, GL_TEXTURE_MAG_FILTER, filter);
}
