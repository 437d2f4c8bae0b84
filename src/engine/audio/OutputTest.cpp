#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Sample.h"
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

// Renders frames of output in chunks of 10 ms, with an audio update after each chunk as a
// client would run it when asked.
std::vector<int16_t> RenderFrames(ALCdevice* device, int frames, bool update)
{
    constexpr int kChunk = kOutputRate / 100;
    std::vector<int16_t> output(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames; done += kChunk) {
        alcRenderSamplesSOFT(device, output.data() + static_cast<size_t>(done) * 2, std::min(kChunk, frames - done));
        if (update)
            Update();
    }
    return output;
}

Measure Render(ALCdevice* device, const std::string& rawFile, int frames, bool update)
{
    std::vector<int16_t> output = RenderFrames(device, frames, update);
    std::ofstream(rawFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * 2));
    return MeasureWithSox(rawFile);
}

// Audio on the loopback device, with tool-made sounds in a package.
class AudioOutput : public TestTools::ToolSoundsFixture<AudioOutput> {
public:
    static std::vector<TestTools::SoundFolder> Folders()
    {
        return { { "tone", { "sox -n -r 44100 -b 16 -c 1 snd/tone.wav synth 2 sine 440",
                              "sox -n -r 44100 -b 16 -c 1 snd/short.wav synth 0.05 sine 660",
                              "sox -n -r 44100 -b 16 -c 1 snd/long.wav synth 60 sine 220" } } };
    }

protected:
    void SetUp() override
    {
        ToolSoundsFixture::SetUp();
        SetDeviceSource({ OpenLoopback,
            { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY,
                kOutputRate } });
        ASSERT_TRUE(Init());
        device = State().device.Get();
    }
    void TearDown() override
    {
        Shutdown();
        SetDeviceSource({});
        ToolSoundsFixture::TearDown();
    }

    static std::shared_ptr<Sample> SampleNamed(const char* name) { return RegisterSample(*State().registry, name); }

    ALCdevice* device = nullptr;
};

TEST_F(AudioOutput, PlaysA440HzTone)
{
    ScratchDir scratch;
    std::string raw = scratch.Path() + "/output.raw";
    // Nothing plays yet: at most the dither of the 16-bit output.
    Measure before = Render(device, raw, kOutputRate / 10, false);
    EXPECT_GE(before.rms, 0.0);
    EXPECT_LT(before.rms, 0.001);

    auto sound = std::make_shared<OneShotSound>(SampleNamed("snd/tone"));
    AddSound(State().localEmitter, sound);
    Measure playing = Render(device, raw, kOutputRate, true);
    EXPECT_TRUE(sound->playing);
    EXPECT_GT(playing.rms, 0.05);
    EXPECT_NEAR(playing.frequency, 440.0, 440.0 * 0.02);
}

TEST_F(AudioOutput, LoopingSoundPlaysItsLeadingSampleOnce)
{
    std::shared_ptr<Sample> leading = SampleNamed("snd/short");
    std::shared_ptr<Sample> loop = SampleNamed("snd/long");
    auto withLoop = std::make_shared<LoopingSound>(loop, leading);
    auto leadingOnly = std::make_shared<LoopingSound>(nullptr, leading);
    AddSound(State().localEmitter, withLoop);
    AddSound(State().localEmitter, leadingOnly);
    PoolSource& first = State().pool[0];
    PoolSource& second = State().pool[1];
    auto sourceInt = [](const PoolSource& record, ALenum parameter) {
        ALint value = 0;
        alGetSourcei(record.source.Id(), parameter, &value);
        return value;
    };
    EXPECT_EQ(static_cast<ALuint>(sourceInt(first, AL_BUFFER)), leading->Buffer().Id());
    for (const PoolSource* record : { &first, &second })
        EXPECT_EQ(sourceInt(*record, AL_LOOPING), AL_FALSE);

    // A fifth of a second: the leading sample has ended and the loop took over.
    (void)RenderFrames(device, kOutputRate / 5, true);
    EXPECT_TRUE(withLoop->playing);
    EXPECT_EQ(static_cast<ALuint>(sourceInt(first, AL_BUFFER)), loop->Buffer().Id());
    EXPECT_EQ(sourceInt(first, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(sourceInt(first, AL_SOURCE_STATE), AL_PLAYING);
    // Without a loop sample the leading sample's buffer keeps looping.
    EXPECT_TRUE(leadingOnly->playing);
    EXPECT_EQ(static_cast<ALuint>(sourceInt(second, AL_BUFFER)), leading->Buffer().Id());
    EXPECT_EQ(sourceInt(second, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(sourceInt(second, AL_SOURCE_STATE), AL_PLAYING);
}

} // namespace
} // namespace Audio
