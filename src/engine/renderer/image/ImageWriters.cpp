#include "engine/renderer/image/ImageWriters.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "engine/core/log/Log.h"
#include "engine/filesystem/LegacyFiles.h"

// Both libraries report errors by jumping back to a set-jump point in the function that called
// them. Everything that owns memory is declared before that point, so the jump skips no
// destructor.

namespace {

struct JpegCompression {
    jpeg_error_mgr standard;
    jpeg_destination_mgr destination;
    std::jmp_buf jump;
    bool overflow = false;
};

JpegCompression& StateOf(j_common_ptr info)
{
    return *static_cast<JpegCompression*>(static_cast<void*>(info->err));
}

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    Log::DefaultLogger().Warn("JPEG compression failed: %s", message);
    std::longjmp(StateOf(info).jump, 1);
}

void JpegOutputMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    Log::DefaultLogger().Notice("%s", message);
}

void InitDestination(j_compress_ptr) { }

// The caller's buffer is full: the image cannot be written whole.
boolean EmptyOutputBuffer(j_compress_ptr info)
{
    JpegCompression& state = StateOf(reinterpret_cast<j_common_ptr>(info));
    state.overflow = true;
    std::longjmp(state.jump, 1);
}

void TermDestination(j_compress_ptr) { }

void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* output = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    output->insert(output->end(), data, data + length);
}

void FlushPng(png_structp) { }

} // namespace

size_t SaveJPGToBuffer(uint8_t* buffer, size_t bufferSize, int width, int height, const uint8_t* texels)
{
    jpeg_compress_struct info {};
    JpegCompression state;
    info.err = jpeg_std_error(&state.standard);
    state.standard.error_exit = JpegErrorExit;
    state.standard.output_message = JpegOutputMessage;
    state.destination.init_destination = InitDestination;
    state.destination.empty_output_buffer = EmptyOutputBuffer;
    state.destination.term_destination = TermDestination;

    if (setjmp(state.jump)) {
        jpeg_destroy_compress(&info);
        if (state.overflow)
            Log::DefaultLogger().Warn(
                "Output buffer for encoded JPEG image has insufficient size of %d bytes", static_cast<int>(bufferSize));
        return 0;
    }
    jpeg_create_compress(&info);
    state.destination.next_output_byte = buffer;
    state.destination.free_in_buffer = bufferSize;
    info.dest = &state.destination;

    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;

    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = size_t(width) * 3;
    while (info.next_scanline < info.image_height) {
        // The input is bottom-up.
        auto* row = const_cast<JSAMPLE*>(texels + size_t(info.image_height - 1 - info.next_scanline) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    const size_t written = bufferSize - state.destination.free_in_buffer;
    jpeg_destroy_compress(&info);
    return written;
}

size_t JpegBufferBound(int width, int height)
{
    // Without subsampling every 8 × 8 block of each of the three components is coded whole;
    // six bytes a padded pixel and room for the headers and tables is libjpeg-turbo's own
    // bound for such output.
    const auto padded = [](int side) { return (size_t(side > 0 ? side : 0) + 7) / 8 * 8; };
    return padded(width) * padded(height) * 6 + 2048;
}

bool SavePNG(const char* fileName, const uint8_t* texels, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop pngInfo = png_create_info_struct(png);
    if (!pngInfo) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Grows as libpng writes: row filter bytes and zlib framing can make a noisy image larger
    // than its texels.
    std::vector<uint8_t> output;
    output.reserve(size_t(width) * size_t(height) * 3);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pngInfo);
        return false;
    }
    png_set_write_fn(png, &output, AppendPng, FlushPng);
    png_set_IHDR(png, pngInfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The input is bottom-up.
    for (int i = 0; i < height; ++i)
        rows[size_t(i)] = const_cast<png_bytep>(texels + size_t(height - 1 - i) * size_t(width) * 3);
    png_set_rows(png, pngInfo, rows.data());
    png_write_png(png, pngInfo, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &pngInfo);
    return FS_WriteFile(fileName, output.data(), static_cast<int>(output.size()));
}
