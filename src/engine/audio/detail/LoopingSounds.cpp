/*
 * Keeps at most one looping sound per entity, which the game must ask for again in every frame.
 * AddEntityLoopingSound marks the entity's slot as wanted, UpdateEntityLoops fades out the
 * unwanted loops and exchanges changed samples, and EndEntityLoopsFrame then clears the marks for
 * the next frame. The update must therefore come after the game's requests and before the end of
 * the frame.
 */
#include "engine/audio/detail/LoopingSounds.h"

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/EntitySounds.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/detail/SourcePool.h"

namespace Audio {

namespace {

std::array<EntityLoop, kMaxEntities> entityLoops;

// The sound goes on fading on its source, which still holds it.
void FadeOutAndEmpty(EntityLoop& loop)
{
    if (loop.sound)
        loop.sound->FadeOutAndDie();
    loop = EntityLoop {};
}

} // namespace

std::array<EntityLoop, kMaxEntities>& EntityLoops() { return entityLoops; }

void AddEntityLoopingSound(int entity, SampleHandle sfx)
{
    if (!State().initialised || !IsEntityInRange(entity))
        return;
    std::shared_ptr<Sample> sample = SampleFromHandle(sfx);
    if (!sample)
        return;
    EntityLoop& loop = entityLoops[static_cast<size_t>(entity)];
    // A loop that already plays is not restarted. Only the request is noted below, and a different
    // sample is exchanged in UpdateEntityLoops.
    if (!loop.sound) {
        loop.sound = std::make_shared<LoopingSound>(std::move(sample), nullptr);
        loop.currentSample = sfx;
        AddSound(GetEmitterForEntity(entity), loop.sound);
    }
    loop.wanted = true;
    loop.requestedSample = sfx;
}

void ClearAllLoopingSounds()
{
    if (!State().initialised)
        return;
    for (EntityLoop& loop : entityLoops) {
        // The sound is left playing; UpdateEntityLoops fades it out unless it is requested again
        // first.
        if (loop.sound)
            loop.wanted = false;
    }
}

void ClearLoopingSoundsForEntity(int entity)
{
    if (!State().initialised || !IsEntityInRange(entity))
        return;
    EntityLoop& loop = entityLoops[static_cast<size_t>(entity)];
    if (loop.sound)
        loop.wanted = false;
}

void UpdateEntityLoops()
{
    for (int entity = 0; entity < kMaxEntities; entity++) {
        EntityLoop& loop = entityLoops[static_cast<size_t>(entity)];
        if (loop.sound && !loop.wanted) {
            FadeOutAndEmpty(loop);
        } else if (loop.requestedSample != loop.currentSample) {
            // Copied first because FadeOutAndEmpty resets the slot. With the slot empty,
            // AddEntityLoopingSound starts the new sample while the old one is still fading.
            SampleHandle requested = loop.requestedSample;
            FadeOutAndEmpty(loop);
            AddEntityLoopingSound(entity, requested);
        }
    }
}

void EndEntityLoopsFrame()
{
    for (EntityLoop& loop : entityLoops) {
        loop.wanted = false;
        // Nothing but the slot holds the sound, so it no longer plays; emptying the slot lets the
        // next request start a new one.
        if (loop.sound && loop.sound.use_count() == 1)
            loop = EntityLoop {};
    }
}

// Stops the sounds outright instead of fading them, so no later update is needed to finish the
// job.
void StopEntityLoops()
{
    for (EntityLoop& loop : entityLoops) {
        if (loop.sound)
            loop.sound->Stop();
        loop = EntityLoop {};
    }
}

} // namespace Audio
