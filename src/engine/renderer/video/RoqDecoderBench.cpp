/*
 * Times the RoQ decoder on a generated video, with a plain copy of a frame's bytes as a yardstick.
 * Video() makes the video once and both decoding benchmarks share it, so they set its position and
 * state themselves before a timed read.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/video/detail/RoqVideo.h"

namespace {

using namespace Renderer::detail;

// A 256 x 256 video of the test writer, played up to its first frame; the position of the
// second frame's codebook and quad-vector chunks.
struct WrittenVideo {
    std::unique_ptr<RoqVideo> video = std::make_unique<RoqVideo>();
    uint64_t secondFrame = 0;
};

WrittenVideo& Video()
{
    // A function-local static: the script and the decoding up to the first frame run at the first
    // call, outside the timed loops.
    static WrittenVideo written = [] {
        WrittenVideo made;
        const ScratchDir scratch;
        const std::string path = scratch.Path() + "/bench.roq";
        // Two levels up from this source, video and then renderer, is the directory that holds
        // testdata.
        const std::filesystem::path script
            = std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata" / "make_roq.py";
        (void)FS::Test::RunCommand("python3 " + FS::Test::Quote(script.string()) + " " + FS::Test::Quote(path)
            + " /dev/null 256 256 2 5");
        std::ifstream in(path, std::ios::binary);
        made.video->fileData.assign(std::istreambuf_iterator<char>(in), {});
        ROQ_ReadFileHeader(*made.video);
        made.video->state = VideoState::Playing;
        // frameNum starts at -1 and a frame can take several chunks, so this counts frames, not
        // reads.
        while (made.video->frameNum < 1)
            ROQ_ReadChunk(*made.video);
        made.secondFrame = made.video->position;
        return made;
    }();
    return written;
}

// One frame: its codebook and its quad-vector chunk, every code used.
void BM_DecodeWriterFrame(benchmark::State& state)
{
    WrittenVideo& written = Video();
    RoqVideo& video = *written.video;
    for (auto _ : state) {
        video.position = written.secondFrame;
        // A read at the end of the data sets Ended, so the state is put back along with the
        // position.
        video.state = VideoState::Playing;
        ROQ_ReadChunk(video);
        ROQ_ReadChunk(video);
        benchmark::DoNotOptimize(video.previousFrame.data());
    }
}
BENCHMARK(BM_DecodeWriterFrame);

// The quad-vector chunk alone.
void BM_DecodeWriterQuadVectors(benchmark::State& state)
{
    WrittenVideo& written = Video();
    RoqVideo& video = *written.video;
    video.position = written.secondFrame;
    video.state = VideoState::Playing;
    // Loads the codebook outside the timing: its cells stay in the video, and position now stands
    // at the quad-vector chunk that the loop returns to.
    ROQ_ReadChunk(video);
    const uint64_t quadVectors = video.position;
    for (auto _ : state) {
        video.position = quadVectors;
        video.state = VideoState::Playing;
        ROQ_ReadChunk(video);
        benchmark::DoNotOptimize(video.previousFrame.data());
    }
}
BENCHMARK(BM_DecodeWriterQuadVectors);

// What the frame's size costs to touch: a copy of its 256 KiB.
void BM_CopyFrameBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(256 * 256 * 4, 1), destination(256 * 256 * 4);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler treat the copied bytes as read, so the copy is not dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrameBytes);

} // namespace
