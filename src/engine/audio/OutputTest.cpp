/*
 * Tests what is actually heard: the engine plays into a loopback device, and the test pulls the
 * mixed samples out itself. Audio time moves on only when samples are rendered, so frame counts
 * give repeatable states and long runs don't take real time. The path is render a chunk, run
 * Update, write the raw samples to a file and let sox measure level and pitch. Other tests skip
 * the measuring and read gains, buffers and loop flags at chosen moments.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Gain.h"
#include "engine/audio/detail/LoopingSounds.h"
#include "engine/audio/detail/Music.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/audio/testing/LoopbackOutput.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/EntityData.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/audio/detail/Sound.h"

namespace Audio {
namespace {

using TestTools::ActiveRecords;
using TestTools::SourceInt;

using TestTools::Quote;
using TestTools::RunTool;

// Frames per second, where one frame holds a left and a right value; 10 ms are 480 frames or 960
// values.
constexpr int kOutputRate = 48000;

// A field stays at -1 when sox could not be run or did not print it. Silence gives 0 or slightly
// more, so tests for quiet output also check that the level isn't negative.
struct Measure {
    double rms = -1; // of full scale
    double frequency = -1;
};

// RMS amplitude and frequency of one channel (1 left, 2 right) of 16-bit stereo PCM, as
// sox's stat sees them.
Measure MeasureWithSox(const std::string& rawFile, int channel = 1)
{
    // Raw data has no header, so rate, sample format and channel count must be spelled out and
    // match what was rendered. The stat effect prints to stderr, which is why that is merged into
    // the pipe.
    std::string command = "sox -t raw -r " + std::to_string(kOutputRate) + " -e signed -b 16 -c 2 " + Quote(rawFile)
        + " -n remix " + std::to_string(channel) + " stat 2>&1";
    Measure measure;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return measure;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        // Each line is tried against both patterns, and one that doesn't fit leaves the field
        // alone. A space in the pattern matches any run of spaces, so sox's column padding does no
        // harm.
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
    // The size is in values and so twice the frame count, while the render call counts frames.
    // That is why the write position is also doubled: after 480 frames the next chunk starts at
    // value 960.
    std::vector<int16_t> output(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames; done += kChunk) {
        // The last chunk is cut to what is left, so a length that isn't a multiple of 480 can't
        // write past the end of the buffer.
        alcRenderSamplesSOFT(device, output.data() + static_cast<size_t>(done) * 2, std::min(kChunk, frames - done));
        if (update)
            Update();
    }
    return output;
}

void WriteRaw(const std::string& rawFile, const std::vector<int16_t>& output)
{
    // Each value takes two bytes. The stream is a temporary, so the file is flushed and closed
    // when this statement ends, before sox opens it.
    std::ofstream(rawFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size() * 2));
}

// Measures the left channel only; a test that compares sides calls MeasureWithSox for each
// channel.
Measure Render(ALCdevice* device, const std::string& rawFile, int frames, bool update)
{
    WriteRaw(rawFile, RenderFrames(device, frames, update));
    return MeasureWithSox(rawFile);
}

// Audio on the loopback device, with tool-made sounds in a package.
class AudioOutput : public TestTools::ToolSoundsFixture<AudioOutput> {
public:
    static std::vector<TestTools::SoundFolder> Folders()
    {
        // The lengths matter to the tests: the 2 s tone outlasts one second of rendering, the 0.05
        // s one is over after five chunks, and the 60 s one doesn't end within a test.
        return { { "tone", { "sox -n -r 44100 -b 16 -c 1 snd/tone.wav synth 2 sine 440",
                              "sox -n -r 44100 -b 16 -c 1 snd/short.wav synth 0.05 sine 660",
                              "sox -n -r 44100 -b 16 -c 1 snd/long.wav synth 60 sine 220" } } };
    }

protected:
    void SetUp() override
    {
        ToolSoundsFixture::SetUp();
        // The output has to be chosen before Init opens the device. The pointer taken afterwards
        // belongs to the audio state and is valid only until Shutdown.
        TestTools::UseLoopbackOutput(kOutputRate);
        ASSERT_TRUE(Init());
        device = State().device.Get();
    }
    void TearDown() override
    {
        effectsVolume.Set(0.8f);
        // Shutdown comes first so that the loopback device is no longer in use when the default
        // output is put back.
        Shutdown();
        TestTools::UseDefaultOutput();
        ToolSoundsFixture::TearDown();
    }

    // Gives the sample object itself, which the sound constructors take, where RegisterSFX gives a
    // handle.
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
    // Renders one second of a two-second tone, so the sound must still be playing afterwards. The
    // 2 percent margin allows 431.2 to 448.8 Hz, as sox gives only a rough frequency.
    Measure playing = Render(device, raw, kOutputRate, true);
    EXPECT_TRUE(sound->playing);
    EXPECT_GT(playing.rms, 0.05);
    EXPECT_NEAR(playing.frequency, 440.0, 440.0 * 0.02);
}

TEST_F(AudioOutput, LoopingSoundPlaysItsLeadingSampleOnce)
{
    std::shared_ptr<Sample> leading = SampleNamed("snd/short");
    std::shared_ptr<Sample> loop = SampleNamed("snd/long");
    // The loop sample is the first argument and the leading one the second. Added in this order to
    // an empty pool, the two sounds take records 0 and 1.
    auto withLoop = std::make_shared<LoopingSound>(loop, leading);
    auto leadingOnly = std::make_shared<LoopingSound>(nullptr, leading);
    AddSound(State().localEmitter, withLoop);
    AddSound(State().localEmitter, leadingOnly);
    PoolSource& first = State().pool[0];
    PoolSource& second = State().pool[1];
    EXPECT_EQ(static_cast<ALuint>(SourceInt(first, AL_BUFFER)), leading->Buffer().Id());
    // Looping has to be off during the leading part, because a looping source never reaches its
    // end and the change to the loop could not happen.
    for (const PoolSource* record : { &first, &second })
        EXPECT_EQ(SourceInt(*record, AL_LOOPING), AL_FALSE);

    // A fifth of a second: the leading sample has ended and the loop took over.
    (void)RenderFrames(device, kOutputRate / 5, true);
    EXPECT_TRUE(withLoop->playing);
    EXPECT_EQ(static_cast<ALuint>(SourceInt(first, AL_BUFFER)), loop->Buffer().Id());
    EXPECT_EQ(SourceInt(first, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(SourceInt(first, AL_SOURCE_STATE), AL_PLAYING);
    // Without a loop sample the leading sample's buffer keeps looping.
    EXPECT_TRUE(leadingOnly->playing);
    EXPECT_EQ(static_cast<ALuint>(SourceInt(second, AL_BUFFER)), leading->Buffer().Id());
    EXPECT_EQ(SourceInt(second, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(SourceInt(second, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(AudioOutput, SoundToTheLeftIsLouderOnTheLeft)
{
    // Facing +x with +z up, the listener's left is +y.
    UpdateEntityPosition(0, { 0.0f, 0.0f, 0.0f });
    UpdateListener(0, { Vec3 { 1.0f, 0.0f, 0.0f }, Vec3 { 0.0f, 1.0f, 0.0f }, Vec3 { 0.0f, 0.0f, 1.0f } });
    StartSound(true, { 0.0f, 200.0f, 0.0f }, -1, RegisterSFX("snd/tone"));
    ScratchDir scratch;
    std::string raw = scratch.Path() + "/output.raw";
    WriteRaw(raw, RenderFrames(device, kOutputRate / 2, true));
    Measure left = MeasureWithSox(raw, 1);
    Measure right = MeasureWithSox(raw, 2);
    EXPECT_GT(left.rms, 0.02);
    // Without this check a failed measurement would pass the next one: a right level of -1 doubles
    // to -2, which is below any left level.
    EXPECT_GE(right.rms, 0.0);
    EXPECT_GT(left.rms, 2 * right.rms) << "left " << left.rms << ", right " << right.rms;
    // The listener entity is shared state, so it is reset for the tests that follow.
    ListenerEntity() = -1;
}

// A thousand client frames of 10 ms each, rendered faster than real time: the gains and loop
// states at fixed frames follow the per-frame steps.
TEST_F(AudioOutput, AThousandUpdates)
{
    SampleHandle hum = RegisterSFX("snd/long");
    SampleHandle tone = RegisterSFX("snd/tone");
    SampleHandle blip = RegisterSFX("snd/short");
    StartMusic("snd/short", "snd/long");
    std::shared_ptr<LoopingSound> music = Music();
    // Music and loops start out equal because both volumes are 0.8, where VolumeToGain gives about
    // 0.55 and the product is about 0.440. They are named apart because only the effects volume
    // changes later.
    const float musicGain = VolumeToGain(0.8f) * 0.8f;
    const float loudGain = VolumeToGain(0.8f) * 0.8f;
    const float quietGain = VolumeToGain(0.5f) * 0.5f;
    std::shared_ptr<LoopingSound> first;
    std::shared_ptr<LoopingSound> replaced;
    // One buffer is used again for every frame: rendering is needed to move time on, but the
    // samples themselves aren't examined.
    std::vector<int16_t> chunk(static_cast<size_t>(kOutputRate / 100) * 2);
    for (int frame = 0; frame < 1000; frame++) {
        SCOPED_TRACE(frame);
        // The cgame's part of the frame.
        ClearAllLoopingSounds();
        if (frame < 300)
            AddEntityLoopingSound(1, hum);
        // Entity 2 is asked for in every frame and only its sample changes, at frame 500. This
        // tests replacement, while entity 1 tests a request that stops coming.
        AddEntityLoopingSound(2, frame < 500 ? hum : tone);
        if (frame == 100)
            StartLocalSound(blip);
        if (frame == 600)
            effectsVolume.Set(0.5f);
        // Rendering comes before Update, so each Update sees the sources as they stand after
        // another 10 ms, including any that have just ended.
        alcRenderSamplesSOFT(device, chunk.data(), kOutputRate / 100);
        Update();

        EntityLoop& loop1 = EntityLoops()[1];
        EntityLoop& loop2 = EntityLoops()[2];
        switch (frame) {
        case 0:
            // Kept here because the record drops the sound at frame 300, while the checks of its
            // fade go on until frame 321.
            first = loop1.sound;
            ASSERT_NE(first, nullptr);
            EXPECT_FLOAT_EQ(first->currentGain, loudGain);
            EXPECT_FLOAT_EQ(music->currentGain, musicGain);
            break;
        case 50:
            // The leading part of 50 ms is over: the music loops its loop sample.
            ASSERT_TRUE(music->playing);
            EXPECT_EQ(static_cast<ALuint>(SourceInt(*music->source, AL_BUFFER)), SampleNamed("snd/long")->Buffer().Id());
            EXPECT_EQ(SourceInt(*music->source, AL_LOOPING), AL_TRUE);
            break;
        case 299:
            EXPECT_EQ(loop1.sound, first);
            EXPECT_FLOAT_EQ(first->currentGain, loudGain);
            break;
        case 300:
            // Not asked for in this frame: fading, the record emptied.
            EXPECT_EQ(loop1.sound, nullptr);
            EXPECT_TRUE(first->IsFadingOut());
            EXPECT_FLOAT_EQ(first->currentGain, loudGain - kGainStep);
            break;
        case 320:
            // Frame 320 is the 21st step of the fade, which leaves about 0.440 - 0.42 = 0.02. The
            // 22nd step, in frame 321, brings it to 0 and detaches the sound from its pool record.
            EXPECT_TRUE(first->playing);
            EXPECT_GT(first->currentGain, 0.0f);
            break;
        case 321:
            EXPECT_EQ(first->currentGain, 0.0f);
            EXPECT_FALSE(first->playing);
            EXPECT_EQ(first->source, nullptr);
            break;
        case 499:
            replaced = loop2.sound;
            EXPECT_EQ(loop2.currentSample, hum);
            break;
        case 500:
            // Restarted on the new sample in the same update; the old one fades meanwhile.
            ASSERT_NE(loop2.sound, nullptr);
            EXPECT_NE(loop2.sound, replaced);
            EXPECT_EQ(loop2.currentSample, tone);
            EXPECT_TRUE(replaced->IsFadingOut());
            EXPECT_TRUE(replaced->playing);
            // A replacement starts at its full gain at once; only the old sound fades.
            EXPECT_FLOAT_EQ(loop2.sound->currentGain, loudGain);
            break;
        case 600:
            // A volume change isn't applied in one jump: the gain moves by at most one step per
            // Update and has settled at the quiet level long before frame 999. The music keeps its
            // gain, since it follows its own volume.
            EXPECT_FLOAT_EQ(loop2.sound->currentGain, loudGain - kGainStep);
            EXPECT_FLOAT_EQ(music->currentGain, musicGain);
            break;
        case 999:
            EXPECT_FLOAT_EQ(loop2.sound->currentGain, quietGain);
            EXPECT_FLOAT_EQ(music->currentGain, musicGain);
            EXPECT_TRUE(music->playing);
            EXPECT_FALSE(replaced->playing);
            break;
        default:
            break;
        }
    }
    // The music, loop 2 and nothing else hold records.
    EXPECT_EQ(ActiveRecords(), 2);
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
}

} // namespace
} // namespace Audio
