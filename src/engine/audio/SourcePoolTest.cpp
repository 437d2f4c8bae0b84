/*
 * Plays sounds through the pool of OpenAL sources and compares the engine's records with what
 * OpenAL reports for the same source. AddSound gives a sound a pool record, sets the source up and
 * starts it before returning; while it plays, sound and record point at each other. Update then
 * moves gains, refreshes positions and frees records whose sound has ended. With no free record,
 * the new sound takes over record 0 and the sound that was there loses its source.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/testing/AudioTestTools.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/EntityData.h"
#include "engine/audio/detail/Gain.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/audio/detail/Sound.h"

namespace Audio {
namespace {

using TestTools::ActiveRecords;
using TestTools::SourceInt;

class SourcePool : public TestTools::ToolSoundsFixture<SourcePool> {
public:
    // With a 44-byte WAV header, cutting at 1045 bytes leaves 1001 bytes of samples, which is no
    // whole number of 16-bit samples, so OpenAL refuses the upload of cut.wav.
    static std::vector<TestTools::SoundFolder> Folders()
    {
        // Long enough to go on playing on the null device while a test runs.
        return { { "pool", { "sox -n -r 8000 -b 8 -c 1 snd/long.wav synth 60 sine 440",
                              "sox -n -r 8000 -b 8 -c 1 snd/other.wav synth 60 sine 660",
                              "sox -n -r 8000 -b 16 -c 1 snd/full.wav synth 0.1 sine 440",
                              "head -c 1045 snd/full.wav > snd/cut.wav" } } };
    }

protected:
    void SetUp() override
    {
        ToolSoundsFixture::SetUp();
        ASSERT_TRUE(Init());
    }
    void TearDown() override
    {
        // A changed volume would carry over into the next test, and GainsRampByTheStep starts from
        // 0.8 without setting it.
        effectsVolume.Set(0.8f);
        AudioFixture::TearDown();
    }

    // The caller gets a share of the sound, so it can still be inspected after the pool has
    // dropped it.
    static std::shared_ptr<OneShotSound> StartOneShot(const std::string& name)
    {
        auto sound = std::make_shared<OneShotSound>(RegisterSample(*State().registry, name));
        AddSound(State().localEmitter, sound);
        return sound;
    }


    static float SourceGain(const PoolSource& record)
    {
        ALfloat gain = -1.0f;
        alGetSourcef(record.source.Id(), AL_GAIN, &gain);
        return gain;
    }

};

TEST(VolumeToGain, FollowsTheCurve)
{
    struct Case {
        float volume;
        float gain;
        float tolerance;
    };
    // 0.99999994 is the float just below 1; the tolerance of 1e-7 lets 1 itself pass as well.
    const Case cases[] = {
        { 0.0f, 0.0f, 1e-6f },
        { 0.5f, 0.183f, 5e-4f },
        { 0.8f, 0.549f, 5e-4f },
        { 1.0f, 0.99999994f, 1e-7f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_NEAR(VolumeToGain(c.volume), c.gain, c.tolerance);
    }
    // Rising all the way.
    for (float v = 0.0f; v < 1.0f; v += 0.05f)
        EXPECT_LT(VolumeToGain(v), VolumeToGain(v + 0.05f));
}

TEST_F(SourcePool, The129thSoundEvictsRecordZero)
{
    std::vector<PoolSource>& pool = State().pool;
    std::vector<std::shared_ptr<OneShotSound>> sounds;
    for (int i = 0; i < kSourceCount; i++)
        sounds.push_back(StartOneShot("snd/long"));
    for (int i = 0; i < kSourceCount; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pool[i].active);
        EXPECT_EQ(pool[i].sound, sounds[i]);
        EXPECT_EQ(sounds[i]->source, &pool[i]);
        EXPECT_TRUE(sounds[i]->playing);
        EXPECT_EQ(SourceInt(pool[i], AL_SOURCE_STATE), AL_PLAYING);
    }

    // Setting up the sources, sends to all three reverb slots included, raised no error that
    // could be taken for an upload's.
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);

    std::shared_ptr<OneShotSound> last = StartOneShot("snd/other");
    // Registering the name again returns the handle of the sample already loaded. The name check
    // rules out the default sample, which a failed load would hand out.
    std::shared_ptr<Sample> other = SampleFromHandle(RegisterSFX("snd/other"));
    ASSERT_EQ(other->Name(), "snd/other");
    ALuint otherBuffer = other->Buffer().Id();
    EXPECT_EQ(pool[0].sound, last);
    EXPECT_EQ(last->source, &pool[0]);
    EXPECT_EQ(static_cast<ALuint>(SourceInt(pool[0], AL_BUFFER)), otherBuffer);
    EXPECT_EQ(SourceInt(pool[0], AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(pool[1].sound, sounds[1]);

    // The evicted sound lost its source: its own updates no longer reach record 0.
    EXPECT_EQ(sounds[0]->source, nullptr);
    EXPECT_FALSE(sounds[0]->playing);
    EXPECT_EQ(sounds[0]->Source(), nullptr);
    sounds[0]->UpdateState();
    EXPECT_EQ(SourceInt(pool[0], AL_SOURCE_STATE), AL_PLAYING);

    Update();
    for (int i = 0; i < kSourceCount; i++)
        EXPECT_TRUE(pool[i].active) << i;

    // A positional sound, evicting record 0 again, sends to the three reverb slots without error.
    auto positional = std::make_shared<OneShotSound>(other);
    AddSound(std::make_shared<PositionEmitter>(std::array<float, 3> { 100.0f, 0.0f, 0.0f }), positional);
    EXPECT_EQ(pool[0].sound, positional);
    EXPECT_EQ(SourceInt(pool[0], AL_SOURCE_RELATIVE), AL_FALSE);
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
}

TEST_F(SourcePool, GainsRampByTheStep)
{
    std::shared_ptr<OneShotSound> sound = StartOneShot("snd/long");
    PoolSource& record = State().pool[0];
    // The volume counts twice, once through the curve and once as a plain factor, so 0.8 gives
    // about 0.549 * 0.8 = 0.44.
    float gain = VolumeToGain(0.8f) * 0.8f;
    EXPECT_NEAR(gain, 0.440f, 5e-4f);
    EXPECT_FLOAT_EQ(sound->currentGain, gain);
    EXPECT_FLOAT_EQ(SourceGain(record), gain);

    effectsVolume.Set(0.5f);
    float target = VolumeToGain(0.5f) * 0.5f;
    EXPECT_NEAR(target, 0.092f, 5e-4f);
    int frames = 0;
    // The exact comparison can end the loop because the last step is clamped to the target. The
    // limit of 100 frames stops a ramp that doesn't arrive.
    while (sound->currentGain != target && frames < 100) {
        float before = sound->currentGain;
        Update();
        frames++;
        EXPECT_FLOAT_EQ(sound->currentGain, std::max(before - kGainStep, target));
        EXPECT_FLOAT_EQ(SourceGain(record), sound->currentGain);
    }
    // The distance is about 0.440 - 0.092 = 0.348; a remainder smaller than a step still costs a
    // whole frame, hence the rounding up.
    EXPECT_EQ(frames, static_cast<int>(std::ceil((gain - target) / kGainStep)));
    Update();
    EXPECT_FLOAT_EQ(sound->currentGain, target);

    // A sound starts at its gain at once, not on a ramp.
    for (float volume : { 0.0f, 1.0f }) {
        SCOPED_TRACE(volume);
        effectsVolume.Set(volume);
        std::shared_ptr<OneShotSound> started = StartOneShot("snd/other");
        // At 0 and 1 the curve and the factor give the volume itself back, so it can serve as the
        // expected gain.
        EXPECT_NEAR(started->currentGain, volume, 1e-6f);
        EXPECT_NEAR(SourceGain(*started->source), volume, 1e-6f);
    }
}

TEST_F(SourcePool, SoundsWithNothingToPlayLeaveAtTheNextUpdate)
{
    // Inside a registration phase the load waits for EndRegistration, so a failed one leaves a
    // sample with its own handle and no buffer. Outside a phase RegisterSFX would return the
    // default sample instead.
    BeginRegistration();
    SampleHandle cut = RegisterSFX("snd/cut.wav");
    EndRegistration();
    std::shared_ptr<Sample> bufferless = SampleFromHandle(cut);
    ASSERT_EQ(bufferless->Buffer().Id(), 0u);

    auto oneShot = std::make_shared<OneShotSound>(bufferless);
    AddSound(State().localEmitter, oneShot);
    auto stream = std::make_shared<StreamingSound>();
    AddSound(State().localEmitter, stream);
    std::vector<PoolSource>& pool = State().pool;
    // Having nothing to play doesn't keep a sound out of the pool; both hold a record until the
    // update.
    ASSERT_TRUE(pool[0].active);
    ASSERT_TRUE(pool[1].active);

    Update();
    EXPECT_FALSE(oneShot->playing);
    EXPECT_FALSE(stream->playing);
    EXPECT_FALSE(pool[0].active);
    EXPECT_FALSE(pool[1].active);
    EXPECT_EQ(pool[1].sound, nullptr);

    // A buffer appended to a stream that ended is dropped.
    ALBuffer buffer = ALBuffer::Generate();
    ALuint id = buffer.Id();
    stream->AppendBuffer(std::move(buffer));
    EXPECT_FALSE(alIsBuffer(id));
    EXPECT_EQ(SourceInt(pool[1], AL_BUFFERS_QUEUED), 0);
}

TEST_F(SourcePool, EntityEmitterTurnsRelativeForTheListenerEntity)
{
    constexpr int kEntity = 17;
    EntityDataOf(kEntity) = { { 10.0f, 20.0f, 30.0f }, { 1.0f, 0.0f, 0.0f } };
    // ListenerEntity returns a reference, so the test can make the listener this entity. It is set
    // back to -1 at the end for the tests that follow.
    ListenerEntity() = kEntity;
    auto sound = std::make_shared<OneShotSound>(RegisterSample(*State().registry, "snd/long"));
    AddSound(std::make_shared<EntityEmitter>(kEntity), sound);
    PoolSource& record = State().pool[0];
    // The first setup is positional, at the entity; the update right after it, and every
    // frame after that, makes it relative.
    EXPECT_EQ(SourceInt(record, AL_SOURCE_RELATIVE), AL_TRUE);

    ListenerEntity() = -1;
    Update();
    EXPECT_EQ(SourceInt(record, AL_SOURCE_RELATIVE), AL_FALSE);
    ALfloat position[3] = {};
    alGetSourcefv(record.source.Id(), AL_POSITION, position);
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float> { 10.0f, 20.0f, 30.0f }));

    ListenerEntity() = kEntity;
    Update();
    EXPECT_EQ(SourceInt(record, AL_SOURCE_RELATIVE), AL_TRUE);
    alGetSourcefv(record.source.Id(), AL_POSITION, position);
    // A relative source at zero sits on the listener; the entity's coordinates, left in place,
    // would act as an offset from it.
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float> { 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
    ListenerEntity() = -1;
}

} // namespace
} // namespace Audio
