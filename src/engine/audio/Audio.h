#pragma once

#include <string_view>

// The audio system over OpenAL. Every operation does nothing while audio is down; a failed
// start leaves the program running without sound.
namespace Audio {

// By which the cgame names a sample; 0 is the default sample "sound/null".
using SampleHandle = int;

// Opens the device (audio.al.device, else the default one) and creates everything that plays.
// True at once when audio already runs; false, with nothing allocated, when no device or
// context could be had. A missing "sound/null" is fatal.
bool Init();
// Stops every sound and releases the device; nothing when audio is not running.
void Shutdown();

// Once per client frame: gains, sound states, emitters, finished sounds.
void Update();

// The handle of the sample of that name, that of the default sample when it cannot be
// loaded; 0 while audio is down.
[[nodiscard]] SampleHandle RegisterSFX(std::string_view name);
// Around a map load: names registered in between load at the end, samples not registered
// again are freed there.
void BeginRegistration();
void EndRegistration();

} // namespace Audio
