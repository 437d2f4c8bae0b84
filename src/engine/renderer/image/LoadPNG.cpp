#include "engine/renderer/image/ImageReaders.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <png.h>

#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"

// libpng reports errors by long-jumping out of its own frames back to the reader's set-jump
// point. No frame that the jump crosses may own anything: the callbacks below log first and
// jump with nothing of their own left alive, and DecodePNG keeps only plain values across
// the set-jump points.

namespace {

// The image record keeps 16-bit sizes; libpng refuses larger headers in its own checks.
constexpr png_uint_32 kMaxSide = 65535;

struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void LogPngError(png_const_charp message)
{
    Log::DefaultLogger().Warn("libpng error: %s", message);
}

[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    LogPngError(message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message)
{
    Log::DefaultLogger().Warn("libpng warning: %s", message);
}

void PngRead(png_structp png, png_bytep out, size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->size - state->position) {
        png_error(png, "read past the end of the data");
        return;
    }
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

} // namespace

void DecodePNG(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t*, int32_t*, imageParameters_t*, uint8_t alphaByte)
{
    pic[0] = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) {
        Log::DefaultLogger().Warn(
            "PNG image '%s' has failed png_create_read_struct() [libpng v.'%s']", name, PNG_LIBPNG_VER_STRING);
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        Log::DefaultLogger().Warn(
            "PNG image '%s' has failed png_create_info_struct() [libpng v.'%s']", name, PNG_LIBPNG_VER_STRING);
        png_destroy_read_struct(&png, nullptr, nullptr);
        return;
    }
    ReadState state {data.data(), data.size(), 0};
    // Set by the second stage; volatile since they are read after a jump back.
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;

    if (setjmp(png_jmpbuf(png))) {
        Log::DefaultLogger().Warn(
            "PNG image '%s' has first exception handler called [libpng v.'%s']", name, PNG_LIBPNG_VER_STRING);
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_read_fn(png, &state, PngRead);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 columns = png_get_image_width(png, info);
    png_uint_32 lines = png_get_image_height(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    int colorType = png_get_color_type(png, info);

    png_set_strip_16(png);
    if (colorType & PNG_COLOR_MASK_PALETTE)
        png_set_palette_to_rgb(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA))
        png_set_filler(png, alphaByte, PNG_FILLER_AFTER);
    if (bitDepth < 8)
        png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // The user limits keep both sides within 16 bits, so the block size cannot overflow.
    size_t rowBytes = size_t {columns} * 4;
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "the transformations did not give RGBA texels of 8 bits");
    *width = static_cast<int32_t>(columns);
    *height = static_cast<int32_t>(lines);
    pixels = static_cast<uint8_t*>(Z_Malloc(rowBytes * lines));
    rows = static_cast<png_bytep*>(Z_Malloc(sizeof(png_bytep) * lines));
    for (png_uint_32 row = 0; row < lines; ++row)
        rows[row] = pixels + row * rowBytes;

    if (setjmp(png_jmpbuf(png))) {
        Log::DefaultLogger().Warn(
            "PNG image '%s' has second exception handler called [libpng v.'%s']", name, PNG_LIBPNG_VER_STRING);
        // A partly read image is no image: nothing goes back to the caller.
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    pic[0] = pixels;
}

void LoadPNG(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodePNG, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
