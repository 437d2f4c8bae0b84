#pragma once

#include <string_view>

#include "engine/audio/Audio.h"

// The audio operations the cgame's command buffer reaches, as a table so that a test can
// record them; the client's table calls the audio system, which does nothing while audio
// is down.
struct CGameAudioTable {
    void (*StartSound)(bool hasOrigin, const Audio::Vec3& origin, int entity, Audio::SampleHandle sfx);
    void (*StartLocalSound)(Audio::SampleHandle sfx);
    void (*ClearAllLoopingSounds)();
    void (*AddEntityLoopingSound)(int entity, Audio::SampleHandle sfx);
    void (*ClearLoopingSoundsForEntity)(int entity);
    void (*UpdateEntityPosition)(int entity, const Audio::Vec3& position);
    void (*UpdateListener)(int entity, const Audio::Axis& axis);
    void (*StartMusic)(std::string_view leadingName, std::string_view loopName);
    void (*StopMusic)();
    void (*UpdateEntityVelocity)(int entity, const Audio::Vec3& velocity);
    void (*SetReverb)(int slot, std::string_view presetName, float ratio);
    void (*BeginRegistration)();
    void (*EndRegistration)();
};

// Audio::StartSound and its neighbours.
[[nodiscard]] const CGameAudioTable& CL_CGameAudio();
