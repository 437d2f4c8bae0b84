#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/log/Log.h"

namespace Renderer::detail {

// "renderer.video": every message of the video player.
[[nodiscard]] const Log::Logger& VideoLogger();

enum class VideoState : uint32_t { Stopped = 0, Playing = 1, Ended = 2 };

// One open video with its decoder state. The frames are RGBA; after a frame is complete the
// newest one is previousFrame, since the next frame is built from it.
struct RoqVideo {
    VideoState state = VideoState::Stopped;
    std::string name;
    std::string fileData;
    uint64_t position = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    std::vector<uint32_t> blockOffsets;
    bool frameUpdated = false;
    int startTime = 0;
    int frameNum = -1;
    std::vector<uint8_t> previousFrame;
    std::vector<uint8_t> currentFrame;
    int motionTable[256] = {};
    uint8_t cells2x2[256 * 4 * 4] = {};
    uint8_t cells4x4[256 * 16 * 4] = {};
    uint8_t cells8x8[256 * 64 * 4] = {};
};

// A format error of a video file; the video stops, nothing else happens.
class BadROQException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The RGBA pixel of a YUV triple, by the integer tables of the format.
struct RoqPixel {
    uint8_t r, g, b, a;
};
[[nodiscard]] RoqPixel ROQ_YuvToRgba(uint8_t y, uint8_t u, uint8_t v);

// Checks the file header at the start of fileData and leaves position past it; throws on a
// short or foreign file. Returns the header's frame rate.
int ROQ_ReadFileHeader(RoqVideo& video);

// Reads and handles the chunk at position; at the end of the data, or at a second file
// header, the state becomes Ended. Throws BadROQException on a format error.
void ROQ_ReadChunk(RoqVideo& video);

// Back to the first chunk with cleared codebooks and frames, keeping the dimensions.
void ROQ_Rewind(RoqVideo& video);

// The video of a handle, null when there is none: for the tests.
[[nodiscard]] const RoqVideo* CIN_Video(int handle);

// Where videos are read from: the packages, unless a test put a reader of its own in place.
using VideoFileReader = std::string (*)(const std::string& path, std::error_code& err);
// Null puts the package reader back.
void R_SetVideoFileReader(VideoFileReader reader);

} // namespace Renderer::detail
