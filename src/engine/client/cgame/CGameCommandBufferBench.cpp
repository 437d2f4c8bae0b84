// A frame's 10,000 stretched pictures into the render command list: consumed from the
// cgame's command buffer through the renderer's export table, against calling RE_StretchPic
// directly. Both queue the same commands; no back end runs.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/cgame/CGameAudioTable.h"
#include "engine/client/cgame/CGameCommandBuffer.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/renderer/frontend/RenderFrontEnd.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/vmhost/CommandBufferHost.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/RingImage.h"

namespace {

constexpr int kPictures = 10000;
constexpr uint32_t kStretchPicId = IPC::MessageId(0, 52);

// A registered renderer without a window, its export table, and the frame its commands go to.
struct HeadlessRenderer {
    HeadlessRenderer()
    {
        static const bool hunk = [] {
            Hunk_Init(64);
            return true;
        }();
        (void)hunk;
        R_RegisterSettings();
        refimport_t imports {};
        imports.Milliseconds = Sys::Milliseconds;
        re = GetRefAPI(REF_API_VERSION, &imports);
        R_InitImages();
        R_InitShaders();
        tr.defaultShader = R_ShaderTable().defaultShader;
        frame->commands.used = 0;
        backEndData.frame[0] = frame.get();
        backEndData.frame[1] = nullptr;
        tr.smpFrame = 0;
        tr.registered = true;
    }
    HeadlessRenderer(const HeadlessRenderer&) = delete;
    HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

    std::unique_ptr<renderFrameData_t> frame = std::make_unique<renderFrameData_t>();
    const refexport_t* re = nullptr;
};

// One renderer, and so one command list, for both benchmarks: a list allocated anew lands on
// other physical pages, and that alone moves a figure by half from one process to the next.
HeadlessRenderer& SharedRenderer()
{
    static auto* renderer = new HeadlessRenderer;
    return *renderer;
}

// The renderer the cgame host's look-up gives.
const refexport_t* benchRenderer = nullptr;

const refexport_t& BenchRenderer()
{
    return *benchRenderer;
}

// Consumes as the engine's cgame host does, with the headless renderer.
class RendererHost final : public IPC::CommandBufferHost {
public:
    explicit RendererHost(const refexport_t& re)
        : CommandBufferHost("bench")
    {
        benchRenderer = &re;
    }
    void Consume() override { CGameRender::ConsumeCommandBuffer(*this, BenchRenderer, CL_CGameAudio()); }
    void HandleCommandBuffer(uint16_t major, uint16_t minor, IPC::Reader& reader) override
    {
        CGameRender::HandleCommandBufferEntry(BenchRenderer(), CL_CGameAudio(), major, minor, reader);
    }
};

float PictureX(int i)
{
    return static_cast<float>(i & 1023);
}

void BM_StretchPicsFromTheCommandBuffer(benchmark::State& state)
{
    HeadlessRenderer& renderer = SharedRenderer();
    std::vector<std::vector<uint8_t>> entries;
    for (int i = 0; i < kPictures; ++i) {
        IPC::Writer writer;
        writer.Write(kStretchPicId);
        for (float value : {PictureX(i), 10.0f, 32.0f, 32.0f, 0.0f, 0.0f, 1.0f, 1.0f})
            writer.Write(value);
        writer.Write(int32_t {0});
        entries.push_back(writer.Data());
    }
    IPCTest::RingImage image(2 * kPictures * (4 + entries[0].size()));
    RendererHost host(*renderer.re);
    host.HandOver(image.Share());
    for (auto _ : state) {
        state.PauseTiming();
        renderer.frame->commands.used = 0;
        for (const auto& entry : entries)
            image.Append(entry);
        state.ResumeTiming();
        host.Consume();
    }
    benchmark::DoNotOptimize(renderer.frame->commands.used);
    state.counters["commandBytes"] = static_cast<double>(renderer.frame->commands.used);
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_StretchPicsFromTheCommandBuffer)->Unit(benchmark::kMicrosecond);

void BM_StretchPicsCalledDirectly(benchmark::State& state)
{
    HeadlessRenderer& renderer = SharedRenderer();
    for (auto _ : state) {
        state.PauseTiming();
        renderer.frame->commands.used = 0;
        state.ResumeTiming();
        for (int i = 0; i < kPictures; ++i)
            RE_StretchPic(PictureX(i), 10.0f, 32.0f, 32.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0);
    }
    benchmark::DoNotOptimize(renderer.frame->commands.used);
    state.counters["commandBytes"] = static_cast<double>(renderer.frame->commands.used);
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_StretchPicsCalledDirectly)->Unit(benchmark::kMicrosecond);

} // namespace
