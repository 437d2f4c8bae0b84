/*
 * Runs the Python test writer to make a video and its expected frames, then reads both files into
 * memory for a test to compare against. A failed run or a wrong frame size is recorded as a test
 * failure, yet the caller still gets whatever was read.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/testing/PakTestTools.h"

namespace Renderer::Test {

// A video of the test writer (testdata/make_roq.py) with the RGBA frames its plain decoder
// of the format makes of it, one after another.
struct WrittenVideo {
    std::string bytes;
    std::vector<uint8_t> frames;
};

inline WrittenVideo WriteVideo(int width, int height, int frames, int seed)
{
    const ScratchDir scratch;
    const std::string video = scratch.Path() + "/v.roq", decoded = scratch.Path() + "/v.rgba";
    // Stays a failure unless the command's status replaces it with 0.
    int status = -1;
    const std::string output = FS::Test::RunCommand("python3 "
            + FS::Test::Quote(VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/make_roq.py") + " " + FS::Test::Quote(video)
            + " " + FS::Test::Quote(decoded) + " " + std::to_string(width) + " " + std::to_string(height) + " "
            + std::to_string(frames) + " " + std::to_string(seed) + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    std::ifstream videoIn(video, std::ios::binary), framesIn(decoded, std::ios::binary);
    WrittenVideo written;
    written.bytes.assign(std::istreambuf_iterator<char>(videoIn), {});
    written.frames.assign(std::istreambuf_iterator<char>(framesIn), {});
    // Four bytes a pixel: 16 x 16 with 2 frames gives 2048. The cast comes first so that the whole
    // product is computed in size_t.
    EXPECT_EQ(written.frames.size(), size_t(width) * height * 4 * frames);
    return written;
}

} // namespace Renderer::Test
