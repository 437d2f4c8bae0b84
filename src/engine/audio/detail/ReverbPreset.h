#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Audio {

// What a reverb preset sets of an EAX reverb effect, in the order the effect is set up.
struct ReverbPreset {
    float density;
    float diffusion;
    float gain;
    float gainHF;
    float gainLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    float reflectionsGain;
    float reflectionsDelay;
    float lateReverbGain;
    float lateReverbDelay;
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionGainHF;
    float hfReference;
    float lfReference;
    int decayHFLimit;
};

// OpenAL Soft's standard EFX presets, keyed by their names in lower case ("generic"), built
// on first use and kept for the whole process.
[[nodiscard]] const std::map<std::string, ReverbPreset, std::less<>>& ReverbPresets();
// Exact, case-sensitive; null when there is none.
[[nodiscard]] const ReverbPreset* FindReverbPreset(std::string_view name);

} // namespace Audio
