// A frame's worth of 2-D pictures three ways: consumed from the command buffer in one call,
// sent as one synchronous call each over the module channel, and the floor, a memcpy of the
// same ring bytes.

#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/vmhost/CommandBufferHost.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/AnsweringPeer.h"
#include "engine/vmhost/testing/RingImage.h"

namespace {

constexpr int kPictures = 10000;
// A picture's arguments: x, y, w, h, s1, t1, s2, t2 and the shader.
using Picture = std::array<uint32_t, 9>;
constexpr uint32_t kPictureId = IPC::MessageId(0, 52);
using PictureMsg = IPC::SyncMessage<IPC::Message<kPictureId, Picture>>;
// A colour for the pictures after it: red, green, blue, alpha.
using Colour = std::array<float, 4>;
constexpr uint32_t kColourId = IPC::MessageId(0, 49);
using ExitMsg = IPC::Message<IPC::kExitId>;
constexpr size_t kEntryBytes = 4 + 4 + sizeof(Picture);

Picture APicture(int i)
{
    return {1, 2, 3, 4, 0, 0, 1, 1, static_cast<uint32_t>(i)};
}

// Decodes each picture as the renderer call would take it. Its handler is known to the
// consume loop, as the engine's cgame host's is; the virtual form serves hosts that are not.
class PictureHost final : public IPC::CommandBufferHost {
public:
    PictureHost()
        : CommandBufferHost("bench")
    {
    }
    void Consume() override
    {
        ConsumeWith([this](uint16_t, uint16_t minor, IPC::Reader& reader) { Decode(minor, reader); });
    }
    void HandleCommandBuffer(uint16_t, uint16_t minor, IPC::Reader& reader) override { Decode(minor, reader); }
    void Decode(uint16_t minor, IPC::Reader& reader)
    {
        if (minor == (kColourId & 0xFFFF)) {
            Colour colour = reader.Read<Colour>();
            benchmark::DoNotOptimize(colour);
            return;
        }
        Picture picture = reader.Read<Picture>();
        benchmark::DoNotOptimize(picture);
        handled++;
    }
    int handled = 0;
};

void ConsumeAsTheEngine(PictureHost& host)
{
    host.Consume();
}

// The base class's consume, which reaches each entry through the virtual handler.
void ConsumeVirtually(PictureHost& host)
{
    host.CommandBufferHost::Consume();
}

// With `coloured`, each picture comes after a colour of its own, as a line of text whose
// glyphs change colour would: entries of two lengths in turn.
template <void (*consume)(PictureHost&), bool coloured = false>
void ConsumePictures(benchmark::State& state)
{
    IPCTest::RingImage image(2 * kPictures * (kEntryBytes + 4 + 4 + sizeof(Colour)));
    PictureHost host;
    host.HandOver(image.Share());
    std::vector<std::vector<uint8_t>> messages;
    for (int i = 0; i < kPictures; i++) {
        if (coloured) {
            IPC::Writer writer;
            writer.Write(kColourId);
            writer.Write(Colour {1.0f, 0.5f, 0.25f, 1.0f});
            messages.push_back(writer.Data());
        }
        IPC::Writer writer;
        writer.Write(kPictureId);
        writer.Write(APicture(i));
        messages.push_back(writer.Data());
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& message : messages)
            image.Append(message);
        state.ResumeTiming();
        consume(host);
    }
    if (host.handled != kPictures * static_cast<int>(state.iterations()))
        state.SkipWithError("pictures lost");
}

void BM_ConsumePictures(benchmark::State& state)
{
    ConsumePictures<ConsumeAsTheEngine>(state);
}
BENCHMARK(BM_ConsumePictures)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ConsumePicturesThroughTheVirtualHandler(benchmark::State& state)
{
    ConsumePictures<ConsumeVirtually>(state);
}
BENCHMARK(BM_ConsumePicturesThroughTheVirtualHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Twice the entries, of two lengths in turn, so that no entry is as long as the one before.
void BM_ConsumePicturesEachAfterAColour(benchmark::State& state)
{
    ConsumePictures<ConsumeAsTheEngine, true>(state);
}
BENCHMARK(BM_ConsumePicturesEachAfterAColour)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SyncCallPictures(benchmark::State& state)
{
    auto [engine, module] = IPC::Socket::CreatePair();
    IPCTest::SilentHost host("cgame");
    host.SetChannel(IPC::Channel(std::move(engine)));
    std::thread peer = IPCTest::StartAnsweringPeer<PictureMsg>(std::move(module),
        [](const Picture& picture) { benchmark::DoNotOptimize(picture); });
    for (auto _ : state) {
        for (int i = 0; i < kPictures; i++)
            host.SendMsg<PictureMsg>(APicture(i));
    }
    host.SendMsg<ExitMsg>();
    peer.join();
}
BENCHMARK(BM_SyncCallPictures)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What no reader of the format can go below: each entry's place is known only once the
// length word before it is loaded, so a walk over the length words alone is a chain of
// dependent loads.
void BM_WalkPictureLengths(benchmark::State& state)
{
    std::vector<uint8_t> ring(kPictures * kEntryBytes);
    for (int i = 0; i < kPictures; i++) {
        uint32_t length = kEntryBytes - 4;
        std::memcpy(ring.data() + i * kEntryBytes, &length, sizeof(length));
    }
    for (auto _ : state) {
        size_t offset = 0;
        while (offset < ring.size()) {
            uint32_t length;
            std::memcpy(&length, ring.data() + offset, sizeof(length));
            offset += 4 + ((length + 3) & ~size_t {3});
        }
        benchmark::DoNotOptimize(offset);
    }
}
BENCHMARK(BM_WalkPictureLengths)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MemcpyPictureBytes(benchmark::State& state)
{
    std::vector<uint8_t> ring(kPictures * kEntryBytes, 7);
    std::vector<uint8_t> copy(ring.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), ring.data(), ring.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyPictureBytes)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
