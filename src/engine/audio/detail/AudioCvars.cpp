/*
 * Defines the settings of the audio system and its logger as global objects, which the other audio
 * sources reach through extern declarations. The ranged settings list their default first, then
 * the lowest and highest value.
 */
#include "engine/audio/detail/AudioCvars.h"

namespace Audio {

// A position on a scale, not a gain: UpdateMasterGain puts it through VolumeToGain, so the default
// of 0.8 gives a listener gain of about 0.55.
Cvar::Range<Cvar::Cvar<float>> masterVolume("audio.volume.master", "the global audio volume", Cvar::Archive, 0.8f,
    0.0f, 1.0f);
Cvar::Range<Cvar::Cvar<float>> musicVolume("audio.volume.music", "the volume of the music", 0, 0.8f, 0.0f, 1.0f);
Cvar::Range<Cvar::Cvar<float>> effectsVolume("audio.volume.effects", "the volume of the effects", 0, 0.8f, 0.0f,
    1.0f);
// Takes effect only while com_minimized is non-zero; the listener gain is then 0 and masterVolume
// keeps its value.
Cvar::Cvar<bool> muteWhenMinimized("audio.muteWhenMinimized", "should the game be muted when minimized", 0, false);
Cvar::Cvar<bool> muteWhenUnfocused("audio.muteWhenUnfocused", "should the game be muted when not focused", 0, false);
Cvar::Range<Cvar::Cvar<float>> dopplerExaggeration("audio.dopplerExaggeration",
    "controls the pitch change of the doppler effect", Cvar::Archive, 0.4f, 0.0f, 1.0f);
Cvar::Range<Cvar::Cvar<float>> reverbIntensity("audio.reverbIntensity", "the intensity of the reverb effects",
    Cvar::Archive, 1.0f, 0.0f, 1.0f);
Cvar::Cvar<std::string> alDevice("audio.al.device", "the OpenAL device to use", Cvar::Archive, "");
Cvar::Cvar<std::string> availableDevices("audio.al.availableDevices", "the available OpenAL devices",
    Cvar::ReadOnly, "");
Cvar::Cvar<std::string> availableCaptureDevices("audio.al.availableCaptureDevices",
    "the available capture OpenAL devices", Cvar::ReadOnly, "");
// While on, CheckAfterCall reads, and so clears, the OpenAL error after each call it follows.
Cvar::Cvar<bool> checkAllCalls("audio.al.checkAllCalls", "check all OpenAL calls for errors", 0, false);

Log::Logger audioLogger("audio", "", Log::Level::WARNING);

} // namespace Audio
