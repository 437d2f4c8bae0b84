#include "engine/renderer/image/ImageReaders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Zone.h"
#include "engine/renderer/image/detail/ImageDecoders.h"
#include "engine/renderer/image/detail/JpegSize.h"

// libjpeg's errors come through error_exit, which must not return. It jumps back to the
// decode's own set-jump point, so that corrupt data and colour spaces the library cannot turn
// into RGB (CMYK among them) cost one image, not the program. No frame that the jump crosses
// owns anything: the message is logged before the jump.

namespace {

struct ErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf jump;
    const char* name;
};

void LogLibraryMessage(j_common_ptr info, bool warning)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    if (warning)
        Log::DefaultLogger().Warn("JPG image '%s' could not be decoded: %s",
            static_cast<ErrorManager*>(static_cast<void*>(info->err))->name, message);
    else
        Log::DefaultLogger().Notice("%s", message);
}

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    LogLibraryMessage(info, true);
    std::longjmp(static_cast<ErrorManager*>(static_cast<void*>(info->err))->jump, 1);
}

void JpegOutputMessage(j_common_ptr info)
{
    LogLibraryMessage(info, false);
}

} // namespace

bool IsValidJpegSize(uint32_t width, uint32_t height, int components)
{
    uint64_t texels = uint64_t {width} * height;
    return width != 0 && height != 0 && texels * 4 <= UINT32_MAX && texels < 0x20000000 && components == 3;
}

void DecodeJPG(const char* name, std::span<const uint8_t> data, uint8_t** pic, int32_t* width, int32_t* height,
    int32_t*, int32_t*, imageParameters_t*, uint8_t)
{
    pic[0] = nullptr;
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = JpegErrorExit;
    errors.standard.output_message = JpegOutputMessage;
    errors.name = name;
    // Set once the texels are being read; volatile since it is read after a jump back.
    uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.jump)) {
        std::free(pixels);
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);

    uint32_t columns = info.output_width;
    uint32_t lines = info.output_height;
    int components = info.output_components;
    if (!IsValidJpegSize(columns, lines, components)) {
        jpeg_destroy_decompress(&info);
        Sys::Drop("JPG image '%s' has an invalid format: %dx%d*4=%d, components: %d", name, columns, lines,
            uint64_t {columns} * lines * 4, components);
    }
    size_t texels = size_t {columns} * lines;
    pixels = static_cast<uint8_t*>(Z_Malloc(texels * 4));
    *width = static_cast<int32_t>(columns);
    *height = static_cast<int32_t>(lines);
    // The RGB rows go packed at the start of the block, then spread out to RGBA in place.
    while (info.output_scanline < lines) {
        JSAMPROW row = pixels + size_t {info.output_scanline} * columns * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    for (size_t i = texels; i-- > 0;) {
        uint8_t* out = pixels + i * 4;
        const uint8_t* in = pixels + i * 3;
        uint8_t red = in[0], green = in[1], blue = in[2];
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        out[3] = 255;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    pic[0] = pixels;
}

void LoadJPG(const char* path, uint8_t** pic, int32_t* width, int32_t* height, int32_t* numLayers, int32_t* numMips,
    imageParameters_t* parameters, uint8_t alphaByte)
{
    DecodeImageFile(DecodeJPG, path, pic, width, height, numLayers, numMips, parameters, alphaByte);
}
