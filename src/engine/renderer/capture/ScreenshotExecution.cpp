#include "engine/renderer/capture/detail/ScreenshotExecution.h"

#include <GL/glew.h>

#include <climits>
#include <cstring>
#include <memory>

#include "engine/core/log/Log.h"
#include "engine/renderer/gl/PixelReadBack.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/image/ImageWriters.h"

namespace {

constexpr int kTgaHeaderSize = 18;

enum class ScreenshotFormat : int32_t {
    Tga = 0,
    Jpeg = 1,
    Png = 2,
};

void WarnNotWritten(const char* fileName)
{
    Log::DefaultLogger().Warn("Couldn't write %s", fileName);
}

// A block for the encoder's output, or null when the bound is larger than a file can be
// written from. From the heap, as the read-back's: this may run on the render thread.
std::unique_ptr<uint8_t[]> JpegBlock(int width, int height, size_t& size)
{
    size = JpegBufferBound(width, height);
    if (size > size_t(INT_MAX))
        return nullptr;
    return std::make_unique_for_overwrite<uint8_t[]>(size);
}

// True when the bytes reached the file.
bool WriteJpeg(const ScreenshotCommand& command, const uint8_t* pixels)
{
    size_t room = 0;
    std::unique_ptr<uint8_t[]> encoded = JpegBlock(command.width, command.height, room);
    if (!encoded)
        return false;
    const size_t size = SaveJPGToBuffer(encoded.get(), room, command.width, command.height, pixels);
    return size > 0 && ri.FS_WriteFile(command.fileName, encoded.get(), static_cast<int>(size));
}

bool WriteTga(const ScreenshotCommand& command, uint8_t* block)
{
    std::memset(block, 0, kTgaHeaderSize);
    block[2] = 2; // uncompressed true colour
    block[12] = uint8_t(command.width & 0xff);
    block[13] = uint8_t(command.width >> 8);
    block[14] = uint8_t(command.height & 0xff);
    block[15] = uint8_t(command.height >> 8);
    block[16] = 24;
    const size_t bytes = size_t(command.width) * size_t(command.height) * 3;
    return ri.FS_WriteFile(command.fileName, block, static_cast<int>(bytes) + kTgaHeaderSize);
}

} // namespace

void Renderer::detail::TakeScreenshot(const ScreenshotCommand& command)
{
    const auto format = static_cast<ScreenshotFormat>(command.format);
    if (format != ScreenshotFormat::Tga && format != ScreenshotFormat::Jpeg && format != ScreenshotFormat::Png)
        return;
    const int headerSize = format == ScreenshotFormat::Tga ? kTgaHeaderSize : 0;
    // TGA pixels are blue first: they change order as they move down to unpadded rows.
    const PixelOrder order = format == ScreenshotFormat::Tga ? PixelOrder::Bgr : PixelOrder::Rgb;
    std::unique_ptr<uint8_t[]> block
        = R_ReadRawPixels(command.x, command.y, command.width, command.height, headerSize, order);
    if (!block) {
        WarnNotWritten(command.fileName);
        return;
    }
    bool written = false;
    switch (format) {
    case ScreenshotFormat::Tga:
        written = WriteTga(command, block.get());
        break;
    case ScreenshotFormat::Jpeg:
        written = WriteJpeg(command, block.get());
        break;
    case ScreenshotFormat::Png:
        written = SavePNG(command.fileName, block.get(), command.width, command.height);
        break;
    }
    if (!written)
        WarnNotWritten(command.fileName);
}

void Renderer::detail::TakeVideoFrame(const VideoFrameCommand& command)
{
    if (!ri.CL_VideoRecording())
        return;
    const int width = command.width;
    const int height = command.height;
    const size_t padded = PaddedRowLength(width, PackAlignment());
    const uint8_t* target = ReadPixelsAligned(command.captureBuffer, 0, 0, width, height);
    if (command.motionJpeg) {
        CompactRows(command.captureBuffer, target, width, height, padded);
        // The client's encode buffer has room for the frame's texels, which a small or noisy
        // frame can exceed: the frame is encoded into a block of the encoder's bound instead.
        size_t room = 0;
        std::unique_ptr<uint8_t[]> encoded = JpegBlock(width, height, room);
        if (!encoded) {
            Log::DefaultLogger().Warn("Video frame of %dx%d is too large to encode", width, height);
            return;
        }
        const size_t size = SaveJPGToBuffer(encoded.get(), room, width, height, command.captureBuffer);
        if (size > 0)
            ri.CL_WriteAVIVideoFrame(encoded.get(), static_cast<int>(size));
        return;
    }
    // Uncompressed frames are BGR with rows padded to 4 bytes.
    const size_t row = size_t(width) * 3;
    const size_t outputRow = PaddedRowLength(width, 4);
    for (size_t y = 0; y < size_t(height); ++y) {
        const uint8_t* from = target + y * padded;
        uint8_t* to = command.encodeBuffer + y * outputRow;
        CopySwappingRedAndBlue(from, to, size_t(width));
        std::memset(to + row, 0, outputRow - row);
    }
    ri.CL_WriteAVIVideoFrame(command.encodeBuffer, static_cast<int>(outputRow * size_t(height)));
}
