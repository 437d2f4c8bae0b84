#pragma once

#include <string>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"

namespace Audio {

extern Cvar::Range<Cvar::Cvar<float>> masterVolume;
extern Cvar::Range<Cvar::Cvar<float>> musicVolume;
extern Cvar::Range<Cvar::Cvar<float>> effectsVolume;
extern Cvar::Cvar<bool> muteWhenMinimized;
extern Cvar::Cvar<bool> muteWhenUnfocused;
extern Cvar::Range<Cvar::Cvar<float>> dopplerExaggeration;
extern Cvar::Range<Cvar::Cvar<float>> reverbIntensity;
extern Cvar::Cvar<std::string> alDevice;
extern Cvar::Cvar<std::string> availableDevices;
extern Cvar::Cvar<std::string> availableCaptureDevices;
extern Cvar::Cvar<bool> checkAllCalls;

// Messages of the audio system; those about opening the device go to the default logger.
extern Log::Logger audioLogger;

} // namespace Audio
