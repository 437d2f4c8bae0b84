/*
 * Lends a fixed set of OpenAL sources to sounds, one sound per record at a time. AddSound binds a
 * sound to a record and starts it; UpdateSources then advances it and frees the record once the
 * sound has stopped playing. Record and sound point at each other, so eviction, ending and
 * teardown all cut both links through DetachSound.
 */
#include "engine/audio/detail/SourcePool.h"

#include <algorithm>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Gain.h"
#include "engine/audio/detail/Sound.h"

namespace Audio {

namespace {

constexpr int kSoundPriority = 1;

// A sound that leaves its record loses the record too: a stop through the sound's own
// source must never reach whatever plays there next.
void DetachSound(PoolSource& record)
{
    std::shared_ptr<Sound> sound = std::move(record.sound);
    record.active = false;
    // A sound that has since been given another record keeps that link and its playing state; only
    // a sound still pointing here is cleared.
    if (sound && sound->source == &record) {
        sound->source = nullptr;
        sound->playing = false;
    }
}

// A free record wins at once. Failing that, the strict comparison keeps the first of equals, so a
// pool full of priority 1 gives up its first record.
PoolSource* ChooseRecord(std::vector<PoolSource>& pool)
{
    PoolSource* candidate = nullptr;
    for (PoolSource& record : pool) {
        if (!record.active)
            return &record;
        if (record.priority <= kSoundPriority && (!candidate || record.priority < candidate->priority))
            candidate = &record;
    }
    return candidate;
}

} // namespace

std::vector<PoolSource> CreateSourcePool()
{
    std::vector<PoolSource> pool(kSourceCount);
    for (PoolSource& record : pool)
        record.source = ALSource::Generate();
    return pool;
}

void DestroySourcePool(std::vector<PoolSource>& pool)
{
    for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
        DetachSound(*it);
        it->source.ResetBuffers();
        it->source.Release();
    }
    pool.clear();
}

void AddSound(std::shared_ptr<Emitter> emitter, std::shared_ptr<Sound> sound)
{
    AudioState& state = State();
    if (!state.initialised)
        return;
    PoolSource* record = ChooseRecord(state.pool);
    if (!record)
        return;

    if (record->active) {
        record->source.Stop();
        record->source.ResetBuffers();
        DetachSound(*record);
    }
    ALSource& source = record->source;
    // With no buffer attached the source has no static or streaming type, so the next sound may
    // use either.
    alSourcei(source.Id(), AL_BUFFER, 0);
    CheckAfterCall();

    sound->emitter = emitter;
    sound->source = record;
    source.SetLooping(false);
    sound->SetupSource(source);
    alSourcef(source.Id(), AL_REFERENCE_DISTANCE, kReferenceDistance);
    CheckAfterCall();
    emitter->SetupSource(*sound);
    emitter->UpdateSource(*sound);

    record->sound = sound;
    record->priority = kSoundPriority;
    record->active = true;

    // The gain starts at its target, so a new sound doesn't fade in; the ramp in UpdateSources
    // acts on later changes.
    sound->currentGain = VolumeToGain(sound->VolumeValue()) * sound->volumeFactor;
    source.SetGain(sound->currentGain);
    source.Play();
    sound->playing = true;
}

void UpdateSources(std::vector<PoolSource>& pool)
{
    for (PoolSource& record : pool) {
        if (!record.active)
            continue;
        std::shared_ptr<Sound> sound = record.sound;
        if (sound && sound->playing) {
            float target = VolumeToGain(sound->VolumeValue()) * sound->volumeFactor;
            // Clamping to the target prevents overshoot: from 0.50 towards 0.47 the gain goes to
            // 0.48, then 0.47.
            if (sound->currentGain > target)
                sound->currentGain = std::max(sound->currentGain - kGainStep, target);
            else if (sound->currentGain < target)
                sound->currentGain = std::min(sound->currentGain + kGainStep, target);
            record.source.SetGain(sound->currentGain);
            sound->UpdateState();
            if (sound->playing)
                sound->emitter->UpdateSource(*sound);
            if (sound->playing)
                continue;
        }
        DetachSound(record);
    }
}

} // namespace Audio
