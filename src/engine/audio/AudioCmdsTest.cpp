/*
 * Checks the audio console commands by running them as text and looking at both the printed lines
 * and the audio state they change. The fixture starts audio for each test on a package with two
 * made tones, Run returns what a command printed, and Candidates returns the names offered when an
 * argument is completed. The last two tests put a stream into the capture state by hand, to check
 * when Update and Shutdown let it go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Capture.h"
#include "engine/audio/detail/LoopingSounds.h"
#include "engine/audio/detail/Music.h"
#include "engine/audio/detail/Reverb.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"

namespace Audio {
namespace {

using TestTools::ActiveRecords;
using TestTools::SourceInt;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both tones last 60 seconds, so no sound ends by itself while a test counts the active records.
class AudioCmds : public TestTools::ToolSoundsFixture<AudioCmds> {
public:
    static std::vector<TestTools::SoundFolder> Folders()
    {
        return { { "cmds", { "sox -n -r 8000 -b 8 -c 1 snd/beep.wav synth 60 sine 440",
                               "sox -n -r 8000 -b 8 -c 1 snd/boop.wav synth 60 sine 660" } } };
    }

protected:
    void SetUp() override
    {
        ToolSoundsFixture::SetUp();
        ASSERT_TRUE(Init());
    }

    static std::vector<std::string> Run(const std::string& command)
    {
        Cmd::test::CapturingEnvironment printed;
        Cmd::ExecuteCommand(command, false, &printed);
        return printed.printed;
    }
    static std::vector<std::string> Candidates(const std::string& line, int argNum)
    {
        std::vector<std::string> names;
        // The descriptions are dropped; the order of the names is kept, and the tests below rely
        // on it.
        for (const auto& [name, description] : Cmd::CompleteArgument(Cmd::Args(line), argNum))
            names.push_back(name);
        return names;
    }
};

TEST_F(AudioCmds, ListAudioSamplesRightAfterStart)
{
    EXPECT_THAT(Run("listAudioSamples"), ElementsAre("sound/null", "1 samples"));
    (void)RegisterSFX("snd/boop");
    (void)RegisterSFX("snd/beep");
    // The list is sorted by name: boop was registered before beep but comes after it.
    EXPECT_THAT(Run("listAudioSamples"), ElementsAre("snd/beep", "snd/boop", "sound/null", "3 samples"));
    Shutdown();
    // The command still works while audio is down and counts no samples, not even the default one.
    EXPECT_THAT(Run("listAudioSamples"), ElementsAre("0 samples"));
}

TEST_F(AudioCmds, PlaySoundAndMusicCheckTheirArguments)
{
    EXPECT_THAT(Run("playSound"), ElementsAre("usage: playSound /playSound <file> [<file>…] — play sound files"));
    EXPECT_EQ(ActiveRecords(), 0);
    // A name may come with or without its extension, and each file takes a pool record of its own.
    EXPECT_TRUE(Run("playSound snd/beep snd/boop.wav").empty());
    ASSERT_EQ(ActiveRecords(), 2);
    EXPECT_EQ(State().pool[0].sound->emitter, State().localEmitter);
    EXPECT_EQ(State().pool[1].sound->emitter, State().localEmitter);

    for (const char* wrong : { "playMusic", "playMusic snd/beep snd/boop" })
        EXPECT_THAT(Run(wrong), ElementsAre("usage: playMusic /playMusic <file> — play a music file")) << wrong;
    EXPECT_EQ(Music(), nullptr);
    EXPECT_TRUE(Run("playMusic snd/beep").empty());
    ASSERT_NE(Music(), nullptr);
    EXPECT_TRUE(Music()->playing);
    // Music plays from the same pool as other sounds: the two from playSound are still running, so
    // it takes the third record.
    EXPECT_EQ(ActiveRecords(), 3);
    EXPECT_TRUE(Run("stopMusic").empty());
    EXPECT_EQ(Music(), nullptr);

    // stopSounds stops the music and lets the loops fade.
    (void)Run("playMusic snd/boop");
    AddEntityLoopingSound(3, RegisterSFX("snd/beep"));
    // These extra references keep both sounds alive, so their state can still be read after the
    // engine has let go of them.
    std::shared_ptr<LoopingSound> music = Music();
    std::shared_ptr<LoopingSound> loop = EntityLoops()[3].sound;
    ASSERT_NE(loop, nullptr);
    (void)Run("stopSounds");
    EXPECT_FALSE(music->playing);
    Update();
    // A fade needs time to run, so one update straight after the command finds the loop still
    // playing but on its way out.
    EXPECT_TRUE(loop->playing);
    EXPECT_TRUE(loop->IsFadingOut());
}

TEST_F(AudioCmds, FileArgumentsCompleteFromThePackages)
{
    EXPECT_THAT(Candidates("playSound snd/b", 1), ElementsAre("snd/beep.wav", "snd/boop.wav"));
    EXPECT_THAT(Candidates("playSound snd/beep.wav snd/bo", 2), ElementsAre("snd/boop.wav"));
    EXPECT_THAT(Candidates("playMusic snd/be", 1), ElementsAre("snd/beep.wav"));
    // The command takes a single file, so a second argument gets no candidates.
    EXPECT_TRUE(Candidates("playMusic snd/beep.wav snd/bo", 2).empty());
}

TEST_F(AudioCmds, TestReverbRunsAndStopsATest)
{
    EXPECT_THAT(Run("testReverb"),
        ElementsAre("usage: testReverb stop — stop the test", "usage: testReverb [preset name] — tests the reverb preset."));
    // Two arguments are one too many, so both usage lines are printed and no test starts, even
    // though "cave" is a preset.
    EXPECT_EQ(Run("testReverb cave stop").size(), 2u);
    EXPECT_THAT(Run("testReverb GENERIC"), ElementsAre("Reverb preset 'GENERIC' doesn't exist."));
    EXPECT_FALSE(IsReverbTestRunning());
    // When the command runs, "stop" is matched with case: "Stop" is looked up as a preset and
    // fails. Completion below is more lenient.
    EXPECT_THAT(Run("testReverb Stop"), ElementsAre("Reverb preset 'Stop' doesn't exist."));

    EXPECT_TRUE(Run("testReverb cave").empty());
    EXPECT_TRUE(IsReverbTestRunning());
    // The test plays its preset in slot 0 at ratio 0.5. Stopping it brings back the slot's own
    // setting, here "generic" at ratio 1.
    EXPECT_FLOAT_EQ(GetReverbSlot(0).ratio, 0.5f);
    EXPECT_TRUE(Run("testReverb stop").empty());
    EXPECT_FALSE(IsReverbTestRunning());
    EXPECT_FLOAT_EQ(GetReverbSlot(0).ratio, 1.0f);
    EXPECT_EQ(GetReverbSlot(0).presetName, "generic");
    EXPECT_TRUE(Run("testReverb none").empty());
    // Unlike "stop", the word "none" starts a test: it runs with the reverb silenced.
    EXPECT_TRUE(IsReverbTestRunning());

    Shutdown();
    EXPECT_TRUE(Run("testReverb cave").empty());
    EXPECT_FALSE(IsReverbTestRunning());
}

TEST_F(AudioCmds, TestReverbCompletesPresetKeys)
{
    EXPECT_THAT(Candidates("testReverb castle_", 1),
        ElementsAre("castle_alcove", "castle_courtyard", "castle_cupboard", "castle_hall", "castle_largeroom",
            "castle_longpassage", "castle_mediumroom", "castle_shortpassage", "castle_smallroom"));
    // Keys match with case, the two words without.
    EXPECT_THAT(Candidates("testReverb S", 1), ElementsAre("stop"));
    // Preset keys come first and the two words follow, so "stop" stands after "stoneroom".
    EXPECT_THAT(Candidates("testReverb st", 1), ElementsAre("stonecorridor", "stoneroom", "stop"));
    EXPECT_THAT(Candidates("testReverb NO", 1), ElementsAre("none"));
    std::vector<std::string> all = Candidates("testReverb ", 1);
    // That is 113 preset keys and the two words "stop" and "none", which close the list.
    ASSERT_EQ(all.size(), 115u);
    EXPECT_EQ(all.front(), "alley");
    EXPECT_THAT(std::vector<std::string>(all.end() - 2, all.end()), ElementsAre("stop", "none"));
    EXPECT_TRUE(Candidates("testReverb cave c", 2).empty());
}

TEST_F(AudioCmds, CaptureTestStartsOnceAndStopsQuietly)
{
    // The start and stop messages are notices, so the level has to let them through to the capture
    // target. It goes back to "warning" at the end for the tests that follow.
    Cvar::SetValue("logs.level.audio", "notice");
    {
        CaptureTarget capture;
        EXPECT_TRUE(Run("stopSoundCaptureTest").empty());
        EXPECT_TRUE(capture.lines.empty());
    }
    {
        CaptureTarget capture;
        (void)Run("startSoundCaptureTest");
        (void)Run("startSoundCaptureTest");
        // The null backend has no capture device: the test runs with none.
        EXPECT_TRUE(Capture().testRunning);
        EXPECT_FALSE(Capture().device);
        // Two lines for two commands: the first start prints both, and the second finds the test
        // running and prints nothing.
        ASSERT_EQ(capture.lines.size(), 2u);
        EXPECT_THAT(capture.lines[0], HasSubstr("Starting the sound capture test"));
        EXPECT_THAT(capture.lines[1], HasSubstr("Started the OpenAL capture with rate 16000"));
        Update();
        EXPECT_EQ(Capture().stream, nullptr);
    }
    {
        CaptureTarget capture;
        (void)Run("stopSoundCaptureTest");
        (void)Run("stopSoundCaptureTest");
        EXPECT_FALSE(Capture().testRunning);
        // The second stop is silent, like the stop before any start above.
        ASSERT_EQ(capture.lines.size(), 1u);
        EXPECT_THAT(capture.lines[0], HasSubstr("Stopping the sound capture test"));
    }
    Cvar::SetValue("logs.level.audio", "warning");
}

// A restart during a capture test leaves nothing of it behind: a stream kept across it would
// still point into the destroyed pool.
TEST_F(AudioCmds, RestartDuringACaptureTestLeavesNothingBehind)
{
    (void)Run("startSoundCaptureTest");
    auto stream = std::make_shared<StreamingSound>();
    AddSound(State().localEmitter, stream);
    Capture().stream = stream;
    // The pool was empty, so the stream took record 0. This proves that it held a source before
    // Shutdown has to take it away.
    ASSERT_EQ(stream->source, &State().pool[0]);
    Shutdown();
    EXPECT_FALSE(Capture().testRunning);
    EXPECT_FALSE(Capture().device);
    EXPECT_EQ(Capture().stream, nullptr);
    // The test still owns the stream, so it outlives the pool. Its pointer must be cleared, or it
    // would refer to a destroyed record.
    EXPECT_EQ(stream->source, nullptr);
    ASSERT_TRUE(Init());
    (void)Run("startSoundCaptureTest");
    EXPECT_TRUE(Capture().testRunning);
    Update();
    EXPECT_EQ(Capture().stream, nullptr);
    (void)Run("stopSoundCaptureTest");
}

// The pool lets a stream go in the update in which its queue runs dry; the capture state
// lets it go at the end of that same update, so the next samples start a new one.
TEST_F(AudioCmds, CaptureStreamLeavesInTheUpdateItRunsDry)
{
    // Nothing is queued on this stream, so it counts as run dry at the very first update.
    auto stream = std::make_shared<StreamingSound>();
    AddSound(State().localEmitter, stream);
    Capture().stream = stream;
    std::weak_ptr<StreamingSound> watched = stream;
    // Without the test's own reference, the weak pointer expires as soon as the pool and the
    // capture state have both let go.
    stream = nullptr;
    Update();
    EXPECT_EQ(Capture().stream, nullptr);
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace Audio
