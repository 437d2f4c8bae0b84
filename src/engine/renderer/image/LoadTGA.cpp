#include "engine/renderer/image/ImageReaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"
#include "engine/renderer/image/detail/LittleEndian.h"

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTypeTrueColor = 2;
constexpr uint8_t kTypeGray = 3;
constexpr uint8_t kTypeRunLength = 10;
constexpr uint8_t kAttributeTopDown = 0x20;

// One file pixel (blue, green, red[, alpha] or grey) as RGBA.
template <int PixelSize>
void StorePixel(const uint8_t* in, uint8_t alphaByte, uint8_t* out)
{
    if constexpr (PixelSize == 8) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = alphaByte;
    } else {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = PixelSize == 32 ? in[3] : alphaByte;
    }
}

// Uncompressed files hold their rows bottom-up.
template <int PixelSize>
void DecodeRows(const uint8_t* in, int columns, int rows, uint8_t alphaByte, uint8_t* pixels)
{
    for (int row = rows - 1; row >= 0; --row) {
        uint8_t* out = pixels + static_cast<size_t>(row) * static_cast<size_t>(columns) * 4;
        if constexpr (PixelSize == 32) {
            // Blue and red trade places within each little-endian word, four texels at a time:
            // a form the compiler turns into vector code.
            int column = 0;
            for (; column + 4 <= columns; column += 4, in += 16, out += 16) {
                uint32_t texels[4];
                std::memcpy(texels, in, 16);
                for (uint32_t& texel : texels)
                    texel = (texel & 0xff00ff00u) | (texel >> 16 & 0xffu) | (texel & 0xffu) << 16;
                std::memcpy(out, texels, 16);
            }
            for (; column < columns; ++column, in += 4, out += 4)
                StorePixel<PixelSize>(in, alphaByte, out);
        } else {
            for (int column = 0; column < columns; ++column, in += PixelSize / 8, out += 4)
                StorePixel<PixelSize>(in, alphaByte, out);
        }
    }
}

// Run-length packets fill the rows bottom-up too, and a packet may run past the end of a row:
// it goes on at the start of the row above. False when the data ends first.
template <int PixelSize>
bool DecodePackets(const uint8_t* in, const uint8_t* end, int columns, int rows, uint8_t alphaByte, uint8_t* pixels)
{
    constexpr size_t kBytes = PixelSize / 8;
    int row = rows - 1;
    int column = 0;
    uint8_t* out = pixels + static_cast<size_t>(row) * static_cast<size_t>(columns) * 4;
    while (row >= 0) {
        if (in == end)
            return false;
        uint8_t packetHeader = *in++;
        int count = (packetHeader & 0x7f) + 1;
        bool repeated = packetHeader & 0x80;
        size_t packetBytes = repeated ? kBytes : static_cast<size_t>(count) * kBytes;
        if (static_cast<size_t>(end - in) < packetBytes)
            return false;
        for (int i = 0; i < count && row >= 0; ++i) {
            StorePixel<PixelSize>(repeated ? in : in + static_cast<size_t>(i) * kBytes, alphaByte, out);
            out += 4;
            if (++column == columns) {
                column = 0;
                if (--row >= 0)
                    out = pixels + static_cast<size_t>(row) * static_cast<size_t>(columns) * 4;
            }
        }
        in += packetBytes;
    }
    return true;
}

[[noreturn]] void DropInvalidSize(const char* name, uint8_t* pixels)
{
    std::free(pixels);
    Sys::Drop("TGA image '%s' has an invalid image size", name);
}

} // namespace

void DecodeTGA(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t*, int32_t*, imageParameters_t*, uint8_t alphaByte)
{
    pic[0] = nullptr;
    if (data.size() < kHeaderSize)
        DropInvalidSize(name, nullptr);

    const uint8_t* header = data.data();
    uint8_t idLength = header[0];
    uint8_t colorMapType = header[1];
    uint8_t imageType = header[2];
    int columns = ReadLittle16(header + 12);
    int rows = ReadLittle16(header + 14);
    int pixelSize = header[16];
    uint8_t attributes = header[17];

    if (imageType != kTypeTrueColor && imageType != kTypeGray && imageType != kTypeRunLength)
        Sys::Drop("TGA image '%s' has unsupported image type (%d). Only type 2 (uncompressed RGB), 3 (gray), "
                  "and 10 (compressed RGB) TGA images supported",
            name, imageType);
    if (colorMapType != 0)
        Sys::Drop("TGA image '%s' has color map and not supported", name);
    if (imageType != kTypeGray && pixelSize != 32 && pixelSize != 24)
        Sys::Drop("TGA image '%s' has unsupported pixel size (%d). Only 32 or 24 bit images supported (except "
                  "gray ones)",
            name, pixelSize);
    size_t texels = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    if (texels == 0 || texels * 4 > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        DropInvalidSize(name, nullptr);
    if (pixelSize != 8 && pixelSize != 24 && pixelSize != 32)
        Sys::Drop("TGA image '%s' has illegal pixel_size (%d)", name, pixelSize);

    size_t position = kHeaderSize + idLength;
    if (position > data.size())
        DropInvalidSize(name, nullptr);
    size_t left = data.size() - position;
    size_t bytesPerPixel = static_cast<size_t>(pixelSize) / 8;
    // Refuse before allocating what the file cannot fill: every pixel of an uncompressed file
    // is stored, and one packet of a run-length file covers at most 128 pixels.
    size_t leastFileBytes
        = imageType == kTypeRunLength ? (texels + 127) / 128 * (1 + bytesPerPixel) : texels * bytesPerPixel;
    if (left < leastFileBytes)
        DropInvalidSize(name, nullptr);

    *width = columns;
    *height = rows;
    auto* pixels = static_cast<uint8_t*>(Z_Malloc(texels * 4));
    const uint8_t* in = data.data() + position;
    const uint8_t* end = data.data() + data.size();

    if (imageType != kTypeRunLength) {
        switch (pixelSize) {
        case 8:
            DecodeRows<8>(in, columns, rows, alphaByte, pixels);
            break;
        case 24:
            DecodeRows<24>(in, columns, rows, alphaByte, pixels);
            break;
        default:
            DecodeRows<32>(in, columns, rows, alphaByte, pixels);
            break;
        }
    } else {
        bool complete = pixelSize == 24 ? DecodePackets<24>(in, end, columns, rows, alphaByte, pixels)
                                        : DecodePackets<32>(in, end, columns, rows, alphaByte, pixels);
        if (!complete)
            DropInvalidSize(name, pixels);
    }

    if (attributes & kAttributeTopDown) {
        size_t rowBytes = static_cast<size_t>(columns) * 4;
        std::vector<uint8_t> swap(rowBytes);
        for (int row = 0; row < rows / 2; ++row) {
            uint8_t* top = pixels + static_cast<size_t>(row) * rowBytes;
            uint8_t* bottom = pixels + static_cast<size_t>(rows - 1 - row) * rowBytes;
            std::memcpy(swap.data(), top, rowBytes);
            std::memcpy(top, bottom, rowBytes);
            std::memcpy(bottom, swap.data(), rowBytes);
        }
    }
    pic[0] = pixels;
}

void LoadTGA(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodeTGA, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
