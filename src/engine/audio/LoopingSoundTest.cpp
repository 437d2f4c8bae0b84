/*
 * Tests sounds that repeat for an entity, and music, by driving them frame by frame and reading
 * both the loop records and the OpenAL sources. A loop lives only while it is asked for: each
 * Update uses up the request, and a record without a new one lets go of its sound, which fades out
 * in the pool. The tests therefore copy the shared pointer before the Update that empties the
 * record. They also count on an empty pool handing out its records in order, starting at index 0.
 */
#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Gain.h"
#include "engine/audio/detail/LoopingSounds.h"
#include "engine/audio/detail/Music.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/testing/AudioTestTools.h"

namespace Audio {
namespace {

using TestTools::ActiveRecords;
using TestTools::SourceInt;

// The base class gets this class as its parameter and the sounds come from the static Folders.
// Both tones last 60 seconds, far longer than these tests need.
class LoopingSounds : public TestTools::ToolSoundsFixture<LoopingSounds> {
public:
    static std::vector<TestTools::SoundFolder> Folders()
    {
        return { { "loops", { "sox -n -r 8000 -b 8 -c 1 snd/hum.wav synth 60 sine 110",
                                "sox -n -r 8000 -b 8 -c 1 snd/buzz.wav synth 60 square 220" } } };
    }

protected:
    void SetUp() override
    {
        ToolSoundsFixture::SetUp();
        // The base goes first because it provides the sounds, and Init comes before registering,
        // since RegisterSFX gives handle 0 while audio isn't running. Equal handles would leave
        // the tests unable to tell which sample plays.
        ASSERT_TRUE(Init());
        hum = RegisterSFX("snd/hum");
        buzz = RegisterSFX("snd/buzz");
        ASSERT_NE(hum, buzz);
    }
    void TearDown() override
    {
        // Some tests change these volumes, and the expected starting gain of about 0.440 holds
        // only at 0.8.
        effectsVolume.Set(0.8f);
        musicVolume.Set(0.8f);
        ToolSoundsFixture::TearDown();
    }

    // There is no range check here, so the entity number must be a valid index into the table.
    static EntityLoop& Loop(int entity) { return EntityLoops()[static_cast<size_t>(entity)]; }

    SampleHandle hum = -1;
    SampleHandle buzz = -1;
};

TEST_F(LoopingSounds, LoopNotAskedForFadesOut)
{
    AddEntityLoopingSound(12, hum);
    // This second owner keeps the sound readable after the loop record has dropped it and the pool
    // has released it.
    std::shared_ptr<LoopingSound> sound = Loop(12).sound;
    ASSERT_NE(sound, nullptr);
    PoolSource& record = State().pool[0];
    EXPECT_EQ(record.sound, sound);
    EXPECT_EQ(SourceInt(record, AL_LOOPING), AL_TRUE);
    EXPECT_EQ(static_cast<ALuint>(SourceInt(record, AL_BUFFER)), SampleFromHandle(hum)->Buffer().Id());
    // A second request in the same frame starts nothing new.
    AddEntityLoopingSound(12, hum);
    EXPECT_FALSE(State().pool[1].active);
    Update();
    EXPECT_EQ(Loop(12).sound, sound);
    EXPECT_FALSE(sound->IsFadingOut());

    // Not asked for before this update: it fades from about 0.440 by 0.02 a frame and leaves
    // the pool in the update that brings it to 0.
    float gain = sound->currentGain;
    EXPECT_NEAR(gain, 0.440f, 5e-4f);
    Update();
    EXPECT_EQ(Loop(12).sound, nullptr);
    EXPECT_EQ(Loop(12).currentSample, -1);
    EXPECT_TRUE(sound->IsFadingOut());
    // The Update above already took the first step, so counting starts at 1. From 0.440 in steps
    // of 0.02, 21 updates leave about 0.02 and the 22nd reaches 0. The limit of 100 only stops the
    // loop from hanging if the fade never ends.
    int updates = 1;
    EXPECT_FLOAT_EQ(sound->currentGain, gain - kGainStep);
    while (record.active && updates < 100) {
        Update();
        updates++;
    }
    EXPECT_EQ(updates, 22);
    // An exact comparison works because the last step ends at 0 itself, not at a small remainder
    // or below it.
    EXPECT_EQ(sound->currentGain, 0.0f);
    EXPECT_FALSE(sound->playing);
    EXPECT_EQ(SourceInt(record, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(LoopingSounds, ClearedLoopsFadeUnlessAskedForAgain)
{
    AddEntityLoopingSound(1, hum);
    AddEntityLoopingSound(2, hum);
    AddEntityLoopingSound(3, hum);
    Update();
    // The cgame's frame: clear all, ask again for some.
    ClearAllLoopingSounds();
    AddEntityLoopingSound(1, hum);
    AddEntityLoopingSound(2, hum);
    // The order matters: the clear comes after the new request for entity 2 and cancels it, so
    // that loop fades just like entity 3, which wasn't asked for again.
    ClearLoopingSoundsForEntity(2);
    ClearLoopingSoundsForEntity(-1);
    // For -1 and 8192 the calls only have to return and leave the other loops as expected. The
    // unknown handle 12345 must not start a sound for entity 4.
    ClearLoopingSoundsForEntity(8192);
    AddEntityLoopingSound(8192, hum);
    AddEntityLoopingSound(4, 12345);
    std::shared_ptr<LoopingSound> kept = Loop(1).sound;
    std::shared_ptr<LoopingSound> cleared = Loop(2).sound;
    std::shared_ptr<LoopingSound> unasked = Loop(3).sound;
    EXPECT_EQ(Loop(4).sound, nullptr);
    Update();
    EXPECT_EQ(Loop(1).sound, kept);
    EXPECT_FALSE(kept->IsFadingOut());
    EXPECT_EQ(Loop(2).sound, nullptr);
    EXPECT_TRUE(cleared->IsFadingOut());
    EXPECT_EQ(Loop(3).sound, nullptr);
    EXPECT_TRUE(unasked->IsFadingOut());
}

TEST_F(LoopingSounds, ChangedSampleRestartsAtTheNextUpdate)
{
    AddEntityLoopingSound(40, hum);
    Update();
    std::shared_ptr<LoopingSound> old = Loop(40).sound;
    // The new handle is only noted in requestedSample. Update is what compares it with
    // currentSample, lets the old sound go and starts another.
    AddEntityLoopingSound(40, buzz);
    // Not touched until the update.
    EXPECT_EQ(Loop(40).sound, old);
    EXPECT_EQ(Loop(40).currentSample, hum);
    EXPECT_EQ(Loop(40).requestedSample, buzz);
    Update();
    std::shared_ptr<LoopingSound> replacement = Loop(40).sound;
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, old);
    EXPECT_EQ(Loop(40).currentSample, buzz);
    // Both play while the old one fades; the end of the frame cleared the new one's request.
    EXPECT_TRUE(old->IsFadingOut());
    EXPECT_TRUE(old->playing);
    EXPECT_TRUE(replacement->playing);
    EXPECT_FALSE(Loop(40).wanted);
    EXPECT_EQ(static_cast<ALuint>(SourceInt(*replacement->source, AL_BUFFER)), SampleFromHandle(buzz)->Buffer().Id());
}

TEST_F(LoopingSounds, LoopEvictedFromThePoolIsEmptiedAtTheEndOfTheUpdate)
{
    AddEntityLoopingSound(9, hum);
    std::vector<std::shared_ptr<OneShotSound>> others;
    // Together with the loop this makes 129 sounds for 128 records, so one has to give way, and
    // here it is the loop.
    for (int i = 0; i < kSourceCount; i++) {
        auto other = std::make_shared<OneShotSound>(SampleFromHandle(buzz));
        AddSound(State().localEmitter, other);
    }
    // Asked for again so that a missing request can't be the reason the record is emptied; only
    // the loss of its place in the pool can.
    AddEntityLoopingSound(9, hum);
    Update();
    EXPECT_EQ(Loop(9).sound, nullptr);
    EXPECT_EQ(Loop(9).currentSample, -1);
}

TEST_F(LoopingSounds, MusicPlaysOnTheMusicVolume)
{
    // The two volumes differ so that music following the effects volume by mistake would show a
    // different gain.
    musicVolume.Set(0.5f);
    effectsVolume.Set(1.0f);
    StartMusic("snd/hum", "snd/buzz");
    std::shared_ptr<LoopingSound> music = Music();
    ASSERT_NE(music, nullptr);
    PoolSource& record = State().pool[0];
    EXPECT_EQ(record.sound, music);
    EXPECT_EQ(music->volumeVariable, &musicVolume);
    EXPECT_FLOAT_EQ(music->currentGain, VolumeToGain(0.5f) * 0.5f);
    // The leading part first, not looping.
    EXPECT_EQ(static_cast<ALuint>(SourceInt(record, AL_BUFFER)), SampleFromHandle(hum)->Buffer().Id());
    EXPECT_EQ(SourceInt(record, AL_LOOPING), AL_FALSE);
    EXPECT_EQ(SourceInt(record, AL_SOURCE_RELATIVE), AL_TRUE);

    // Another music replaces it; two empty names leave a music with nothing to play.
    StartMusic("", "");
    EXPECT_FALSE(music->playing);
    EXPECT_EQ(SourceInt(record, AL_SOURCE_STATE), AL_STOPPED);
    std::shared_ptr<LoopingSound> silent = Music();
    ASSERT_NE(silent, nullptr);
    EXPECT_NE(silent, music);
    // The playing flag belongs to the sound and doesn't mirror OpenAL: it is true here although
    // buffer 0 means the source has nothing attached.
    EXPECT_TRUE(silent->playing);
    EXPECT_EQ(SourceInt(*silent->source, AL_BUFFER), 0);

    StopMusic();
    EXPECT_EQ(Music(), nullptr);
    EXPECT_FALSE(silent->playing);
}

TEST_F(LoopingSounds, StopAllSoundsStopsEveryPoolSound)
{
    StartMusic("snd/hum", "");
    AddEntityLoopingSound(5, buzz);
    StartLocalSound(hum);
    StopAllSounds();
    EXPECT_EQ(Music(), nullptr);
    // Music, entity loop and local sound took records 0 to 2 in that order. StopAllSounds stops
    // them but leaves them in their records; the next Update frees those and empties the loop
    // record.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        PoolSource& record = State().pool[static_cast<size_t>(i)];
        EXPECT_FALSE(record.sound->playing);
        EXPECT_EQ(SourceInt(record, AL_SOURCE_STATE), AL_STOPPED);
    }
    Update();
    for (const PoolSource& record : State().pool)
        EXPECT_FALSE(record.active);
    EXPECT_EQ(Loop(5).sound, nullptr);
}

TEST_F(LoopingSounds, ShutdownStopsTheLoopsAndTheMusic)
{
    AddEntityLoopingSound(5, buzz);
    StartMusic("snd/hum", "");
    std::shared_ptr<LoopingSound> loop = Loop(5).sound;
    std::shared_ptr<LoopingSound> music = Music();
    Shutdown();
    EXPECT_FALSE(loop->playing);
    EXPECT_FALSE(music->playing);
    EXPECT_EQ(Loop(5).sound, nullptr);
    EXPECT_EQ(Music(), nullptr);
    ASSERT_TRUE(Init());
    // The request made before Shutdown must not come back to life with the new start.
    EXPECT_EQ(Loop(5).requestedSample, -1);
}

} // namespace
} // namespace Audio
