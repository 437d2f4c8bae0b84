#include "engine/renderer/image/ImageReaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <immintrin.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/formats/ByteOrder.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTypeTrueColor = 2;
constexpr uint8_t kTypeGray = 3;
constexpr uint8_t kTypeRunLength = 10;
constexpr uint8_t kAttributeTopDown = 0x20;

// One file pixel (blue, green, red[, alpha] or grey) as an RGBA texel in memory order.
template <int PixelSize>
uint32_t Texel(const uint8_t* in, uint8_t alphaByte)
{
    if constexpr (PixelSize == 8)
        return in[0] * 0x010101u | uint32_t{alphaByte} << 24;
    else
        return uint32_t{in[2]} | uint32_t{in[1]} << 8 | uint32_t{in[0]} << 16
            | uint32_t{PixelSize == 32 ? in[3] : alphaByte} << 24;
}

void StoreTexel(uint32_t texel, uint8_t* out)
{
    std::memcpy(out, &texel, 4);
}

// Four pixels a step through one byte shuffle: 12 or 16 file bytes to 16 texel bytes, with
// the blue and red bytes traded and, for 24-bit pixels, the alpha byte added. Loads 16 bytes,
// so it stops where fewer than 16 remain before the data's end. Returns the pixels done.
template <int PixelSize>
__attribute__((target("ssse3"))) int ConvertRunShuffled(
    const uint8_t* in, const uint8_t* end, int count, uint8_t alphaByte, uint8_t* out)
{
    constexpr int kBytes = PixelSize / 8;
    const __m128i order = PixelSize == 32
        ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
        : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(PixelSize == 32 ? 0 : static_cast<int>(uint32_t{alphaByte} << 24));
    int i = 0;
    for (; i + 4 <= count && end - in >= 16; i += 4, in += 4 * kBytes, out += 16) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        pixels = _mm_or_si128(_mm_shuffle_epi8(pixels, order), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    }
    return i;
}

// Converts count file pixels at in to texels at out; the data's end bounds the wide loads.
template <int PixelSize>
void ConvertRun(const uint8_t* in, const uint8_t* end, int count, uint8_t alphaByte, uint8_t* out)
{
    constexpr int kBytes = PixelSize / 8;
    static const bool hasShuffle = __builtin_cpu_supports("ssse3");
    int i = 0;
    if constexpr (PixelSize != 8) {
        if (hasShuffle)
            i = ConvertRunShuffled<PixelSize>(in, end, count, alphaByte, out);
    }
    in += static_cast<size_t>(i) * kBytes;
    out += static_cast<size_t>(i) * 4;
    for (; i < count; ++i, in += kBytes, out += 4)
        StoreTexel(Texel<PixelSize>(in, alphaByte), out);
}

void FillRun(uint32_t texel, int count, uint8_t* out)
{
    const __m128i four = _mm_set1_epi32(static_cast<int>(texel));
    int i = 0;
    for (; i + 4 <= count; i += 4, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), four);
    for (; i < count; ++i, out += 4)
        StoreTexel(texel, out);
}

// Uncompressed files hold their rows bottom-up.
template <int PixelSize>
void DecodeRows(const uint8_t* in, const uint8_t* end, int columns, int rows, uint8_t alphaByte, uint8_t* pixels)
{
    const size_t rowBytes = static_cast<size_t>(columns) * 4;
    for (int row = rows - 1; row >= 0; --row, in += static_cast<size_t>(columns) * (PixelSize / 8))
        ConvertRun<PixelSize>(in, end, columns, alphaByte, pixels + static_cast<size_t>(row) * rowBytes);
}

// Run-length packets fill the rows bottom-up too, and a packet may run past the end of a row:
// it goes on at the start of the row above; past the top row the rest of the packet is
// ignored. False when the data ends first.
template <int PixelSize>
bool DecodePackets(const uint8_t* in, const uint8_t* end, int columns, int rows, uint8_t alphaByte, uint8_t* pixels)
{
    constexpr size_t kBytes = PixelSize / 8;
    const size_t rowBytes = static_cast<size_t>(columns) * 4;
    int row = rows - 1;
    int column = 0;
    while (row >= 0) {
        if (in == end)
            return false;
        uint8_t packetHeader = *in++;
        int count = (packetHeader & 0x7f) + 1;
        bool repeated = packetHeader & 0x80;
        size_t packetBytes = repeated ? kBytes : static_cast<size_t>(count) * kBytes;
        if (static_cast<size_t>(end - in) < packetBytes)
            return false;
        const uint32_t texel = repeated ? Texel<PixelSize>(in, alphaByte) : 0;
        const uint8_t* source = in;
        while (count > 0 && row >= 0) {
            int piece = std::min(count, columns - column);
            uint8_t* out = pixels + static_cast<size_t>(row) * rowBytes + static_cast<size_t>(column) * 4;
            if (repeated) {
                FillRun(texel, piece, out);
            } else {
                ConvertRun<PixelSize>(source, end, piece, alphaByte, out);
                source += static_cast<size_t>(piece) * kBytes;
            }
            count -= piece;
            column += piece;
            if (column == columns) {
                column = 0;
                --row;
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
    int columns = ByteOrder::ReadLittle16(header + 12);
    int rows = ByteOrder::ReadLittle16(header + 14);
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
    // Every texel is written below (an incomplete run-length file is refused), so the block
    // need not be cleared first.
    auto* pixels = static_cast<uint8_t*>(Z_AllocUninit(texels * 4));
    const uint8_t* in = data.data() + position;
    const uint8_t* end = data.data() + data.size();

    if (imageType != kTypeRunLength) {
        switch (pixelSize) {
        case 8:
            DecodeRows<8>(in, end, columns, rows, alphaByte, pixels);
            break;
        case 24:
            DecodeRows<24>(in, end, columns, rows, alphaByte, pixels);
            break;
        default:
            DecodeRows<32>(in, end, columns, rows, alphaByte, pixels);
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
