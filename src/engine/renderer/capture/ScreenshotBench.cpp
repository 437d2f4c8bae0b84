// A TGA screenshot of the window (read-back, the change to BGR order, the file write)
// against reading the same rectangle back and writing the same bytes once; an uncompressed
// video frame against the read-back alone. Needs a display (run under tools/with-xvfb.sh);
// the window is the display's size, 1280 × 1024 under that script.
#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/capture/detail/ScreenshotExecution.h"
#include "engine/renderer/testing/LiveBenchRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"

namespace {

// The temporary tree belongs to the renderer object, so the home directory that the screenshots go
// into lasts as long as the renderer that is measured.
struct LiveRenderer : Renderer::Test::LiveBenchRenderer {
    FS::Test::TestTree tree;
};

// Started once for all four benchmarks: null when there is no display.
LiveRenderer* Live()
{
    // The initialiser runs on the first call only and its result is kept, a failed start included:
    // without a display the later benchmarks get null at once and do not try again.
    static std::unique_ptr<LiveRenderer> live = [] {
        auto state = std::make_unique<LiveRenderer>();
        state->tree.MakeDir("home");
        FS::homePath = state->tree.Path("home");
        refimport_t imports = TestImports();
        // TakeVideoFrame returns before reading any pixel unless a recording is on. The write
        // import drops the frame, so the video benchmark times the read-back and the conversion
        // but no file.
        imports.CL_VideoRecording = [] { return true; };
        imports.CL_WriteAVIVideoFrame = [](const uint8_t* buffer, int) { benchmark::DoNotOptimize(buffer); };
        state->Start(imports);
        return state;
    }();
    return live->started ? live.get() : nullptr;
}

// A benchmark must return straight away on false, as there is then no GL context to read from.
bool Started(benchmark::State& state)
{
    return Renderer::Test::LiveBenchReady(state, Live());
}

int Width()
{
    return GLimp_Config().vidWidth;
}
int Height()
{
    return GLimp_Config().vidHeight;
}

void BM_TgaScreenshot(benchmark::State& state)
{
    if (!Started(state))
        return;
    ScreenshotCommand command;
    command.width = Width();
    command.height = Height();
    std::strcpy(command.fileName, "screenshots/bench.tga");
    // 0 selects TGA in TakeScreenshot, which is called directly here, so the command list plays no
    // part in the time.
    command.format = 0;
    for (auto _ : state)
        Renderer::detail::TakeScreenshot(command);
    state.SetLabel(std::to_string(Width()) + "x" + std::to_string(Height()));
}
// Wall-clock time is reported because waits for the GPU and the disk would not show in CPU time.
BENCHMARK(BM_TgaScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPixelsAndOneWrite(benchmark::State& state)
{
    if (!Started(state))
        return;
    // 18 bytes for the TGA header and 3 for each pixel: 3,932,178 bytes at 1280 × 1024. The header
    // stays zero, since only the size of the write matters.
    std::vector<uint8_t> block(18 + size_t(Width()) * size_t(Height()) * 3);
    // With rows unpadded the read fills the block exactly. Under the default alignment of 4, a
    // width of 1366 would give rows of 4100 bytes instead of 4098 and run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glReadPixels(0, 0, Width(), Height(), GL_RGB, GL_UNSIGNED_BYTE, block.data() + 18);
        benchmark::DoNotOptimize(FS_WriteFile("screenshots/plain.tga", block.data(), static_cast<int>(block.size())));
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}
BENCHMARK(BM_ReadPixelsAndOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UncompressedVideoFrame(benchmark::State& state)
{
    if (!Started(state))
        return;
    // Each row has room for up to 7 bytes of padding, enough for a pack alignment of 8, and 8
    // spare bytes let the read-back start a little past the beginning of the buffer.
    const size_t bytes = (size_t(Width()) * 3 + 7) * size_t(Height()) + 8;
    std::vector<uint8_t> capture(bytes), encode(bytes);
    VideoFrameCommand command(Width(), Height(), capture.data(), encode.data(), false);
    for (auto _ : state) {
        Renderer::detail::TakeVideoFrame(command);
        benchmark::DoNotOptimize(encode.data());
    }
}
BENCHMARK(BM_UncompressedVideoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPixelsAlone(benchmark::State& state)
{
    if (!Started(state))
        return;
    std::vector<uint8_t> capture(size_t(Width()) * size_t(Height()) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glReadPixels(0, 0, Width(), Height(), GL_RGB, GL_UNSIGNED_BYTE, capture.data());
        benchmark::DoNotOptimize(capture.data());
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}
BENCHMARK(BM_ReadPixelsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
