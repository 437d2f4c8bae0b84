/*
 * Reads KTX textures in either byte order: 2D images or cube maps, as RGBA bytes or in five
 * block-compressed formats. LoadKTX hands DecodeKTX to DecodeImageFile, and DecodeKTX does the
 * parsing in two passes. The first checks the header and walks the levels, comparing each stated
 * size with the format's minimum and with the bytes left. The second copies the faces into one
 * block and points pic into it. Nothing is allocated until all checks have passed, so a refusal
 * only warns and returns.
 */
#include "engine/renderer/image/ImageReaders.h"

#include <cstring>

#include "engine/core/formats/ByteOrder.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

namespace {

// 12 bytes of identifier, 4 of endianness and twelve 4-byte fields.
constexpr size_t kHeaderSize = 64;
constexpr uint8_t kIdentifier[12] = {0xab, 0x4b, 0x54, 0x58, 0x20, 0x31, 0x31, 0xbb, 0x0d, 0x0a, 0x1a, 0x0a};
// What a little-endian read of the endianness field gives. The file bytes 01 02 03 04 read as
// 0x04030201 and need no swap; 04 03 02 01 read as 0x01020304, and then each header field and
// level size must be swapped.
constexpr uint32_t kSameEndian = 0x04030201;
constexpr uint32_t kSwappedEndian = 0x01020304;
// Bounds faceBytes and the pointers written: a cube map of 16 levels fills 96 entries of pic,
// which the caller must provide.
constexpr uint32_t kMaxLevels = kMaxReaderLevels;

constexpr uint32_t GL_RGBA8 = 0x8058;
constexpr uint32_t GL_COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83f0;
constexpr uint32_t GL_COMPRESSED_RGBA_S3TC_DXT3_EXT = 0x83f2;
constexpr uint32_t GL_COMPRESSED_RGBA_S3TC_DXT5_EXT = 0x83f3;
constexpr uint32_t GL_COMPRESSED_RED_RGTC1 = 0x8dbb;
constexpr uint32_t GL_COMPRESSED_RG_RGTC2 = 0x8dbd;

// Ties a format value in the file to its block size, used for the size check, and to the flag that
// is added to the caller's parameters.
struct InternalFormat {
    uint32_t glInternalFormat;
    uint32_t blockBytes; // 0: uncompressed RGBA, 4 bytes a texel
    int32_t bit;
};

constexpr InternalFormat kInternalFormats[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, IMAGE_DXT1},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16, IMAGE_DXT3},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, IMAGE_DXT5},
    {GL_COMPRESSED_RED_RGTC1, 8, IMAGE_RGTC1},
    {GL_COMPRESSED_RG_RGTC2, 16, IMAGE_RGTC2},
    {GL_RGBA8, 0, 0},
};

// The header fields after the endianness, in file order.
struct Header {
    uint32_t glType, glTypeSize, glFormat, glInternalFormat, glBaseInternalFormat;
    uint32_t pixelWidth, pixelHeight, pixelDepth;
    uint32_t numberOfArrayElements, numberOfFaces, numberOfMipmapLevels, bytesOfKeyValueData;
};

// Every 32-bit value after the endianness field goes through here, the level sizes included.
uint32_t ReadField(const uint8_t* bytes, bool swapped)
{
    uint32_t value = ByteOrder::ReadLittle32(bytes);
    return swapped ? __builtin_bswap32(value) : value;
}

// What one face of a level must hold at least.
uint64_t LeastFaceBytes(const InternalFormat& format, uint32_t width, uint32_t height)
{
    // Widened before multiplying, so that the product isn't cut to 32 bits.
    if (format.blockBytes == 0)
        return uint64_t {width} * height * 4;
    // Sizes round up to whole 4 × 4 blocks: 8 × 4 in DXT5 is 2 × 1 blocks, 32 bytes, and 1 × 1
    // still takes 16.
    return uint64_t {(width + 3) / 4} * ((height + 3) / 4) * format.blockBytes;
}

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

} // namespace

// On success pic[0] is the start of a single Z_Malloc block and the other pointers lie inside it,
// so only pic[0] can be freed. On refusal pic[0] is null, and width, height, numMips and
// parameters keep their values. The order of the header checks decides which message a file with
// several faults gets, and the tests rely on it.
void DecodeKTX(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t)
{
    pic[0] = nullptr;
    *numLayers = 0;
    const uint8_t* file = data.data();
    // The size comes first: it keeps the comparison and the header reads below, up to byte 63,
    // inside the data.
    if (data.size() < kHeaderSize || std::memcmp(file, kIdentifier, sizeof kIdentifier) != 0) {
        Logger().Warn("KTX image '%s' has an invalid format", name);
        return;
    }
    uint32_t endianness = ByteOrder::ReadLittle32(file + 12);
    if (endianness != kSameEndian && endianness != kSwappedEndian) {
        Logger().Warn("KTX image '%s' has unknown endianness value '%d'", name, static_cast<int32_t>(endianness));
        return;
    }
    bool swapped = endianness == kSwappedEndian;
    uint32_t fields[12];
    for (size_t i = 0; i < 12; ++i)
        fields[i] = ReadField(file + 16 + 4 * i, swapped);
    Header header;
    // The copy relies on Header listing its members in file order. This catches a member added or
    // removed, but not two exchanged.
    static_assert(sizeof header == sizeof fields);
    std::memcpy(&header, fields, sizeof header);

    // Texels are copied as they are even when the header is swapped, which is right only for data
    // made of single bytes.
    if (header.glTypeSize != 1) {
        Logger().Warn("KTX image '%s' isn't supported. Header glTypeSize '%d' should be 1", name, header.glTypeSize);
        return;
    }
    if (header.numberOfArrayElements != 0) {
        Logger().Warn("KTX image '%s' isn't supported. Header numberOfArrayElements '%d' should be 0", name,
            header.numberOfArrayElements);
        return;
    }
    if (header.numberOfFaces != 1 && header.numberOfFaces != 6) {
        Logger().Warn(
            "KTX image '%s' isn't supported. Header numberOfFaces '%d' should be 1 or 6", name, header.numberOfFaces);
        return;
    }
    // Must precede the level loop, which writes faceBytes by level.
    if (header.numberOfMipmapLevels > kMaxLevels) {
        Logger().Warn("KTX image '%s' isn't supported. Header numberOfMipmapLevels is too large ('%d' > '%d')", name,
            header.numberOfMipmapLevels, kMaxLevels);
        return;
    }
    if (header.pixelWidth == 0 || header.pixelHeight == 0) {
        Logger().Warn("KTX image '%s' isn't supported. Header pixelWidth '%d' and pixelHeight '%d' should be nonzero",
            name, header.pixelWidth, header.pixelHeight);
        return;
    }
    if (header.pixelDepth != 0) {
        Logger().Warn("KTX image '%s' isn't supported. Header pixelDepth '%d' should be 0", name, header.pixelDepth);
        return;
    }
    const InternalFormat* format = nullptr;
    for (const InternalFormat& candidate : kInternalFormats) {
        if (candidate.glInternalFormat == header.glInternalFormat)
            format = &candidate;
    }
    if (!format) {
        Logger().Warn("KTX image '%s' has unsupported glInternalFormat value '%d'", name, header.glInternalFormat);
        return;
    }

    // A level count of 0 asks for the levels to be generated from the one that is stored.
    uint32_t levels = header.numberOfMipmapLevels == 0 ? 1 : header.numberOfMipmapLevels;
    uint32_t faces = header.numberOfFaces;
    // Added in 64 bits, so a huge key/value length can't wrap round to a small offset. The block
    // itself is skipped unread.
    uint64_t start = kHeaderSize + uint64_t {header.bytesOfKeyValueData};
    if (start > data.size()) {
        Logger().Warn("KTX image '%s' has bad bytesOfKeyValueData or texture data", name);
        return;
    }

    uint64_t faceBytes[kMaxLevels];
    uint64_t total = 0;
    uint64_t position = start;
    for (uint32_t level = 0; level < levels; ++level) {
        // The subtraction can't wrap: position starts no greater than the data size, and each step
        // below is checked before it is taken.
        if (data.size() - position < 4) {
            Logger().Warn("KTX image '%s' has bad header or texture data", name);
            return;
        }
        // The stored size counts one face, without padding.
        uint64_t imageSize = ReadField(file + position, swapped);
        // Rounds up to a multiple of 4: 5 becomes 8, and 16 stays 16.
        uint64_t padded = (imageSize + 3) & ~uint64_t {3};
        // Each side halves per level but never falls below 1: 8 × 4 goes to 4 × 2, 2 × 1 and 1 ×
        // 1.
        uint32_t levelWidth = header.pixelWidth >> level ? header.pixelWidth >> level : 1;
        uint32_t levelHeight = header.pixelHeight >> level ? header.pixelHeight >> level : 1;
        position += 4;
        // A size above the minimum is accepted and copied whole; one below it would leave the
        // image short of texels.
        if (imageSize < LeastFaceBytes(*format, levelWidth, levelHeight) || padded * faces > data.size() - position) {
            Logger().Warn("KTX image '%s' has bad header or texture data", name);
            return;
        }
        faceBytes[level] = padded;
        total += padded * faces;
        position += padded * faces;
    }

    auto* pixels = static_cast<uint8_t*>(Z_Malloc(total));
    size_t out = 0;
    position = start;
    for (uint32_t level = 0; level < levels; ++level) {
        // Skips the level's size field, which the first pass has already read.
        position += 4;
        for (uint32_t face = 0; face < faces; ++face) {
            // All faces of a level come before the next level: in a cube map, level 1 of face 2 is
            // pic[8].
            pic[level * faces + face] = pixels + out;
            std::memcpy(pixels + out, file + position, faceBytes[level]);
            out += faceBytes[level];
            position += faceBytes[level];
        }
    }
    // Added to the flags that the caller has set.
    parameters->bits |= format->bit;
    *width = static_cast<int32_t>(header.pixelWidth);
    *height = static_cast<int32_t>(header.pixelHeight);
    *numMips = static_cast<int32_t>(levels);
    *numLayers = faces == 6 ? 6 : 0;
}

// The alpha byte is passed on, but DecodeKTX ignores it.
void LoadKTX(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodeKTX, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
