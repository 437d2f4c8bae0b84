#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/AudioTestTools.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/audio/detail/Sound.h"

namespace Audio {
namespace {

using TestTools::Quote;
using TestTools::RunTool;

constexpr int kOutputRate = 48000;

// The loopback device mixes only when asked to, exactly and faster than real time.
ALCdevice* OpenLoopback(const ALCchar*) { return alcLoopbackOpenDeviceSOFT(nullptr); }

struct Measure {
    double rms = -1; // of full scale
    double frequency = -1;
};

// RMS amplitude and frequency of the left channel of 16-bit stereo PCM, as sox's stat sees them.
Measure MeasureWithSox(const std::string& rawFile)
{
    std::string command = "sox -t raw -r " + std::to_string(kOutputRate) + " -e signed -b 16 -c 2 " + Quote(rawFile)
        + " -n remix 1 stat 2>&1";
    Measure measure;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return measure;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::sscanf(line, "RMS amplitude: %lf", &measure.rms);
        std::sscanf(line, "Rough frequency: %lf", &measure.frequency);
    }
    ::pclose(pipe);
    return measure;
}

// Renders frames of output into a raw file and measures it.
Measure Render(ALCdevice* device, const std::string& rawFile, int frames, bool update)
{
    // In chunks of 10 ms, as a client would update between them.
    constexpr int kChunk = kOutputRate / 100;
    std::vector<int16_t> output(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames; done += kChunk) {
        alcRenderSamplesSOFT(device, output.data() + static_cast<size_t>(done) * 2, std::min(kChunk, frames - done));
        if (update)
            Update();
    }
    std::ofstream(rawFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * 2));
    return MeasureWithSox(rawFile);
}

using AudioOutput = TestTools::AudioFixture;

TEST_F(AudioOutput, PlaysA440HzToneThroughTheLoopbackDevice)
{
    ScratchDir scratch;
    std::string folder = scratch.Path() + "/tone";
    std::filesystem::create_directories(folder + "/snd");
    ASSERT_TRUE(RunTool(folder, "sox -n -r 44100 -b 16 -c 1 snd/tone.wav synth 2 sine 440"));
    TestTools::LoadFolderAsPak(folder, "tone");

    SetDeviceSource({ OpenLoopback,
        { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY, kOutputRate } });
    ASSERT_TRUE(Init());
    ALCdevice* device = State().device.Get();

    std::string raw = scratch.Path() + "/output.raw";
    // Nothing plays yet: at most the dither of the 16-bit output.
    Measure before = Render(device, raw, kOutputRate / 10, false);
    EXPECT_GE(before.rms, 0.0);
    EXPECT_LT(before.rms, 0.001);

    auto sound = std::make_shared<OneShotSound>(RegisterSample(*State().registry, "snd/tone"));
    AddSound(State().localEmitter, sound);
    Measure playing = Render(device, raw, kOutputRate, true);
    EXPECT_TRUE(sound->playing);
    EXPECT_GT(playing.rms, 0.05);
    EXPECT_NEAR(playing.frequency, 440.0, 440.0 * 0.02);

    Shutdown();
    SetDeviceSource({});
}

} // namespace
} // namespace Audio
