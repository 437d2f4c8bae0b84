/*
 * Turns volume settings into OpenAL gains and applies the master volume, or silence, to the
 * listener.
 */
#include "engine/audio/detail/Gain.h"

#include <cmath>

#include "engine/audio/detail/ALObjects.h"
#include "engine/audio/detail/AudioCvars.h"
#include "engine/core/cvar/LegacyCvar.h"

namespace Audio {

float VolumeToGain(float volume)
{
    // The factor 2.3025851 is ln 10, which makes exp a power of ten. For 0.8: (0.64 - 0.1871081) /
    // 3 is 0.15096, 10 to that power is 1.4157, and the result is about 0.549.
    return std::exp((volume * volume - 0.1871081f) * 0.33333334f * 2.3025851f) - 0.8662248f;
}

void UpdateMasterGain()
{
    // Each option counts only together with its own window state.
    bool muted = (muteWhenMinimized.Get() && Cvar_VariableValue("com_minimized") != 0.0f)
        || (muteWhenUnfocused.Get() && Cvar_VariableValue("com_unfocused") != 0.0f);
    ALListener::SetGain(muted ? 0.0f : VolumeToGain(masterVolume.Get()));
}

} // namespace Audio
