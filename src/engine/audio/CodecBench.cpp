// Decoding a minute of stereo music into buffers. The yardstick is the reference decoders
// writing raw PCM of the same files: testdata/decode-reference.sh times them once.
#include <string>

#include <benchmark/benchmark.h>

#include "engine/audio/detail/SoundCodec.h"
#include "engine/audio/testing/BenchSounds.h"

namespace {

// The same commands as the reference script: one channel of pink noise, one of a tone.
constexpr const char* kMakeSounds = "sox -R -n -r 48000 -b 16 -c 2 music.wav synth 60 pinknoise sine 440 vol 0.5"
                                    " && opusenc --quiet music.wav bench/music.opus"
                                    " && oggenc -Q music.wav -o bench/music.ogg && rm music.wav";

// Made once per run.
bool LoadBenchSounds()
{
    static const bool loaded = Audio::TestTools::LoadToolMadePackage("bench", kMakeSounds);
    return loaded;
}

void BM_Decode(benchmark::State& state, Audio::AudioData (*load)(std::string_view), const char* filename)
{
    if (!LoadBenchSounds()) {
        state.SkipWithError("could not make the sounds with sox, opusenc and oggenc");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        Audio::AudioData data = load(filename);
        bytes = data.size;
        benchmark::DoNotOptimize(data.rawSamples.data());
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["pcm_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK_CAPTURE(BM_Decode, opus_60s_stereo, Audio::LoadOpusCodec, "bench/music.opus")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, vorbis_60s_stereo, Audio::LoadOggCodec, "bench/music.ogg")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
