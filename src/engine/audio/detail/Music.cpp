/*
 * Keeps one shared looping sound as the music track, starts and stops it, and can silence the
 * whole source pool. StartMusic replaces the old track through StopMusic, stores the new one in
 * Music() and hands it to the local emitter. Starting and stopping do nothing until the audio
 * state is initialised.
 */
#include "engine/audio/detail/Music.h"

#include "engine/audio/Audio.h"

#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/SampleRegistry.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/detail/SourcePool.h"

namespace Audio {

std::shared_ptr<LoopingSound>& Music()
{
    static std::shared_ptr<LoopingSound> music;
    return music;
}

void StartMusic(std::string_view leadingName, std::string_view loopName)
{
    AudioState& state = State();
    if (!state.initialised)
        return;
    auto sampleNamed = [&](std::string_view name) {
        return name.empty() ? nullptr : RegisterSample(*state.registry, name);
    };
    std::shared_ptr<Sample> leading = sampleNamed(leadingName);
    std::shared_ptr<Sample> loop = sampleNamed(loopName);
    StopMusic();
    auto music = std::make_shared<LoopingSound>(std::move(loop), std::move(leading));
    // Must be set before the sound starts: SetupSource takes the first volume from this variable,
    // which is the effects volume by default.
    music->volumeVariable = &musicVolume;
    Music() = music;
    AddSound(state.localEmitter, std::move(music));
}

void StopMusic()
{
    if (!State().initialised)
        return;
    std::shared_ptr<LoopingSound>& music = Music();
    if (!music)
        return;
    music->Stop();
    music = nullptr;
}

void StopAllSounds()
{
    AudioState& state = State();
    if (!state.initialised)
        return;
    // Also empties the music slot, which stopping the pool's sounds alone would leave set.
    StopMusic();
    for (PoolSource& record : state.pool) {
        if (record.active && record.sound)
            record.sound->Stop();
    }
}

} // namespace Audio
