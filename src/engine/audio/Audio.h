#pragma once

#include <array>
#include <string_view>

// The audio system over OpenAL. Every operation does nothing while audio is down; a failed
// start leaves the program running without sound.
namespace Audio {

// By which the cgame names a sample; 0 is the default sample "sound/null".
using SampleHandle = int;
using Vec3 = std::array<float, 3>;
// The listener's directions: forward, left, up.
using Axis = std::array<Vec3, 3>;

// Opens the device (audio.al.device, else the default one) and creates everything that plays.
// True at once when audio already runs; false, with nothing allocated, when no device or
// context could be had. A missing "sound/null" is fatal.
bool Init();
// Stops every sound and releases the device; nothing when audio is not running.
void Shutdown();

// Once per client frame, never waiting: the entity loops against what the cgame asked for,
// the listener gain, the capture test, emitters, reverb and Doppler, then every playing
// sound's gain ramp and state, freeing the sources of sounds that ended.
void Update();

// The handle of the sample of that name, that of the default sample when it cannot be
// loaded; 0 while audio is down.
[[nodiscard]] SampleHandle RegisterSFX(std::string_view name);
// Around a map load: names registered in between load at the end, samples not registered
// again are freed there.
void BeginRegistration();
void EndRegistration();

// Entity numbers run from 0 to 8191; calls with another number, an unusable handle or a
// vector that is not finite do nothing.

// Plays the sample once: at the origin when hasOrigin is set, else on the entity; an entity
// out of range plays at the origin anyway.
void StartSound(bool hasOrigin, const Vec3& origin, int entity, SampleHandle sfx);
// Plays the sample once at the listener.
void StartLocalSound(SampleHandle sfx);
// Keeps the entity's looping sound for this frame; a loop not asked for again before the
// next update fades out.
void AddEntityLoopingSound(int entity, SampleHandle sfx);
void ClearAllLoopingSounds();
void ClearLoopingSoundsForEntity(int entity);
// Sources follow in the next update, the listener in the next UpdateListener.
void UpdateEntityPosition(int entity, const Vec3& position);
void UpdateEntityVelocity(int entity, const Vec3& velocity);
// The listener becomes the entity, at its stored position and velocity, facing axis[0] with
// axis[2] up; sounds on the entity play at the listener.
void UpdateListener(int entity, const Axis& axis);
// The leading sample plays once, then the loop sample loops, on the music volume; an empty
// name is no sample.
void StartMusic(std::string_view leadingName, std::string_view loopName);
void StopMusic();
// The music and every sound in the pool.
void StopAllSounds();

// Loads the named reverb preset into slot 0, 1 or 2 with the mix ratio; "none" silences the
// slot. While "testReverb" runs the setting is only recorded, and applied when it stops.
void SetReverb(int slot, std::string_view presetName, float ratio);

} // namespace Audio
