#include <gtest/gtest.h>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/audio/detail/SoundCodec.h"
#include "engine/core/cmd/CmdBuffer.h"

namespace Audio {
namespace {

// Two packages; each format has its own rate so that a result tells which file was read:
// WAV 11025 Hz, Vorbis 22050 Hz, Opus always 48000 Hz.
class Samples : public TestTools::ToolSoundsFixture<Samples> {
public:
    static std::vector<TestTools::SoundFolder> Folders()
    {
        return {
            { "first", {
                "sox -n -r 22050 -b 16 -c 1 d.wav synth 0.1 sine 440 && oggenc -Q d.wav -o snd/d.ogg && rm d.wav",
                "sox -n -r 48000 -b 16 -c 1 tone.wav synth 0.1 sine 440 && opusenc --quiet tone.wav snd/c.opus",
                "rm tone.wav",
            } },
            { "second", {
                "sox -n -r 11025 -b 8 -c 1 snd/d.wav synth 0.1 sine 440",
                "sox -n -r 11025 -b 8 -c 1 snd/c.WAV synth 0.1 sine 440",
                "sox -n -r 11025 -b 8 -c 1 snd/same.wav synth 0.1 sine 440",
                "sox -n -r 22050 -b 16 -c 1 same.wav synth 0.1 sine 440 && oggenc -Q same.wav -o snd/same.ogg && rm same.wav",
                "sox -n -r 48000 -b 16 -c 1 tone.wav synth 0.1 sine 440 && opusenc --quiet tone.wav snd/e.opus",
                "sox -n -r 11025 -b 8 -c 1 snd/g.wav synth 0.1 sine 440 && mv snd/g.wav snd/g",
                "sox -n -r 11025 -b 16 -c 1 snd/full.wav synth 0.1 sine 440",
                // Cut after an odd number of 16-bit sample bytes: OpenAL refuses the upload.
                "head -c 1045 snd/full.wav > snd/cut.wav",
                "rm tone.wav",
            } },
        };
    }

protected:
    static std::vector<std::string> ListSamples()
    {
        Cmd::test::CapturingEnvironment printed;
        Cmd::ExecuteCommand("listAudioSamples", false, &printed);
        return printed.printed;
    }
};

TEST_F(Samples, SearchOrder)
{
    Cvar::SetValue("logs.level.audio", "notice");
    struct Case {
        const char* name;
        int rate; // 0: nothing read
        const char* message;
    };
    const Case cases[] = {
        // The package first in load order wins over the table's order.
        { "snd/d", 22050, nullptr },
        // In one package the table's order decides.
        { "snd/same", 11025, nullptr },
        { "snd/same.ogg", 22050, nullptr },
        // No such .wav: the name loses its extension and the Opus file is found.
        { "snd/e.wav", 48000, nullptr },
        // ".WAV" is no extension of the table: the search without it finds the Opus file of
        // the earlier package, not the file named c.WAV.
        { "snd/c.WAV", 48000, nullptr },
        { "snd/missing", 0, "Sound file 'snd/missing' not found." },
        { "snd/g", 0, "No codec available for opening snd/g." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureTarget capture;
        AudioData data = LoadSoundCodec(c.name);
        EXPECT_EQ(data.sampleRate, c.rate);
        EXPECT_EQ(data.size > 0, c.rate > 0);
        if (!c.message) {
            EXPECT_TRUE(capture.lines.empty());
            continue;
        }
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_NE(capture.lines[0].find(c.message), std::string::npos) << capture.lines[0];
    }
    Cvar::SetValue("logs.level.audio", "warning");
}

TEST_F(Samples, ListAudioSamplesRightAfterStart)
{
    EXPECT_EQ(ListSamples(), (std::vector<std::string> { "0 samples" }));
    ASSERT_TRUE(Init());
    EXPECT_EQ(ListSamples(), (std::vector<std::string> { "sound/null", "1 samples" }));
}

TEST_F(Samples, OneNameGivesOneHandle)
{
    ASSERT_TRUE(Init());
    SampleRegistry& registry = *State().registry;
    const std::shared_ptr<Sample>& defaultSample = registry.DefaultSample();
    SampleHandle defaultHandle = RegisterSFX("sound/null");
    EXPECT_EQ(defaultHandle, defaultSample->GetHandle());

    SampleHandle same = RegisterSFX("snd/same");
    SampleHandle d = RegisterSFX("snd/d");
    EXPECT_NE(same, defaultHandle);
    EXPECT_NE(same, d);
    EXPECT_EQ(RegisterSFX("snd/same"), same);
    std::shared_ptr<Sample> sample = SampleFromHandle(same);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->Name(), "snd/same");
    EXPECT_TRUE(sample->loaded);
    EXPECT_TRUE(alIsBuffer(sample->Buffer().Id()));

    // A missing file and a refused upload both hand out the default sample.
    EXPECT_EQ(RegisterSFX("snd/missing"), defaultHandle);
    EXPECT_EQ(RegisterSFX("snd/cut.wav"), defaultHandle);
    EXPECT_EQ(RegisterSample(registry, "snd/cut.wav"), defaultSample);
    EXPECT_EQ(ListSamples(), (std::vector<std::string> { "snd/d", "snd/same", "sound/null", "3 samples" }));

    for (SampleHandle unusable : { -1, 100000 })
        EXPECT_EQ(SampleFromHandle(unusable), nullptr);
}

TEST_F(Samples, RegistrationPhase)
{
    ASSERT_TRUE(Init());
    SampleRegistry& registry = *State().registry;

    // Without a handle and not registered again in the next phase: freed at its end.
    (void)registry.Register("snd/same");
    SampleHandle kept = RegisterSFX("snd/e.wav");

    BeginRegistration();
    SampleHandle d = RegisterSFX("snd/d");
    SampleHandle cut = RegisterSFX("snd/cut.wav");
    std::shared_ptr<Sample> waiting = SampleFromHandle(d);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->Name(), "snd/d");
    EXPECT_FALSE(waiting->loaded);
    // Its handle is its own until the load at the end fails.
    EXPECT_NE(cut, registry.DefaultSample()->GetHandle());
    EndRegistration();

    EXPECT_TRUE(waiting->loaded);
    ALint frequency = 0;
    alGetBufferi(waiting->Buffer().Id(), AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, 22050);

    std::shared_ptr<Sample> failed = SampleFromHandle(cut);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->Buffer().Id(), 0u);
    EXPECT_TRUE(SampleFromHandle(kept)->loaded);
    EXPECT_EQ(ListSamples(), (std::vector<std::string> { "snd/d", "snd/e.wav", "sound/null", "3 samples" }));

    // Handles outlive a restart and keep resolving to their samples.
    Shutdown();
    EXPECT_EQ(SampleFromHandle(d), waiting);
    EXPECT_EQ(RegisterSFX("snd/d"), 0);
}

} // namespace
} // namespace Audio
