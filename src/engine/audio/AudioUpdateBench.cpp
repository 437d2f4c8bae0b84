// One Audio::Update with the source pool full, after the cgame asked for its entities'
// looping sounds and moved them (untimed: with more looping entities than sources, the
// requests themselves start sounds). The aim is well under a frame of 8 ms: 200 µs. The
// loopback device mixes only when asked, so no mixer thread competes.
#include <benchmark/benchmark.h>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/SourcePool.h"
#include "engine/audio/testing/BenchSounds.h"
#include "engine/audio/testing/LoopbackOutput.h"

namespace {

// The default sample and a long hum, so that nothing ends while the benchmark runs.
constexpr const char* kMakeSounds = "mkdir -p sound && sox -n -r 8000 -b 16 -c 1 sound/null.wav trim 0 0.01"
                                    " && sox -n -r 8000 -b 16 -c 1 bench/hum.wav synth 10 sine 220";

bool StartAudio()
{
    static const bool loaded = Audio::TestTools::LoadToolMadePackage("updatebench", kMakeSounds);
    if (!loaded)
        return false;
    Audio::TestTools::UseLoopbackOutput(48000);
    return Audio::Init();
}

void CgameFrame(int loopingEntities, Audio::SampleHandle hum, int frame)
{
    Audio::ClearAllLoopingSounds();
    for (int entity = 0; entity < loopingEntities; entity++) {
        float x = static_cast<float>(entity * 16 + (frame & 63));
        Audio::UpdateEntityPosition(entity, { x, 100.0f, 0.0f });
        Audio::UpdateEntityVelocity(entity, { 64.0f, 0.0f, 0.0f });
        Audio::AddEntityLoopingSound(entity, hum);
    }
}

// Sounds in the pool at the end: 128 whenever there are at least as many looping entities.
void BM_AudioUpdate(benchmark::State& state)
{
    if (!StartAudio()) {
        state.SkipWithError("could not start audio on the loopback device with sox-made sounds");
        return;
    }
    int loopingEntities = static_cast<int>(state.range(0));
    Audio::SampleHandle hum = Audio::RegisterSFX("bench/hum");
    Audio::StartMusic("bench/hum", "");
    int frame = 0;
    CgameFrame(loopingEntities, hum, frame);
    Audio::Update();
    for (auto _ : state) {
        state.PauseTiming();
        CgameFrame(loopingEntities, hum, ++frame);
        state.ResumeTiming();
        Audio::Update();
    }
    int playing = 0;
    for (const Audio::PoolSource& record : Audio::State().pool)
        playing += record.active;
    state.counters["playing"] = playing;
    Audio::Shutdown();
    Audio::TestTools::UseDefaultOutput();
}

BENCHMARK(BM_AudioUpdate)->Arg(127)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
