/*
 * Places the OpenAL source of a sound according to the emitter it plays at. SetupSource runs when
 * the sound starts and UpdateSource on every frame, and both end in MakeSourcePositional or
 * MakeSourceRelative. These two write the same set of source properties, so a source can change
 * from one kind to the other without keeping anything of the former. A sound that has no source is
 * skipped.
 */
#include "engine/audio/detail/Emitter.h"

#include "engine/audio/detail/ALObjects.h"
#include "engine/audio/detail/EntityData.h"
#include "engine/audio/detail/Reverb.h"
#include "engine/audio/detail/Sound.h"

namespace Audio {

namespace {

// Send number i is tied to reverb slot i. The null slot disconnects a send, which must be done
// explicitly because a source keeps its sends until they are set again.
void SetReverbSends(ALSource& source, bool toSlots)
{
    for (int i = 0; i < kReverbSlotCount; i++) {
        ALint slot = toSlots ? static_cast<ALint>(ReverbSlotId(i)) : AL_EFFECTSLOT_NULL;
        alSource3i(source.Id(), AL_AUXILIARY_SEND_FILTER, slot, i, AL_FILTER_NULL);
        CheckAfterCall();
    }
}

} // namespace

void MakeSourcePositional(ALSource& source, const std::array<float, 3>& position, const std::array<float, 3>& velocity)
{
    source.SetRelative(false);
    source.SetPosition(position.data());
    source.SetVelocity(velocity.data());
    SetReverbSends(source, true);
}

// In relative mode the position is an offset from the listener, so zero puts the sound at the
// listener wherever it moves.
void MakeSourceRelative(ALSource& source)
{
    constexpr std::array<float, 3> kZero { 0.0f, 0.0f, 0.0f };
    source.SetRelative(true);
    source.SetPosition(kZero.data());
    source.SetVelocity(kZero.data());
    SetReverbSends(source, false);
}

void PositionEmitter::SetupSource(Sound& sound)
{
    if (ALSource* source = sound.Source())
        MakeSourcePositional(*source, m_position, { 0.0f, 0.0f, 0.0f });
}

// The point itself is fixed; the repeat connects the sends to the slot ids as they are now.
void PositionEmitter::UpdateSource(Sound& sound) { SetupSource(sound); }

void EntityEmitter::SetupSource(Sound& sound)
{
    const EntityData& data = EntityDataOf(m_entity);
    if (ALSource* source = sound.Source())
        MakeSourcePositional(*source, data.position, data.velocity);
}

void EntityEmitter::UpdateSource(Sound& sound)
{
    ALSource* source = sound.Source();
    if (!source)
        return;
    // Asked on every frame because the listener can move to another entity while the sound plays.
    if (m_entity == ListenerEntity()) {
        MakeSourceRelative(*source);
        return;
    }
    const EntityData& data = EntityDataOf(m_entity);
    MakeSourcePositional(*source, data.position, data.velocity);
}

void LocalEmitter::SetupSource(Sound& sound)
{
    if (ALSource* source = sound.Source())
        MakeSourceRelative(*source);
}

} // namespace Audio
