// 100,000 stretched pictures a frame through the command list to the recording back end,
// against copying the same command bytes with memcpy. A list holds 2 MiB, so both issue
// what they hold every 40,000 pictures, as a mid-frame sync would.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/os/Clock.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/RenderFrontEnd.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/detail/RenderCommandKind.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"

namespace {

constexpr int kPictures = 100000;
// Splits a frame into lists of 40,000, 40,000 and 20,000 pictures. Both loops depend on 40,000
// commands fitting: 2,097,136 / 40,000 is 52.4, so a command may take at most 52 bytes.
constexpr int kPicturesPerList = 40000;

// Raised for every command the back end reports, the end of each list included, so a frame of
// three lists gives 100,003.
int executedPictures = 0;

// A registered renderer on the null back end: the pictures never reach GL.
std::unique_ptr<renderFrameData_t> HeadlessRenderer(Renderer::Test::NullBackEnd& nullBackEnd)
{
    R_RegisterSettings();
    ri.Milliseconds = Sys::Milliseconds;
    R_InitImages();
    R_InitShaders();
    tr.defaultShader = R_ShaderTable().defaultShader;
    auto frame = std::make_unique<renderFrameData_t>();
    frame->commands.used = 0;
    backEndData.frame[0] = frame.get();
    // Without a second record every list belongs to record 0 and runs directly in the caller.
    backEndData.frame[1] = nullptr;
    tr.smpFrame = 0;
    // The front end's drawing calls queue nothing until this is set.
    tr.registered = true;
    nullBackEnd.WatchCommands([](Renderer::detail::RenderCommandKind, const RenderCommand&) { ++executedPictures; });
    // The caller owns the record while backEndData keeps a plain pointer to it, so the caller must
    // clear that pointer before the record goes.
    return frame;
}

void BM_StretchPicsQueuedAndIssued(benchmark::State& state)
{
    Renderer::Test::NullBackEnd nullBackEnd;
    auto frame = HeadlessRenderer(nullBackEnd);
    for (auto _ : state) {
        executedPictures = 0;
        for (int i = 0; i < kPictures; ++i) {
            // Skips i = 0, where the list would still be empty; the syncs fall at 40,000 and
            // 80,000.
            if (i % kPicturesPerList == 0 && i > 0)
                R_IssuePendingRenderCommands();
            RE_StretchPic(static_cast<float>(i & 1023), 10.0f, 32.0f, 32.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
        }
        // Issues the last 20,000 pictures, so each iteration begins with an empty list.
        R_IssuePendingRenderCommands();
        benchmark::DoNotOptimize(executedPictures);
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
    tr.registered = false;
    backEndData.frame[0] = nullptr;
}
BENCHMARK(BM_StretchPicsQueuedAndIssued)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSameCommandBytes(benchmark::State& state)
{
    Renderer::Test::NullBackEnd nullBackEnd;
    auto source = HeadlessRenderer(nullBackEnd);
    // Only the default shader and the record's buffer are needed from here on; nothing is queued.
    tr.registered = false;
    PicRect pic { 0, 10, 32, 32, 0, 0, 1, 1 };
    StretchPicCommand* command = new (source->commands.cmds) StretchPicCommand(tr.defaultShader, pic);
    std::vector<uint8_t> list(kMaxRenderCommands);
    for (auto _ : state) {
        size_t used = 0;
        for (int i = 0; i < kPictures; ++i) {
            if (i % kPicturesPerList == 0)
                used = 0;
            // Gives each copy the same changing x as the queued pictures, 0 to 1023, so the copies
            // are not all alike.
            command->x = static_cast<float>(i & 1023);
            std::memcpy(list.data() + used, command, sizeof(StretchPicCommand));
            used += sizeof(StretchPicCommand);
        }
        benchmark::DoNotOptimize(list.data());
        // Makes the compiler assume the copied bytes are read, so the copies cannot be removed.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
    backEndData.frame[0] = nullptr;
}
BENCHMARK(BM_MemcpyOfTheSameCommandBytes)->Unit(benchmark::kMillisecond);

} // namespace
