/*
 * Exports a GL texture to a KTX file. R_SaveKTX binds the image, asks GL for its real internal
 * format and looks up in a table how to read that back. A first pass over the levels computes
 * their sizes so the whole file can be allocated at once; a second lets GL write the texels
 * directly into it. Both passes must agree on sizes and order, or GL would write at the wrong
 * offsets.
 */
#include "engine/renderer/image/SaveKTX.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/TextureBind.h"

namespace {

// How one group of internal formats is read back and described. components 0: compressed,
// read back as stored.
struct ExportFormat {
    // The formats that share this row; FindExportFormat searches this list.
    std::initializer_list<GLenum> internalFormats;
    // Type passed to glGetTexImage and stored in the header; 0 for compressed rows.
    GLenum type;
    // Multiplied by components to give the bytes reserved per texel: GL_RGB16 has 2 * 3 = 6, while
    // GL_RGB565 packs its texel into one unit, 2 * 1 = 2.
    uint32_t typeSize;
    GLenum format;
    // Goes only into the header. It can differ from format: integer textures are read as
    // GL_RED_INTEGER but described as GL_RED.
    GLenum baseInternalFormat;
    uint32_t components;
};

// The three-channel 8-bit formats come back as four channels, the signed-normalised ones
// through the unsigned types.
const ExportFormat kExportFormats[] = {
    { { GL_R3_G3_B2 }, GL_UNSIGNED_BYTE_3_3_2, 1, GL_RGB, GL_RGB, 1 },
    { { GL_ALPHA4, GL_ALPHA8 }, GL_UNSIGNED_BYTE, 1, GL_ALPHA, GL_ALPHA, 1 },
    { { GL_ALPHA12, GL_ALPHA16 }, GL_UNSIGNED_SHORT, 2, GL_ALPHA, GL_ALPHA, 1 },
    { { GL_LUMINANCE4, GL_LUMINANCE8, GL_SLUMINANCE }, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE, GL_LUMINANCE, 1 },
    { { GL_LUMINANCE12, GL_LUMINANCE16 }, GL_UNSIGNED_SHORT, 2, GL_LUMINANCE, GL_LUMINANCE, 1 },
    { { GL_LUMINANCE4_ALPHA4, GL_LUMINANCE6_ALPHA2, GL_LUMINANCE8_ALPHA8, GL_SLUMINANCE8_ALPHA8 },
        GL_UNSIGNED_BYTE, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2 },
    { { GL_LUMINANCE12_ALPHA4, GL_LUMINANCE12_ALPHA12, GL_LUMINANCE16_ALPHA16 }, GL_UNSIGNED_SHORT, 2,
        GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2 },
    { { GL_INTENSITY4, GL_INTENSITY8 }, GL_UNSIGNED_BYTE, 1, GL_INTENSITY, GL_INTENSITY, 1 },
    { { GL_INTENSITY12, GL_INTENSITY16 }, GL_UNSIGNED_SHORT, 2, GL_INTENSITY, GL_INTENSITY, 1 },
    { { GL_RGB4, GL_RGB5, GL_RGB565 }, GL_UNSIGNED_SHORT_5_6_5, 2, GL_RGB, GL_RGB, 1 },
    { { GL_RGB8, GL_RGBA8, GL_SRGB8, GL_SRGB8_ALPHA8, GL_RGB8_SNORM, GL_RGBA8_SNORM }, GL_UNSIGNED_BYTE, 1, GL_RGBA,
        GL_RGBA, 4 },
    { { GL_RGB10, GL_RGB12, GL_RGB16, GL_RGB16_SNORM }, GL_UNSIGNED_SHORT, 2, GL_RGB, GL_RGB, 3 },
    { { GL_RGBA2, GL_RGBA4 }, GL_UNSIGNED_SHORT_4_4_4_4, 2, GL_RGBA, GL_RGBA, 4 },
    { { GL_RGB5_A1 }, GL_UNSIGNED_SHORT_5_5_5_1, 2, GL_RGBA, GL_RGBA, 1 },
    { { GL_RGB10_A2 }, GL_UNSIGNED_INT_10_10_10_2, 4, GL_RGBA, GL_RGBA, 1 },
    { { GL_RGBA12, GL_RGBA16, GL_RGBA16_SNORM }, GL_UNSIGNED_SHORT, 2, GL_RGBA, GL_RGBA, 4 },
    { { GL_DEPTH_COMPONENT16 }, GL_UNSIGNED_SHORT, 2, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1 },
    { { GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32 }, GL_UNSIGNED_INT, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1 },
    { { GL_R8, GL_R8_SNORM }, GL_UNSIGNED_BYTE, 1, GL_RED, GL_RED, 1 },
    { { GL_R16, GL_R16_SNORM }, GL_UNSIGNED_SHORT, 2, GL_RED, GL_RED, 1 },
    { { GL_RG8, GL_RG8_SNORM }, GL_UNSIGNED_BYTE, 1, GL_RG, GL_RG, 2 },
    { { GL_RG16, GL_RG16_SNORM }, GL_UNSIGNED_SHORT, 2, GL_RG, GL_RG, 2 },
    { { GL_R16F, GL_R32F }, GL_FLOAT, 4, GL_RED, GL_RED, 1 },
    { { GL_RG16F, GL_RG32F }, GL_FLOAT, 4, GL_RG, GL_RG, 2 },
    { { GL_R8I }, GL_BYTE, 1, GL_RED_INTEGER, GL_RED, 1 },
    { { GL_R8UI }, GL_UNSIGNED_BYTE, 1, GL_RED_INTEGER, GL_RED, 1 },
    { { GL_R16I }, GL_SHORT, 2, GL_RED_INTEGER, GL_RED, 1 },
    { { GL_R16UI }, GL_UNSIGNED_SHORT, 2, GL_RED_INTEGER, GL_RED, 1 },
    { { GL_R32I }, GL_INT, 4, GL_RED_INTEGER, GL_RED, 1 },
    { { GL_R32UI }, GL_UNSIGNED_INT, 4, GL_RED_INTEGER, GL_RED, 1 },
    { { GL_RG8I }, GL_BYTE, 1, GL_RG_INTEGER, GL_RG, 2 },
    { { GL_RG8UI }, GL_UNSIGNED_BYTE, 1, GL_RG_INTEGER, GL_RG, 2 },
    { { GL_RG16I }, GL_SHORT, 2, GL_RG_INTEGER, GL_RG, 2 },
    { { GL_RG16UI }, GL_UNSIGNED_SHORT, 2, GL_RG_INTEGER, GL_RG, 2 },
    { { GL_RG32I }, GL_INT, 4, GL_RG_INTEGER, GL_RG, 2 },
    { { GL_RG32UI }, GL_UNSIGNED_INT, 4, GL_RG_INTEGER, GL_RG, 2 },
    { { GL_COMPRESSED_RGB_S3TC_DXT1_EXT }, 0, 1, 0, GL_RGB, 0 },
    { { GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT }, 0, 1,
        0, GL_RGBA, 0 },
    { { GL_RGBA32F, GL_RGBA16F }, GL_FLOAT, 4, GL_RGBA, GL_RGBA, 4 },
    { { GL_RGB32F, GL_RGB16F, GL_R11F_G11F_B10F, GL_RGB9_E5 }, GL_FLOAT, 4, GL_RGB, GL_RGB, 3 },
    { { GL_DEPTH24_STENCIL8 }, GL_UNSIGNED_INT_24_8, 4, GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, 1 },
    { { GL_DEPTH_COMPONENT32F }, GL_FLOAT, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1 },
    { { GL_DEPTH32F_STENCIL8 }, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 4, GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, 1 },
    { { GL_STENCIL_INDEX8 }, GL_UNSIGNED_BYTE, 1, GL_STENCIL_INDEX, GL_STENCIL_INDEX, 1 },
    { { GL_RGBA32UI }, GL_UNSIGNED_INT, 4, GL_RGBA_INTEGER, GL_RGBA, 4 },
    { { GL_RGB32UI }, GL_UNSIGNED_INT, 4, GL_RGB_INTEGER, GL_RGB, 3 },
    { { GL_RGBA16UI }, GL_UNSIGNED_SHORT, 2, GL_RGBA_INTEGER, GL_RGBA, 4 },
    { { GL_RGB16UI }, GL_UNSIGNED_SHORT, 2, GL_RGB_INTEGER, GL_RGB, 3 },
    { { GL_RGBA8UI, GL_RGB8UI }, GL_UNSIGNED_BYTE, 1, GL_RGBA_INTEGER, GL_RGBA, 4 },
    { { GL_RGBA32I }, GL_INT, 4, GL_RGBA_INTEGER, GL_RGBA, 4 },
    { { GL_RGB32I }, GL_INT, 4, GL_RGB_INTEGER, GL_RGB, 3 },
    { { GL_RGBA16I }, GL_SHORT, 2, GL_RGBA_INTEGER, GL_RGBA, 4 },
    { { GL_RGB16I }, GL_SHORT, 2, GL_RGB_INTEGER, GL_RGB, 3 },
    { { GL_RGBA8I, GL_RGB8I }, GL_BYTE, 1, GL_RGBA_INTEGER, GL_RGBA, 4 },
    { { GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1 }, 0, 1, 0, GL_RED, 0 },
    { { GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2 }, 0, 1, 0, GL_RG, 0 },
    { { GL_RGB10_A2UI }, GL_UNSIGNED_INT_10_10_10_2, 4, GL_RGBA_INTEGER, GL_RGBA, 1 },
};

// Returns the first row that lists the format, or null when none does. The pointer refers to the
// constant table, so the caller doesn't own it.
const ExportFormat* FindExportFormat(GLenum internalFormat)
{
    for (const ExportFormat& row : kExportFormats) {
        if (std::find(row.internalFormats.begin(), row.internalFormats.end(), internalFormat)
            != row.internalFormats.end())
            return &row;
    }
    return nullptr;
}

constexpr uint8_t kIdentifier[12] = { 0xab, 0x4b, 0x54, 0x58, 0x20, 0x31, 0x31, 0xbb, 0x0d, 0x0a, 0x1a, 0x0a };
// 12 identifier bytes plus 13 words of 4 bytes; level data starts right after.
constexpr size_t kHeaderSize = 64;

// The remaining minification filters, GL_NEAREST and GL_LINEAR, sample the base level alone.
bool IsMipmapFilter(GLint filter)
{
    return filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST
        || filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
}

// Rounds up to a multiple of four: 36 stays 36 and 37 becomes 40. The result must fit in 32 bits,
// the width of a KTX size field.
uint32_t PadTo4(uint64_t size)
{
    return static_cast<uint32_t>((size + 3) & ~uint64_t(3));
}

// Writes the low byte first whatever the host's byte order. The caller must have sized the file to
// hold offset + 4 bytes.
void PutWord(std::vector<uint8_t>& file, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Flattens the name into a single file name, so "models/a b/c" gives "texexp/modelszazbzc.ktx".
std::string ExportPath(const char* name)
{
    std::string path = Str::Format("texexp/%s.ktx", name);
    if (path.size() > 1023)
        path.resize(1023);
    // Starts behind the prefix, whose own slash has to survive.
    for (size_t i = std::strlen("texexp/"); i < path.size(); ++i) {
        // isalnum is undefined for negative values, which a plain char above 127 can be.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (!std::isalnum(c) && c != '-' && c != '.')
            path[i] = 'z';
    }
    return path;
}

// Asks about the texture bound on the active unit, so the image must be bound first. The value
// starts at 0 because GL writes nothing when the query fails.
GLint LevelParameter(GLenum target, GLint level, GLenum name)
{
    GLint value = 0;
    glGetTexLevelParameteriv(target, level, name, &value);
    return value;
}

} // namespace

void R_SaveKTX(image_t* image)
{
    const std::string path = ExportPath(image->name);
    const bool cube = image->type == GL_TEXTURE_CUBE_MAP;
    // Level queries need a single face of a cube map, not the cube map target; the first face
    // stands for all six.
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : image->type;
    const uint32_t faces = cube ? 6 : 1;
    // Through the unit cache: a bind behind it would leave the cache naming another texture,
    // and the next bind of that one would be skipped.
    GL_Bind(image);

    // GL may have picked another format than the one requested at upload, so the answer comes from
    // GL itself.
    const auto internalFormat = static_cast<GLenum>(LevelParameter(target, 0, GL_TEXTURE_INTERNAL_FORMAT));
    const ExportFormat* format = FindExportFormat(internalFormat);
    if (!format) {
        Log::DefaultLogger().Warn("KTX image '%s' format '%x' is not supported", path, internalFormat);
        return;
    }
    const bool compressed = format->components == 0;

    const auto width = static_cast<uint32_t>(LevelParameter(target, 0, GL_TEXTURE_WIDTH));
    // KTX marks a missing dimension with 0: height for 1D textures, depth for anything but 3D.
    // Cube faces are square, so their height is the width.
    uint32_t height = 0;
    if (cube)
        height = width;
    else if (image->type != GL_TEXTURE_1D)
        height = static_cast<uint32_t>(LevelParameter(target, 0, GL_TEXTURE_HEIGHT));
    const uint32_t depth
        = image->type == GL_TEXTURE_3D ? static_cast<uint32_t>(LevelParameter(target, 0, GL_TEXTURE_DEPTH)) : 0;

    GLint minFilter = 0;
    glGetTexParameteriv(image->type, GL_TEXTURE_MIN_FILTER, &minFilter);
    // Without a mipmap filter just the base level is written, even if the texture has more.
    uint32_t levels = 1;
    if (IsMipmapFilter(minFilter)) {
        // Halves the sides until all are 1, so 256 × 256 gives 9 levels. A height or depth of 0
        // turns into 1 and doesn't lengthen the count.
        for (uint32_t w = width, h = height, d = depth; w > 1 || h > 1 || d > 1; ++levels) {
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
            d = std::max(d / 2, 1u);
        }
    }

    std::vector<uint32_t> sizes(levels);
    uint64_t total = kHeaderSize;
    // Missing dimensions count as 1 here, otherwise the product below would be 0.
    for (uint32_t level = 0, w = width, h = std::max(height, 1u), d = std::max(depth, 1u); level < levels; ++level) {
        // GL knows the size of compressed levels. For the others each row is padded to four bytes,
        // matching GL's default pack alignment: 3 texels of GL_RGB16 take 18 bytes and are stored
        // as 20.
        uint64_t size = compressed
            ? static_cast<uint64_t>(LevelParameter(target, GLint(level), GL_TEXTURE_COMPRESSED_IMAGE_SIZE))
            : uint64_t(PadTo4(uint64_t(format->typeSize) * format->components * w)) * h * d;
        sizes[level] = PadTo4(size);
        // Each level has one 4-byte size word, then its faces; the word holds the size of a single
        // face.
        total += 4 + uint64_t(sizes[level]) * faces;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        d = std::max(d / 2, 1u);
    }

    // Zero-filled, so padding bytes that GL doesn't write are 0 in the file.
    std::vector<uint8_t> file(total);
    std::memcpy(file.data(), kIdentifier, sizeof(kIdentifier));
    // The first word lets a reader detect the byte order. The last is the length of the key/value
    // data; being 0, it puts the first level at offset 64.
    const uint32_t header[] = { 0x04030201, format->type, format->typeSize, format->format, internalFormat,
        format->baseInternalFormat, width, height, depth, 0, faces, levels, 0 };
    for (size_t i = 0; i < std::size(header); ++i)
        PutWord(file, 12 + 4 * i, header[i]);

    size_t offset = kHeaderSize;
    for (uint32_t level = 0; level < levels; ++level) {
        PutWord(file, offset, sizes[level]);
        offset += 4;
        for (uint32_t face = 0; face < faces; ++face) {
            // The six cube face targets have consecutive values, in the order KTX stores them.
            const GLenum faceTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : image->type;
            if (compressed)
                glGetCompressedTexImage(faceTarget, GLint(level), file.data() + offset);
            else
                glGetTexImage(faceTarget, GLint(level), format->format, format->type, file.data() + offset);
            // Steps by the padded size used in the first pass, so offset ends at total.
            offset += sizes[level];
        }
    }
    FS_WriteFile(path, file.data(), static_cast<int>(file.size()));
}
