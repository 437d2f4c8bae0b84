/*
 * Turns texels or compressed blocks into a finished GL texture, or fills in just the image record
 * when there is no GL. The size is settled first: whole source levels are dropped, then the sides
 * are halved to fit the GL maximum. Constant tables then map the image bits to a format, with
 * fallbacks for capabilities the driver lacks. Compressed images go up level by level, while plain
 * texels supply level 0 and GL generates smaller levels for the default filter. The texture stays
 * bound from before the upload until filters and wraps are set, since those calls act on the
 * current binding.
 */
#include "engine/renderer/image/ImageUpload.h"

#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/gl/TextureUnits.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/ResampleImage.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

// Texture names taken from glGenTextures are the sign that GL is in use. With any other source
// R_UploadImage must not reach a GL call or read the capabilities.
bool HasGL()
{
    return R_TextureNameSource() == TextureNameSource::GlGenTextures;
}

// The fallback 0 is also the neutral value in LevelsToDrop: no limit, no extra levels to drop and
// no override.
int Setting(const char* name)
{
    return Cvar_VariableIntegerValueOr(name, 0);
}

// How many levels size reduction would drop, before limiting it to the levels present.
int LevelsToDrop(image_t& image, const imageParameters_t& parameters)
{
    int side = std::max<int>(image.width, image.height);
    // Fit-screen images are measured against the screen alone; the picmip and dimension settings
    // further down do not touch them.
    if (image.bits & IMAGE_FIT_SCREEN) {
        // With fitting switched off the record itself changes: the fit bit is replaced by
        // IMAGE_NO_PICMIP, so anything that reads the bits later sees an image that is not to be
        // reduced.
        if (r_imageFitScreen.Get() == 0) {
            image.bits = (image.bits & ~uint32_t(IMAGE_FIT_SCREEN)) | IMAGE_NO_PICMIP;
            return 0;
        }
        if (image.bits & IMAGE_NO_PICMIP)
            return 0;
        const glconfig_t& config = GLimp_Config();
        const int screen = std::max(config.vidWidth, config.vidHeight);
        if (side <= screen)
            return 0;
        // Counts halvings until side no longer exceeds the screen. For side 4096 and screen 1920
        // that gives 2048, then 1024, so n is 2.
        int n = 0;
        for (; side > screen; side >>= 1)
            ++n;
        // Unless a halving hits the screen size exactly, the last one went below it. Setting 2
        // accepts that (1024 in the example above); other values take one halving back and keep
        // 2048, the smallest size that still covers the screen.
        return side != screen && r_imageFitScreen.Get() != 2 ? n - 1 : n;
    }
    if (image.bits & IMAGE_NO_PICMIP)
        return 0;

    // A minimum below 1 counts as no request. The floor of 1 used then merely stops side from
    // reaching 0.
    const bool requestFloor = parameters.minDimension >= 1 && !Setting("r_ignoreMaterialMinDimension");
    int floor = requestFloor ? parameters.minDimension : 1;
    int ceiling = parameters.maxDimension >= 1 && !Setting("r_ignoreMaterialMaxDimension") ? parameters.maxDimension
                                                                                            : INT_MAX;
    // This happens before r_imageMaxDimension is applied, so floor becomes the material's own
    // maximum and not the lower one a user may have set.
    if (requestFloor && Setting("r_replaceMaterialMinDimensionIfPresentWithMaxDimension"))
        floor = ceiling;
    // The user's limit can only tighten the material's ceiling, never raise it; 0 or less leaves
    // it alone.
    const int maxDimension = Setting("r_imageMaxDimension");
    if (maxDimension > 0 && maxDimension < ceiling)
        ceiling = maxDimension;
    const int picMip = Setting("r_picMip");
    int n = 0;
    // Both demands share one count, so the larger wins instead of the two adding up. With side
    // 1024, ceiling 256 and picMip 1, the halvings to 512 and 256 satisfy both, and the result is
    // 2, not 3.
    while (side > ceiling || n < picMip) {
        side >>= 1;
        // Tested before the halving is counted: side 64 with floor 48 and picMip 1 would become
        // 32, so n stays 0. The floor therefore beats both the ceiling and picMip. It also ends
        // the loop when picMip asks for more halvings than the side has.
        if (side < floor)
            break;
        ++n;
    }
    return n;
}

// The format an upload uses: the internal format, and the external format and type the
// texels (or the storage-only allocation) are given with.
struct UploadFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
};

// What a format row needs of GL; without it the row's fallback applies.
enum class Needs {
    Nothing,
    Rgba16Blending,
    FloatTextures,
    IntegerTextures,
};

// withoutRG is looked at only for rows that need float textures, and 0 there means the format has
// no substitute. It replaces the internal format alone; the external format and type stay those of
// the row.
struct FormatRow {
    uint32_t bit;
    UploadFormat format;
    Needs needs;
    // Two-channel and one-channel float formats without RG textures.
    GLenum withoutRG;
};

// First matching row wins; images with none of these bits are 8-bit RGB or RGBA.
constexpr FormatRow kFormatRows[] = {
    { IMAGE_DEPTH16, { GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE }, Needs::Nothing, 0 },
    { IMAGE_DEPTH24, { GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE }, Needs::Nothing, 0 },
    { IMAGE_DEPTH32, { GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE }, Needs::Nothing, 0 },
    { IMAGE_DEPTH24_STENCIL8, { GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8 }, Needs::Nothing, 0 },
    { IMAGE_RGBA16, { GL_RGBA16, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::Rgba16Blending, 0 },
    { IMAGE_RGBA16F, { GL_RGBA16F, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::FloatTextures, 0 },
    { IMAGE_RGBA32F, { GL_RGBA32F, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::FloatTextures, 0 },
    { IMAGE_RG16F, { GL_RG16F, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::FloatTextures, GL_LUMINANCE_ALPHA16F_ARB },
    { IMAGE_RG32F, { GL_RG32F, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::FloatTextures, GL_LUMINANCE_ALPHA32F_ARB },
    { IMAGE_R16F, { GL_R16F, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::FloatTextures, GL_ALPHA16F_ARB },
    { IMAGE_R32F, { GL_R32F, GL_RGBA, GL_UNSIGNED_BYTE }, Needs::FloatTextures, GL_ALPHA32F_ARB },
    { IMAGE_RGBA32UI, { GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE }, Needs::IntegerTextures, 0 },
};

constexpr UploadFormat kRgba8 { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE };
// The external format is still GL_RGBA because the source texels take four bytes each; GL leaves
// the alpha out when it stores them.
constexpr UploadFormat kRgb8 { GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE };

// Alpha is the fourth byte of each texel. The scan stops at the first one below 255, so only
// opaque images are read to the end.
bool IsOpaque(const uint8_t* texels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (texels[i * 4 + 3] != 255)
            return false;
    }
    return true;
}

// levelZero: the source level of the first layer, width × height texels, or null.
UploadFormat ChooseFormat(const char* name, uint32_t bits, const uint8_t* levelZero, int width, int height)
{
    const glconfig2_t& config = GLimp_Config2();
    for (const FormatRow& row : kFormatRows) {
        if (!(bits & row.bit))
            continue;
        // Each case returns, so the first row whose bit is set decides, even when its format is
        // not supported and a fallback is used.
        switch (row.needs) {
        case Needs::Nothing:
            return row.format;
        case Needs::Rgba16Blending:
            if (config.rgba16BlendSupport == 1)
                return row.format;
            Log::DefaultLogger().Warn("RGBA16 image '%s' cannot be blended", name);
            return kRgba8;
        case Needs::FloatTextures:
            if (!config.hasTextureFloat) {
                Log::DefaultLogger().Warn("floating point image '%s' cannot be loaded", name);
                return kRgba8;
            }
            if (row.withoutRG && !config.hasTextureRG)
                return { row.withoutRG, row.format.format, row.format.type };
            return row.format;
        case Needs::IntegerTextures:
            // There is no other format for integer texels: GL refuses the upload itself.
            if (!config.hasTextureInteger)
                Log::DefaultLogger().Warn("integer image '%s' cannot be loaded", name);
            return row.format;
        }
    }
    // With no texels there is nothing to scan, so storage-only images keep an alpha channel.
    if ((bits & IMAGE_RGBA8) || !levelZero)
        return kRgba8;
    // Lightmaps lose their alpha without a scan, whatever it holds.
    if (bits & IMAGE_LIGHTMAP)
        return kRgb8;
    return IsOpaque(levelZero, size_t(width) * size_t(height)) ? kRgb8 : kRgba8;
}

// blockBytes holds for both formats of a row: the substitute used without RGTC has blocks of the
// same size, so level sizes do not depend on which one is chosen.
struct CompressedRow {
    uint32_t bit;
    GLenum internalFormat;
    GLenum withoutRGTC;  // 0: needs no RGTC
    int blockBytes;
};

constexpr CompressedRow kCompressedRows[] = {
    { IMAGE_DXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 8 },
    { IMAGE_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 16 },
    { IMAGE_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 16 },
    { IMAGE_RGTC1, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8 },
    { IMAGE_RGTC2, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16 },
};

// Falls back to the first row when no compressed bit is set, so that callers can take the
// reference before they know whether the image is compressed. The row means something only if it
// is.
const CompressedRow& FindCompressedRow(uint32_t bits)
{
    for (const CompressedRow& row : kCompressedRows) {
        if (bits & row.bit)
            return row;
    }
    return kCompressedRows[0];
}

// Blocks cover 4 × 4 texels and partial ones count in full: 10 × 6 texels take 3 × 2 blocks, and a
// 1 × 1 level still takes one.
size_t CompressedLevelSize(int width, int height, int blockBytes)
{
    return size_t((width + 3) / 4) * size_t((height + 3) / 4) * size_t(blockBytes);
}

// The 16 values of one RGTC1 block.
void DecodeRgtc1(const uint8_t* block, uint8_t values[16])
{
    const int e0 = block[0];
    const int e1 = block[1];
    int palette[8] = { e0, e1 };
    // The order of the two end values selects the palette. If the first is larger, six values lie
    // between them: 70 and 0 give 60, 50, 40, 30, 20 and 10.
    if (e0 > e1) {
        for (int i = 1; i <= 6; ++i)
            palette[i + 1] = ((7 - i) * e0 + i * e1) / 7;
    } else {
        // Otherwise four values lie between the ends, and the last two entries are the extremes 0
        // and 255. Ends 0 and 50 give 10, 20, 30 and 40.
        for (int i = 1; i <= 4; ++i)
            palette[i + 1] = ((5 - i) * e0 + i * e1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    // The 16 indexes of 3 bits fill the remaining 6 bytes, lowest byte first. They cross byte
    // borders, hence the single 48-bit number, which needs a 64-bit type.
    uint64_t indexes = 0;
    for (int i = 0; i < 6; ++i)
        indexes |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        values[i] = static_cast<uint8_t>(palette[(indexes >> (3 * i)) & 7]);
}

// Copies the top two bits of a value whose low two bits are clear into them, as a 6-bit
// colour channel widens back to 8 bits.
int WidenSixBits(int value)
{
    return value | (value >> 6);
}

// One channel's 16 values as a DXT colour block in green, red full: what a two-channel
// normal map keeps in DXT5 when RGTC2 cannot be sampled.
void EncodeGreenColorBlock(const uint8_t values[16], uint8_t* block)
{
    const int lowest = *std::min_element(values, values + 16);
    const int highest = *std::max_element(values, values + 16);
    // Pulls both ends inwards by an eighth of the range, then clears the bits a 6-bit channel
    // cannot hold. Values from 40 to 200 give an inset of 20 and ends of 60 and 180. The inset is
    // too small for the ends to cross.
    const int inset = (highest - lowest) >> 3;
    int lo = (lowest + inset) & ~3;
    int hi = (highest - inset) & ~3;
    // A flat or nearly flat block would give two equal ends, so they are set one 6-bit step apart.
    // At 252 a step up would be 256, which does not fit the channel, so there the lower end moves
    // down instead.
    if (lo == hi) {
        if (lo == 252) {
            lo = 248;
            hi = 255;
        } else {
            hi = WidenSixBits(lo + 4);
        }
    } else {
        // From here hi is the 8-bit value a decoder sees, 182 for 180. The low bits added are
        // shifted out again when color0 is packed.
        hi = WidenSixBits(hi);
    }
    const int loWide = WidenSixBits(lo);
    // Packed as 5-6-5 bits with red at 31 and blue at 0 in both colours, so only green varies over
    // the block.
    const uint16_t color0 = static_cast<uint16_t>((31 << 11) | ((hi >> 2) << 5));
    const uint16_t color1 = static_cast<uint16_t>((31 << 11) | ((lo >> 2) << 5));
    uint32_t indexes = 0;
    for (int i = 0; i < 16; ++i) {
        // Compared as fractions: 2v above hi + lo' is v above their middle.
        const int v = values[i];
        const bool aboveMiddle = 2 * v > hi + loWide;
        // Index 0 is color0, 1 is color1, 2 lies a third of the way from color0 to color1, and 3
        // two thirds. The tests at 5/6, 1/2 and 1/6 of the range pick the nearest. With ends 182
        // and 60, 200 gets 0, 130 gets 2, 100 gets 3 and 40 gets 1.
        uint32_t index = 1;
        if (aboveMiddle)
            index = 6 * v > 5 * hi + loWide ? 0 : 2;
        else if (6 * v > hi + 5 * loWide)
            index = 3;
        indexes |= index << (2 * i);
    }
    block[0] = static_cast<uint8_t>(color0);
    block[1] = static_cast<uint8_t>(color0 >> 8);
    block[2] = static_cast<uint8_t>(color1);
    block[3] = static_cast<uint8_t>(color1 >> 8);
    for (int i = 0; i < 4; ++i)
        block[4 + i] = static_cast<uint8_t>(indexes >> (8 * i));
}

// Both formats use 16 bytes a block, so sizes carry over. The first half is copied unchanged
// because an RGTC channel block has the layout of a DXT5 alpha block, which puts the first channel
// in alpha. The second channel has to be decoded and encoded again as green.
void ConvertRgtc2ToDxt5(const uint8_t* in, uint8_t* out, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        std::copy(in, in + 8, out);
        uint8_t green[16];
        DecodeRgtc1(in + 8, green);
        EncodeGreenColorBlock(green, out + 8);
    }
}

// The six cube face targets are consecutive values, so layers must come in GL's face order,
// starting with positive X.
GLenum FaceTarget(const image_t& image, int layer)
{
    return image.type == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer) : image.type;
}

void UploadCompressed(const image_t& image, const CompressedRow& row, GLenum internalFormat,
    const uint8_t* const* data, int numLayers, int numMips, int width, int height)
{
    // With RGTC2 blocks going up as DXT5, data points into this buffer instead.
    std::unique_ptr<uint8_t[]> converted;
    std::unique_ptr<const uint8_t*[]> convertedPointers;
    const size_t pointers = size_t(numMips) * size_t(numLayers);
    if (data && row.bit == IMAGE_RGTC2 && internalFormat == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) {
        // The total has to be summed over the same levels and sizes as the filling loop below,
        // since that loop advances out without checking the end of the buffer.
        size_t total = 0;
        for (int level = 0, w = width, h = height; level < numMips; ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
            total += CompressedLevelSize(w, h, row.blockBytes) * size_t(numLayers);
        converted.reset(new uint8_t[total]);
        convertedPointers.reset(new const uint8_t*[pointers]);
        uint8_t* out = converted.get();
        for (int level = 0, w = width, h = height; level < numMips; ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1)) {
            const size_t size = CompressedLevelSize(w, h, row.blockBytes);
            for (int layer = 0; layer < numLayers; ++layer) {
                // Pointers are grouped by layer, with the levels of one layer side by side: in an
                // image of 3 levels, level 1 of layer 2 is at 1 + 2 * 3 = 7. The new list keeps
                // this order, so the upload loop indexes either list alike.
                const size_t index = size_t(level) + size_t(layer) * size_t(numMips);
                ConvertRgtc2ToDxt5(data[index], out, size / 16);
                convertedPointers[index] = out;
                out += size;
            }
        }
        data = convertedPointers.get();
    }

    for (int level = 0, w = width, h = height; level < numMips; ++level, w = std::max(w / 2, 1), h = std::max(h / 2, 1)) {
        const auto size = static_cast<GLsizei>(CompressedLevelSize(w, h, row.blockBytes));
        for (int layer = 0; layer < numLayers; ++layer) {
            const uint8_t* texels = data ? data[size_t(level) + size_t(layer) * size_t(numMips)] : nullptr;
            glCompressedTexImage2D(FaceTarget(image, layer), level, internalFormat, w, h, 0, size, texels);
        }
    }
    // Only the levels given exist: a mip-mapping filter must not look for more.
    glTexParameteri(image.type, GL_TEXTURE_MAX_LEVEL, numMips - 1);
}

// Level 0 of every layer from the source level (sourceWidth × sourceHeight each).
void UploadTexels(const image_t& image, const UploadFormat& format, const uint8_t* const* data, int numLayers,
    int width, int height, int sourceWidth, int sourceHeight)
{
    const auto internalFormat = static_cast<GLint>(format.internalFormat);
    // The whole volume is allocated before the loop, which can then fill it slice by slice with
    // glTexSubImage3D.
    if (image.type == GL_TEXTURE_3D)
        glTexImage3D(GL_TEXTURE_3D, 0, internalFormat, width, height, numLayers, 0, format.format, format.type, nullptr);

    const bool normalMap = image.bits & IMAGE_NORMAL_MAP;
    const bool resample = width != sourceWidth || height != sourceHeight;
    const size_t texels = size_t(width) * size_t(height);
    // The caller's texels are const, so resampling and normalizing work on a copy. One buffer
    // serves all layers because GL has read it by the time an upload call returns.
    std::unique_ptr<uint8_t[]> scratch;
    if (data && (normalMap || resample))
        scratch.reset(new uint8_t[texels * 4]);

    for (int layer = 0; layer < numLayers; ++layer) {
        const uint8_t* source = data ? data[layer] : nullptr;
        if (scratch) {
            if (resample)
                R_ResampleImage(source, sourceWidth, sourceHeight, scratch.get(), width, height, normalMap);
            else
                std::copy(source, source + texels * 4, scratch.get());
            if (normalMap) {
                // Brings each normal back to unit length, which resampling or 8-bit rounding may
                // have changed. Bytes map to vectors with 128 as zero and 255 as about 1: (228,
                // 128, 128) is a vector of length 0.79 and becomes (255, 128, 128). Alpha is left
                // alone.
                for (size_t i = 0; i < texels; ++i) {
                    uint8_t* texel = scratch.get() + i * 4;
                    float vector[3];
                    for (int c = 0; c < 3; ++c)
                        vector[c] = (texel[c] - 128) * 0.007874016f;
                    const float squared = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
                    // A zero vector has no direction to restore; scale 1 avoids the division by
                    // zero and leaves the texel at 128, 128, 128.
                    const float scale = squared != 0.0f ? 1.0f / std::sqrt(squared) : 1.0f;
                    for (int c = 0; c < 3; ++c)
                        texel[c] = static_cast<uint8_t>(static_cast<int>(vector[c] * scale * 127.0f + 0.5f) + 128);
                }
            }
            source = scratch.get();
        }
        if (image.type == GL_TEXTURE_3D) {
            if (source)
                glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, layer, width, height, 1, format.format, format.type, source);
            continue;
        }
        // Combined depth and stencil storage is allocated without texels, even when the caller
        // gives some.
        glTexImage2D(FaceTarget(image, layer), 0, internalFormat, width, height, 0, format.format, format.type,
            format.internalFormat == GL_DEPTH24_STENCIL8 ? nullptr : source);
    }
    // One generation after the last layer gives what one after each would.
    if (image.filterType == FILTER_DEFAULT)
        glGenerateMipmap(image.type);
}

// Works on the texture bound by R_UploadImage. FILTER_NEAREST and FILTER_LINEAR read level 0
// alone, which is why UploadTexels generates mip-maps just for FILTER_DEFAULT. An unknown filter
// ends up as linear after a warning.
void SetFilters(const char* name, const image_t& image)
{
    switch (image.filterType) {
    case FILTER_DEFAULT: {
        const glconfig2_t& config = GLimp_Config2();
        if (config.hasTextureAnisotropy)
            glTexParameterf(image.type, GL_TEXTURE_MAX_ANISOTROPY_EXT, R_TextureAnisotropy());
        // The units keep the mode, so that images created before and after a change agree.
        const TextureFilters filters = GL_TextureFilters();
        glTexParameteri(image.type, GL_TEXTURE_MIN_FILTER, filters.min);
        glTexParameteri(image.type, GL_TEXTURE_MAG_FILTER, filters.mag);
        return;
    }
    case FILTER_NEAREST:
        glTexParameteri(image.type, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(image.type, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return;
    case FILTER_LINEAR:
        break;
    default:
        Log::DefaultLogger().Warn("unknown filter type for image '%s'", name);
        break;
    }
    glTexParameteri(image.type, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(image.type, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

struct WrapMode {
    GLint mode;
    bool border;
    float borderColor[4];
};

// Indexed directly by the wrap value, so the rows must stay in the order of the wrap constants. A
// border colour is given only where border is true.
constexpr WrapMode kWrapModes[] = {
    { GL_REPEAT, false, {} },
    { GL_CLAMP_TO_EDGE, false, {} },
    { GL_CLAMP_TO_EDGE, false, {} },
    { GL_CLAMP_TO_BORDER, true, { 1, 1, 1, 1 } },
    { GL_CLAMP_TO_BORDER, true, { 0, 0, 0, 1 } },
    { GL_CLAMP_TO_BORDER, true, { 0, 0, 0, 0 } },
};

// The sign is tested first, since a negative value cast to size_t would become a huge one.
bool IsKnownWrap(int32_t wrap)
{
    return wrap >= 0 && size_t(wrap) < std::size(kWrapModes);
}

bool IsBorderWrap(int32_t wrap)
{
    return IsKnownWrap(wrap) && kWrapModes[wrap].border;
}

// An unknown wrap value falls back to repeat here; the warning about it is left to SetWraps.
void SetWrap(const image_t& image, GLenum axis, int32_t wrap)
{
    const WrapMode& mode = kWrapModes[IsKnownWrap(wrap) ? wrap : WRAP_REPEAT];
    glTexParameteri(image.type, axis, mode.mode);
    if (mode.border)
        glTexParameterfv(image.type, GL_TEXTURE_BORDER_COLOR, mode.borderColor);
}

void SetWraps(const char* name, const image_t& image)
{
    const wrapType_t wrap = image.wrapType;
    // Equal wraps are handled apart so that an unknown value is reported once instead of once for
    // each axis.
    if (wrap.s == wrap.t) {
        if (!IsKnownWrap(wrap.s))
            Log::DefaultLogger().Warn("unknown wrap type for image '%s'", name);
        SetWrap(image, GL_TEXTURE_WRAP_S, wrap.s);
        SetWrap(image, GL_TEXTURE_WRAP_T, wrap.t);
        return;
    }
    // One border colour per texture: t's, set last, is the one kept.
    if (IsBorderWrap(wrap.s) && IsBorderWrap(wrap.t))
        Log::DefaultLogger().Warn("mismatched wrap types for image '%s'", name);
    if (!IsKnownWrap(wrap.s))
        Log::DefaultLogger().Warn("unknown wrap type for image '%s' axis S", name);
    SetWrap(image, GL_TEXTURE_WRAP_S, wrap.s);
    if (!IsKnownWrap(wrap.t))
        Log::DefaultLogger().Warn("unknown wrap type for image '%s' axis T", name);
    SetWrap(image, GL_TEXTURE_WRAP_T, wrap.t);
}

// Asks about the format chosen, not the texels. DXT1 is uploaded here as an RGB format and so
// counts as having no alpha.
bool HasAlpha(GLenum internalFormat)
{
    switch (internalFormat) {
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_RGBA16F:
    case GL_RGBA32F:
    case GL_RGBA32UI:
        return true;
    default:
        return false;
    }
}

// Without GL there are no capabilities to choose by and no texels to scan: the record gets
// the size it was asked for and the format its bits name, so that lookups and listings of
// headless runs stay independent of any driver.
void RecordWithoutGL(image_t& image)
{
    image.uploadWidth = image.width;
    image.uploadHeight = image.height;
    // Stays in place when no bit names a format. Compressed bits are tested before the format
    // rows, as in R_UploadImage.
    image.internalFormat = kRgba8.internalFormat;
    if (image.bits & IMAGE_COMPRESSED_MASK) {
        image.internalFormat = FindCompressedRow(image.bits).internalFormat;
        return;
    }
    for (const FormatRow& row : kFormatRows) {
        if (image.bits & row.bit) {
            image.internalFormat = row.format.internalFormat;
            return;
        }
    }
}

} // namespace

void R_UploadImage(const char* name, const uint8_t* const* data, int numLayers, int numMips, image_t& image,
    const imageParameters_t& parameters)
{
    if (!HasGL()) {
        RecordWithoutGL(image);
        return;
    }
    int mips = std::max(numMips, 1);
    // Selects the texture that the glTex calls in the helpers work on, so it has to come before
    // any of them.
    GL_Bind(&image);

    int width = image.width;
    int height = image.height;
    // At least one level is kept. An image given as a single level is therefore not reduced by
    // picmip or the dimension limits, whatever LevelsToDrop returns.
    const int dropped = std::min(LevelsToDrop(image, parameters), mips - 1);
    if (dropped > 0) {
        width >>= dropped;
        height >>= dropped;
        // Moves past the pointers of the dropped levels, so that data[0] is again the largest
        // level in use and matches the reduced width and height.
        if (data)
            data += size_t(dropped) * size_t(numLayers);
        mips -= dropped;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Remembers the size of the texels in data before the GL limit is applied. UploadTexels
    // compares the two sizes to know whether it must resample, and the opacity scan must cover the
    // source size.
    const int sourceWidth = width;
    const int sourceHeight = height;

    const glconfig_t& config = GLimp_Config();
    const int glMaximum = image.type == GL_TEXTURE_CUBE_MAP ? GLimp_Config2().maxCubeMapTextureSize
                                                             : config.maxTextureSize;
    // A side already at 1 stays there: a long thin image keeps both sides.
    while (glMaximum > 0 && (width > glMaximum || height > glMaximum)) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }

    const bool compressed = image.bits & IMAGE_COMPRESSED_MASK;
    // Compressed blocks are never read as texels, even where GL cannot take them.
    const bool compressedRefused = compressed && config.textureCompression == 0;
    if (compressedRefused) {
        Log::DefaultLogger().Warn("compressed image '%s' cannot be loaded", name);
        data = nullptr;
    }
    const CompressedRow& compressedRow = FindCompressedRow(image.bits);
    // A refused compressed image keeps this format. As its data is null by now, it takes the plain
    // path below and gets RGBA8 storage of the right size without contents.
    UploadFormat format = kRgba8;
    if (compressed && !compressedRefused) {
        const bool rgtc = GLimp_Config2().hasTextureCompressionRGTC;
        format.internalFormat = compressedRow.withoutRGTC && !rgtc ? compressedRow.withoutRGTC
                                                                   : compressedRow.internalFormat;
    } else if (!compressed) {
        format = ChooseFormat(name, image.bits, data ? data[0] : nullptr, sourceWidth, sourceHeight);
    }

    Log::DefaultLogger().Debug("Uploading image %s (%d×%d, %d layers, %0#x type, %0#x format)", name, width, height,
        numLayers, image.type, format.internalFormat);
    // The record keeps width and height as requested; the upload size is what GL was given after
    // all reductions.
    image.uploadWidth = static_cast<uint16_t>(width);
    image.uploadHeight = static_cast<uint16_t>(height);
    image.internalFormat = format.internalFormat;
    // The bit is only ever added here: one that is already set stays, even if the chosen format
    // has no alpha.
    if (HasAlpha(format.internalFormat))
        image.bits |= IMAGE_HAS_ALPHA;

    if (compressed && !compressedRefused)
        UploadCompressed(image, compressedRow, format.internalFormat, data, numLayers, mips, width, height);
    else
        UploadTexels(image, format, data, numLayers, width, height, sourceWidth, sourceHeight);
    GL_CHECK_ERRORS();
    SetFilters(name, image);
    GL_CHECK_ERRORS();
    SetWraps(name, image);
    GL_CHECK_ERRORS();
    GL_Unbind(&image);
}
