/*
 * Reads a DDS file into one block, either as 32-bit texels reordered to red, green, blue, alpha or
 * as compressed levels copied unchanged. DecodeDDS checks the id and header, then level count and
 * size, then the rules for cube maps, volumes and compressed images, and splits into the two texel
 * paths last. Each refusal logs a warning and leaves pic[0] null, which is how a caller learns of
 * it. LoadDDS runs the same decoder on a file through DecodeImageFile.
 */
#include "engine/renderer/image/ImageReaders.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/formats/ByteOrder.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

namespace {

// The four bytes of the id and the 124 of the header; texel data starts right after them.
constexpr size_t kDataOffset = 128;
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
// Bounds both the caller's pointer array and the local table of level sizes.
constexpr uint32_t kMaxLevels = kMaxReaderLevels;
constexpr uint32_t kMaxLayers = 256;
// The image record keeps 16-bit sizes.
constexpr uint32_t kMaxSide = 65535;

// The array type admits only literals of four characters plus the terminator. "DXT1" becomes
// 0x31545844, the value the header field gives when read in the same byte order.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return ByteOrder::ReadLittle32(code);
}

struct CompressedFormat {
    uint32_t fourCC;
    uint32_t blockBytes;
    int32_t bit;
};

// Some formats are known by two codes: ATI1 and BC4U lead to the same bit, as do ATI2 and BC5U.
constexpr CompressedFormat kCompressedFormats[] = {
    {FourCC("DXT1"), 8, IMAGE_DXT1},
    {FourCC("DXT3"), 16, IMAGE_DXT3},
    {FourCC("DXT5"), 16, IMAGE_DXT5},
    {FourCC("ATI1"), 8, IMAGE_RGTC1},
    {FourCC("BC4U"), 8, IMAGE_RGTC1},
    {FourCC("ATI2"), 16, IMAGE_RGTC2},
    {FourCC("BC5U"), 16, IMAGE_RGTC2},
};

// Where each channel of a 32-bit texel lies, as the channel masks say.
struct ChannelOrder {
    uint32_t red, green, blue;
};

constexpr ChannelOrder kChannelOrders[] = {
    {0x00ff0000, 0x0000ff00, 0x000000ff}, // stored blue, green, red, alpha
    {0x000000ff, 0x0000ff00, 0x00ff0000}, // stored red, green, blue, alpha
};

constexpr bool IsPowerOfTwo(uint32_t value)
{
    // Without the test for 0, 0 would pass, since 0 & (0 - 1) is 0. A volume of depth 0 is refused
    // through this.
    return value != 0 && (value & (value - 1)) == 0;
}

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

} // namespace

// Width, height and level count are written only on success, so after a refusal they keep what the
// caller had in them. The alpha byte is used only for uncompressed files without an alpha mask.
void DecodeDDS(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t* numLayers, int32_t* numMips, imageParameters_t* parameters, uint8_t alphaByte)
{
    pic[0] = nullptr;
    *numLayers = 0;
    const uint8_t* file = data.data();
    // The length is tested first, so that memcmp never reads past a file shorter than the id.
    if (data.size() < 4 || std::memcmp(file, "DDS ", 4) != 0) {
        Logger().Warn("DDS image '%s' has invalid DDS id", name);
        return;
    }
    // Once 128 bytes are known to exist, all header reads below, at fixed offsets up to 112, stay
    // inside the data.
    if (data.size() < kDataOffset || ByteOrder::ReadLittle32(file + 4) != kHeaderSize
        || ByteOrder::ReadLittle32(file + 76) != kPixelFormatSize) {
        Logger().Warn("DDS image '%s' has invalid DDS header", name);
        return;
    }

    // Offsets count from the start of the file and so include the four bytes of the id.
    uint32_t headerFlags = ByteOrder::ReadLittle32(file + 8);
    uint32_t rows = ByteOrder::ReadLittle32(file + 12);
    uint32_t columns = ByteOrder::ReadLittle32(file + 16);
    uint32_t depth = ByteOrder::ReadLittle32(file + 24);
    uint32_t mipCount = ByteOrder::ReadLittle32(file + 28);
    uint32_t pixelFlags = ByteOrder::ReadLittle32(file + 80);
    uint32_t fourCC = ByteOrder::ReadLittle32(file + 84);
    uint32_t bitCount = ByteOrder::ReadLittle32(file + 88);
    uint32_t caps2 = ByteOrder::ReadLittle32(file + 112);

    // The count matters only if its flag is set; a count of 0 or 1 also means a single level.
    uint32_t levels = (headerFlags & kFlagMipCount) && mipCount >= 2 ? mipCount : 1;
    if (levels > kMaxLevels) {
        Logger().Warn("DDS image '%s' has too many mip levels (%d > %d)", name, levels, kMaxLevels);
        return;
    }
    // Zero sides are refused here, so the size computations below always deal with at least one
    // texel.
    if (columns == 0 || rows == 0 || columns > kMaxSide || rows > kMaxSide) {
        Logger().Warn("DDS image '%s' has an invalid image size: width (%d), height (%d)", name, columns, rows);
        return;
    }

    bool compressed = pixelFlags & kPixelFourCC;
    int32_t layers = 0;
    // The cube map bit is tested first and wins over the volume bit. A volume bit without the
    // depth flag counts for nothing: the file is handled as a plain image with 0 layers.
    if (caps2 & kCaps2CubeMap) {
        if (rows != columns) {
            Logger().Warn("DDS image '%s' is cube map and height (%d) != width (%d)", name, rows, columns);
            return;
        }
        layers = 6;
        if (!IsPowerOfTwo(columns)) {
            Logger().Warn("DDS image '%s' is cube map and width (%d) is not power of two", name, columns);
            return;
        }
        if (compressed) {
            Logger().Warn("DDS image '%s' is unsupported compressed volume texture", name);
            return;
        }
    } else if ((caps2 & kCaps2Volume) && (headerFlags & kFlagDepth)) {
        if (depth > kMaxLayers) {
            Logger().Warn("DDS image '%s' is volume and has too many layers (%d > %d)", name, depth, kMaxLayers);
            return;
        }
        layers = static_cast<int32_t>(depth);
        if (!IsPowerOfTwo(columns) || !IsPowerOfTwo(rows) || !IsPowerOfTwo(depth)) {
            Logger().Warn("DDS image '%s' is volume and it's values are not power of two: width (%d), height (%d), "
                          "layers (%d)",
                name, columns, rows, depth);
            return;
        }
        if (compressed && depth != 0) {
            Logger().Warn("DDS image '%s' is unsupported compressed volume texture", name);
            return;
        }
    } else if (compressed && (!IsPowerOfTwo(columns) || !IsPowerOfTwo(rows))) {
        // Only compressed plain images need sides that are powers of two; an uncompressed one may
        // have any size up to the limit.
        Logger().Warn("DDS image '%s' is 2D compressed texture and it's values are not power of two: width (%d), "
                      "height (%d)",
            name, columns, rows);
        return;
    }

    // Cannot wrap around, because a file shorter than kDataOffset has been refused above.
    size_t available = data.size() - kDataOffset;
    const uint8_t* texels = file + kDataOffset;
    // This path reports one level, whatever mip count the header gave.
    if (!compressed) {
        if (!(pixelFlags & kPixelRGB)) {
            Logger().Warn("DDS image '%s' is not compressed and has unsupported image type", name);
            return;
        }
        if (bitCount != 32) {
            Logger().Warn("DDS image '%s' is not compressed, but RGB bit depth (%d) is unsupported", name, bitCount);
            return;
        }
        // The masks decide the byte order; an alpha mask of 0 means the file has no alpha.
        uint32_t masks[4]
            = {ByteOrder::ReadLittle32(file + 92), ByteOrder::ReadLittle32(file + 96), ByteOrder::ReadLittle32(file + 100), ByteOrder::ReadLittle32(file + 104)};
        const ChannelOrder* order = nullptr;
        for (const ChannelOrder& candidate : kChannelOrders) {
            if (masks[0] == candidate.red && masks[1] == candidate.green && masks[2] == candidate.blue)
                order = &candidate;
        }
        // Red, green and blue must match one known order exactly, and alpha must be the top byte
        // or absent.
        if (!order || (masks[3] != 0xff000000 && masks[3] != 0)) {
            Logger().Warn("DDS image '%s' is not compressed and has unsupported image type", name);
            return;
        }
        size_t count = static_cast<size_t>(columns) * rows;
        // Tested before the allocation, so a short file costs nothing and the loop stays within
        // the data.
        if (available < count * 4) {
            Logger().Warn("DDS image '%s' has too little texture data", name);
            return;
        }
        // Green is in the same place in both orders, so only red and blue trade shifts. With red
        // at 0x00ff0000, texel 0x80112233 gives red 0x11, green 0x22, blue 0x33 and alpha 0x80; in
        // the other order red is 0x33 and blue 0x11.
        int redShift = order->red == 0xff ? 0 : 16;
        int blueShift = 16 - redShift;
        bool hasAlpha = masks[3] != 0;
        // The memory starts out uninitialised; the loop writes all four bytes of every texel.
        auto* pixels = static_cast<uint8_t*>(Z_AllocUninit(count * 4));
        for (size_t i = 0; i < count; ++i) {
            uint32_t texel = ByteOrder::ReadLittle32(texels + i * 4);
            uint8_t* out = pixels + i * 4;
            out[0] = static_cast<uint8_t>(texel >> redShift);
            out[1] = static_cast<uint8_t>(texel >> 8);
            out[2] = static_cast<uint8_t>(texel >> blueShift);
            out[3] = hasAlpha ? static_cast<uint8_t>(texel >> 24) : alphaByte;
        }
        *width = static_cast<int32_t>(columns);
        *height = static_cast<int32_t>(rows);
        *numLayers = layers;
        *numMips = 1;
        pic[0] = pixels;
        return;
    }

    // Cube maps and volumes with compressed texels have been refused above, so layers is 0 from
    // here on.
    const CompressedFormat* format = nullptr;
    for (const CompressedFormat& candidate : kCompressedFormats) {
        if (candidate.fourCC == fourCC)
            format = &candidate;
    }
    if (!format) {
        Logger().Warn("DDS image '%s' is compressed, but FOURCC 0x%08x is unsupported", name, fourCC);
        return;
    }

    size_t levelSizes[kMaxLevels];
    size_t total = 0;
    // Sides are halved down to 1 and rounded up to whole blocks. For 64 × 16 in DXT1 the levels
    // take 512, 128, 32, 16 and 8 bytes, 696 for five levels.
    for (uint32_t level = 0, w = columns, h = rows; level < levels; ++level) {
        levelSizes[level] = static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * format->blockBytes;
        total += levelSizes[level];
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Only too little data is refused; bytes after the last level are ignored.
    if (available < total) {
        Logger().Warn("DDS image '%s' has too little texture data", name);
        return;
    }

    auto* pixels = static_cast<uint8_t*>(Z_AllocUninit(total));
    // The file's order, largest level first without gaps, is also the order in memory, so one copy
    // is enough.
    std::memcpy(pixels, texels, total);
    size_t offset = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        // The pointers of later levels point into the block that pic[0] owns and must not be freed
        // themselves.
        pic[level] = pixels + offset;
        offset += levelSizes[level];
    }
    // Joined with OR to keep the bits the caller has already set.
    parameters->bits |= format->bit;
    *width = static_cast<int32_t>(columns);
    *height = static_cast<int32_t>(rows);
    *numLayers = layers;
    *numMips = static_cast<int32_t>(levels);
}

void LoadDDS(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodeDDS, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
