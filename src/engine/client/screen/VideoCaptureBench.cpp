// A captured motion-JPEG frame of textured content (the read-back, the JPEG, the chunk and
// index writes) against the read-back alone. Needs a display (run under tools/with-xvfb.sh);
// the window is the display's size, 1280 × 1024 under that script. The content is the game
// data's textures tiled over the window.
#include <GL/glew.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/records/ClientFrame.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/testing/DrawPixelsCommand.h"

namespace {

// RGB rows, bottom first, of OpenArena textures tiled over width × height, made by Pillow.
std::vector<uint8_t> TexturedContent(const FS::Test::TestTree& tree, int width, int height)
{
    // Takes the first 64 JPEG names in sorted order, so the content is the same on each run, and
    // scales each to a 128 × 128 tile. Rows are filled left to right and the tiles start over when
    // the names run out: 1280 × 1024 needs 10 × 8 = 80 tiles, so with 64 names tiles 64 to 79
    // repeat the first 16. The flip at the end gives the bottom-first rows.
    const std::string program = "import io, sys, zipfile\n"
                                "from PIL import Image\n"
                                "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
                                "pak = zipfile.ZipFile('/usr/share/games/openarena/baseoa/pak4-textures.pk3')\n"
                                "names = sorted(n for n in pak.namelist() if n.endswith('.jpg'))[:64]\n"
                                "out = Image.new('RGB', (w, h))\n"
                                "x = y = k = 0\n"
                                "while y < h:\n"
                                "    tile = Image.open(io.BytesIO(pak.read(names[k % len(names)]))).convert('RGB').resize((128, 128))\n"
                                "    out.paste(tile, (x, y)); k += 1; x += 128\n"
                                "    if x >= w: x = 0; y += 128\n"
                                "open(sys.argv[3], 'wb').write(out.transpose(Image.FLIP_TOP_BOTTOM).tobytes())\n";
    tree.Write("content.py", program);
    (void)FS::Test::RunCommand("/usr/bin/python3 " + FS::Test::Quote(tree.Path("content.py")) + " " + std::to_string(width) + " "
        + std::to_string(height) + " " + FS::Test::Quote(tree.Path("content.rgb")));
    // The command's result is not looked at; Live() judges by whether these bytes are empty.
    const std::string bytes = tree.Read("content.rgb");
    return { bytes.begin(), bytes.end() };
}

// State shared by the benchmarks. The tree is the home path, so it has to last as long as captures
// are written into it.
struct LiveClient {
    FS::Test::TestTree tree;
    std::vector<uint8_t> content;
    bool started = false;
};

LiveClient* Live()
{
    // Built on the first call and kept, so the renderer starts once for all the benchmarks; a
    // failed start is not tried again, and each later call gives nullptr too.
    static std::unique_ptr<LiveClient> live = [] {
        auto state = std::make_unique<LiveClient>();
        Hunk_Init(64);
        // Registered as read-only, which is why the value then goes in through SetValueForce.
        Cvar_Get("cl_running", "0", Cvar::ReadOnly);
        Cvar::SetValueForce("cl_running", "1");
        Cvar_Get("cl_aviFrameRate", "25", 0);
        Cvar_Get("cl_aviMotionJpeg", "1", 0);
        CL_StartRenderer();
        state->started = CL_RendererStarted();
        FS::homePath = state->tree.Root();
        state->tree.MakeDir("videos");
        // The content must match the window, whose size is known only once the renderer has
        // started.
        if (state->started)
            state->content = TexturedContent(state->tree, CL_GLConfig().vidWidth, CL_GLConfig().vidHeight);
        return state;
    }();
    return live->started && !live->content.empty() ? live.get() : nullptr;
}

bool Started(benchmark::State& state)
{
    if (Live())
        return true;
    state.SkipWithError("no display: run under tools/with-xvfb.sh");
    return false;
}

// One frame that draws the content, and takes a video frame when capture runs.
void Frame(bool capture)
{
    // The draw is queued ahead of the capture, so the captured picture holds the content. With
    // capture true a capture has to be open already: the step is called without a check for being
    // empty.
    const refexport_t& re = CL_Renderer();
    re.BeginFrame();
    (void)R_QueueCommand<Renderer::Test::DrawPixelsCommand>(Live()->content, CL_GLConfig().vidWidth, CL_GLConfig().vidHeight);
    if (capture)
        Client::GetFrameSteps().captureVideoFrame();
    re.EndFrame(nullptr, nullptr);
}

void BM_FrameWithMotionJpegCapture(benchmark::State& state)
{
    if (!Started(state))
        return;
    (void)CL_OpenAVIForWriting("videos/bench.avi");
    // Opening and finishing stay outside the timed loop, so file set-up and the index are not
    // counted per frame.
    for (auto _ : state)
        Frame(true);
    CL_FinishAVIFile();
    state.SetLabel(std::to_string(CL_GLConfig().vidWidth) + "x" + std::to_string(CL_GLConfig().vidHeight));
}
// Wall-clock time, because the frame's work may run on the render thread, which the main thread's
// CPU time would leave out.
BENCHMARK(BM_FrameWithMotionJpegCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame without the capture: what the capture adds is the difference.
void BM_FrameWithoutCapture(benchmark::State& state)
{
    if (!Started(state))
        return;
    for (auto _ : state)
        Frame(false);
}
BENCHMARK(BM_FrameWithoutCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPixelsOfTheFrame(benchmark::State& state)
{
    if (!Started(state))
        return;
    Frame(false);
    // The content is three bytes per pixel without padding, so its size is exactly what the
    // read-back below needs.
    std::vector<uint8_t> pixels(Live()->content.size());
    std::function<void()> read = [&] {
        // Alignment 1 packs the rows tightly. Under GL's default of 4, a width such as 1366 would
        // take 4100 bytes a row instead of 4098 and run past the buffer. The default is put back
        // afterwards.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, CL_GLConfig().vidWidth, CL_GLConfig().vidHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    };
    const refexport_t& re = CL_Renderer();
    // The read-back is queued as a command because GL calls belong on the back end; it gets the
    // address of read, which therefore lives outside the loop.
    for (auto _ : state) {
        re.BeginFrame();
        (void)R_QueueCommand<Renderer::Test::DrawPixelsCommand>(Live()->content, CL_GLConfig().vidWidth, CL_GLConfig().vidHeight);
        (void)R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&read);
        re.EndFrame(nullptr, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadPixelsOfTheFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
