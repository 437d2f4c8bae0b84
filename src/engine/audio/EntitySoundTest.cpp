/*
 * Checks where entity sounds play and how long their emitters live. The tests start sounds and
 * store entity positions through the public calls, run Update, and then read the result from the
 * source pool, the emitter lists and OpenAL itself. Positions are stored at once but reach the
 * sources in Update, and an emitter leaves one update after its last sound, so the number of
 * Update calls between the steps matters.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/EntityData.h"
#include "engine/audio/detail/EntitySounds.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/testing/AudioTestTools.h"

namespace Audio {
namespace {

using TestTools::ActiveRecords;
using TestTools::SourceInt;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Starts audio for each test with one 60-second tone, long enough that a sound ends only when a
// test stops it.
class EntitySounds : public TestTools::ToolSoundsFixture<EntitySounds> {
public:
    static std::vector<TestTools::SoundFolder> Folders()
    {
        return { { "entity", { "sox -n -r 8000 -b 8 -c 1 snd/long.wav synth 60 sine 440" } } };
    }

protected:
    void SetUp() override
    {
        ToolSoundsFixture::SetUp();
        ASSERT_TRUE(Init());
        sfx = RegisterSFX("snd/long");
        // Handle 0 is the default sample, so a positive one shows that the tone itself was loaded.
        ASSERT_GT(sfx, 0);
    }
    void TearDown() override
    {
        // The listener entity is set back by hand, so that the next test starts with none; the
        // last test here expects -1.
        ListenerEntity() = -1;
        ToolSoundsFixture::TearDown();
    }

    static Vec3 SourcePosition(int record)
    {
        Vec3 position {};
        alGetSourcefv(State().pool[static_cast<size_t>(record)].source.Id(), AL_POSITION, position.data());
        return position;
    }
    static ALint SourceRelative(int record)
    {
        // Starts at a value that is neither AL_TRUE nor AL_FALSE, so a query that fails cannot
        // pass for an answer.
        ALint relative = -1;
        alGetSourcei(State().pool[static_cast<size_t>(record)].source.Id(), AL_SOURCE_RELATIVE, &relative);
        return relative;
    }

    SampleHandle sfx = -1;
};

TEST_F(EntitySounds, NearbyOriginsShareAPositionEmitter)
{
    struct Case {
        float second;
        size_t emitters;
    };
    // An emitter is shared up to and including a distance of 1 unit: origins at 10 and 11 use one,
    // origins at 10 and 11.1 use two.
    const Case cases[] = { { 0.9f, 1 }, { 1.0f, 1 }, { 1.1f, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        StopAllSounds();
        Update();
        // The first update frees the stopped sounds, and the second drops the emitters that
        // nothing uses any more. With one alone, the list would not be empty yet.
        Update();
        ASSERT_TRUE(Emitters().positions.empty());
        StartSound(true, { 10.0f, 0.0f, 0.0f }, 3, sfx);
        StartSound(true, { 10.0f + c.second, 0.0f, 0.0f }, 3, sfx);
        EXPECT_EQ(Emitters().positions.size(), c.emitters);
        EXPECT_EQ(State().pool[0].sound->emitter, Emitters().positions.front());
        // The origin wins over the entity: no entity emitter was made.
        EXPECT_EQ(Emitters().entities[3], nullptr);
        // The shared emitter stays at the origin of the first sound; the second does not move it.
        EXPECT_EQ(SourcePosition(0), (Vec3 { 10.0f, 0.0f, 0.0f }));
        EXPECT_EQ(SourceRelative(0), AL_FALSE);
    }
}

TEST_F(EntitySounds, EntityOutOfRangePlaysAtTheCarriedOrigin)
{
    // 9000 is above the last entity number, 8191, so the origin is used although hasOrigin is
    // false.
    StartSound(false, { 5.0f, 6.0f, 7.0f }, 9000, sfx);
    ASSERT_EQ(ActiveRecords(), 1);
    ASSERT_EQ(Emitters().positions.size(), 1u);
    EXPECT_EQ(SourcePosition(0), (Vec3 { 5.0f, 6.0f, 7.0f }));

    // Nothing plays at an origin that is not finite, nor for an unusable handle.
    for (const Vec3& origin : { Vec3 { kInfinity, 0.0f, 0.0f }, Vec3 { 0.0f, kNaN, 0.0f } }) {
        // Covers both ways to an origin: an entity out of range here, and hasOrigin set in the
        // next call.
        StartSound(false, origin, -1, sfx);
        StartSound(true, origin, 4, sfx);
    }
    StartSound(true, { 0.0f, 0.0f, 0.0f }, -1, 9999);
    StartSound(true, { 0.0f, 0.0f, 0.0f }, -1, -1);
    StartLocalSound(9999);
    EXPECT_EQ(ActiveRecords(), 1);
    EXPECT_EQ(Emitters().positions.size(), 1u);
}

TEST_F(EntitySounds, EntitySoundsFollowTheStoredPosition)
{
    // The highest valid entity number, so the end of the range is tested along with the storage.
    constexpr int kEntity = 8191;
    UpdateEntityPosition(kEntity, { 1.0f, 2.0f, 3.0f });
    UpdateEntityVelocity(kEntity, { 0.5f, 0.0f, 0.0f });
    // The origin is not looked at when the sound plays on a valid entity, so even NaN there does
    // no harm.
    StartSound(false, { kNaN, kNaN, kNaN }, kEntity, sfx);
    StartSound(false, { 0.0f, 0.0f, 0.0f }, kEntity, sfx);
    ASSERT_NE(Emitters().entities[kEntity], nullptr);
    EXPECT_EQ(State().pool[0].sound->emitter, Emitters().entities[kEntity]);
    EXPECT_EQ(State().pool[1].sound->emitter, Emitters().entities[kEntity]);
    EXPECT_EQ(SourcePosition(0), (Vec3 { 1.0f, 2.0f, 3.0f }));

    // Bad numbers and vectors are ignored; a good position reaches the source at the next update.
    const Vec3 ignored { 100.0f, 100.0f, 100.0f };
    // One below the range, one just above it, and one far outside.
    for (int entity : { -1, 8192, 1 << 30 })
        UpdateEntityPosition(entity, ignored);
    UpdateEntityPosition(kEntity, { kNaN, 0.0f, 0.0f });
    UpdateEntityVelocity(kEntity, { 0.0f, -kInfinity, 0.0f });
    EXPECT_EQ(EntityDataOf(kEntity).position, (Vec3 { 1.0f, 2.0f, 3.0f }));
    EXPECT_EQ(EntityDataOf(kEntity).velocity, (Vec3 { 0.5f, 0.0f, 0.0f }));
    // A bad number must be dropped, not clamped or wrapped: -1 clamped, or 8192 taken modulo 8192,
    // would have written to entity 0.
    EXPECT_EQ(EntityDataOf(0).position, (Vec3 {}));
    UpdateEntityPosition(kEntity, { 4.0f, 5.0f, 6.0f });
    // The new position is stored, but the source keeps the old one until Update.
    EXPECT_EQ(SourcePosition(0), (Vec3 { 1.0f, 2.0f, 3.0f }));
    Update();
    EXPECT_EQ(SourcePosition(0), (Vec3 { 4.0f, 5.0f, 6.0f }));
    EXPECT_EQ(SourcePosition(1), (Vec3 { 4.0f, 5.0f, 6.0f }));
    Vec3 velocity {};
    alGetSourcefv(State().pool[0].source.Id(), AL_VELOCITY, velocity.data());
    EXPECT_EQ(velocity, (Vec3 { 0.5f, 0.0f, 0.0f }));
    // Clears the stored position and velocity, so that no later test starts from them.
    EntityDataOf(kEntity) = {};
}

TEST_F(EntitySounds, EmittersLeaveOnceNoSoundUsesThem)
{
    StartSound(false, {}, 7, sfx);
    StartSound(true, { 50.0f, 0.0f, 0.0f }, -1, sfx);
    StartSound(true, { 90.0f, 0.0f, 0.0f }, -1, sfx);
    StartSound(true, { 70.0f, 0.0f, 0.0f }, -1, sfx);
    ASSERT_EQ(Emitters().positions.size(), 3u);
    // A weak pointer watches the emitter without keeping it alive, so it can show at the end that
    // nothing holds it.
    std::weak_ptr<EntityEmitter> entityEmitter = Emitters().entities[7];
    Update();
    EXPECT_NE(Emitters().entities[7], nullptr);
    EXPECT_EQ(Emitters().positions.size(), 3u);

    // The sound at 90 ends; its emitter goes at the next update, the others keep their order.
    State().pool[2].sound->Stop();
    Update();
    // Emitters are looked at before the pool drops ended sounds, so in this update the emitter at
    // 90 still has its user.
    EXPECT_EQ(Emitters().positions.size(), 3u);
    Update();
    ASSERT_EQ(Emitters().positions.size(), 2u);
    EXPECT_EQ(Emitters().positions[0]->Position()[0], 50.0f);
    EXPECT_EQ(Emitters().positions[1]->Position()[0], 70.0f);

    StopAllSounds();
    Update();
    Update();
    EXPECT_EQ(Emitters().entities[7], nullptr);
    EXPECT_TRUE(entityEmitter.expired());
    EXPECT_TRUE(Emitters().positions.empty());
}

TEST_F(EntitySounds, ListenerEntitySoundsPlayAtTheListener)
{
    UpdateEntityPosition(5, { 10.0f, 20.0f, 30.0f });
    UpdateEntityVelocity(5, { 1.0f, 2.0f, 3.0f });
    UpdateEntityPosition(6, { -1.0f, 0.0f, 0.0f });
    StartSound(false, {}, 5, sfx);
    const Axis axis { Vec3 { 0.0f, 1.0f, 0.0f }, Vec3 { -1.0f, 0.0f, 0.0f }, Vec3 { 0.0f, 0.0f, 1.0f } };
    UpdateListener(5, axis);
    EXPECT_EQ(ListenerEntity(), 5);
    Vec3 position {};
    alGetListenerfv(AL_POSITION, position.data());
    EXPECT_EQ(position, (Vec3 { 10.0f, 20.0f, 30.0f }));
    Vec3 velocity {};
    alGetListenerfv(AL_VELOCITY, velocity.data());
    EXPECT_EQ(velocity, (Vec3 { 1.0f, 2.0f, 3.0f }));
    std::array<float, 6> orientation {};
    alGetListenerfv(AL_ORIENTATION, orientation.data());
    // OpenAL takes the forward vector followed by the up vector; the left one, axis[1], is not
    // passed on.
    EXPECT_EQ(orientation, (std::array<float, 6> { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f }));

    // Relative from the next update on.
    EXPECT_EQ(SourceRelative(0), AL_FALSE);
    Update();
    // A source on the listener's entity is placed relative to the listener, so it moves along with
    // the listener.
    EXPECT_EQ(SourceRelative(0), AL_TRUE);

    // A non-finite direction, even the unused left one, changes nothing; nor does a bad entity.
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Axis bad = axis;
        bad[static_cast<size_t>(i)][1] = kNaN;
        // Entity 6 is valid, so the bad axis alone can be the reason for the refusal.
        UpdateListener(6, bad);
        EXPECT_EQ(ListenerEntity(), 5);
    }
    UpdateListener(-1, axis);
    UpdateListener(8192, axis);
    EXPECT_EQ(ListenerEntity(), 5);
    alGetListenerfv(AL_POSITION, position.data());
    EXPECT_EQ(position, (Vec3 { 10.0f, 20.0f, 30.0f }));

    UpdateListener(6, axis);
    Update();
    // Once entity 6 is the listener, the sound on entity 5 becomes an ordinary one again, at the
    // stored position of entity 5.
    EXPECT_EQ(SourceRelative(0), AL_FALSE);
    EXPECT_EQ(SourcePosition(0), (Vec3 { 10.0f, 20.0f, 30.0f }));
    EXPECT_EQ(CheckALError(-1), AL_NO_ERROR);
    EntityDataOf(5) = {};
    EntityDataOf(6) = {};
}

TEST_F(EntitySounds, NothingHappensWhileAudioIsDown)
{
    Shutdown();
    StartSound(true, { 0.0f, 0.0f, 0.0f }, -1, sfx);
    StartSound(false, {}, 3, sfx);
    AddEntityLoopingSound(3, sfx);
    UpdateEntityPosition(3, { 1.0f, 1.0f, 1.0f });
    UpdateListener(3, Axis {});
    StartMusic("snd/long", "");
    SetReverb(0, "cave", 1.0f);
    EXPECT_TRUE(Emitters().positions.empty());
    EXPECT_EQ(Emitters().entities[3], nullptr);
    // Positions are not even stored while audio is down, so nothing from that time shows up after
    // a restart.
    EXPECT_EQ(EntityDataOf(3).position, (Vec3 {}));
    EXPECT_EQ(ListenerEntity(), -1);
}

} // namespace
} // namespace Audio
