#pragma once

#include <string>
#include <string_view>

#include "engine/audio/detail/ALObjects.h"
#include "engine/core/cmd/CmdBase.h"

namespace Audio {

inline constexpr int kReverbSlotCount = 3;

// One of the auxiliary effect slots that positional sounds send to.
struct ReverbSlot {
    ALEffectSlot effectSlot;
    // The preset loaded into the slot.
    std::string presetName;
    // The mix ratio in force.
    float ratio = 0.0f;
    // The ratio last asked for, kept while a test runs.
    float requestedRatio = 0.0f;
};

// Creates the reverb slots, each with the "generic" preset at full ratio. Returns the effect
// they were set from: each slot keeps its own copy, so the caller may delete it.
[[nodiscard]] ALEffect CreateReverbSlots();
// Deletes the slots and ends any test.
void DestroyReverbSlots();
// The effect slot id of slot i, 0 while audio is down.
[[nodiscard]] ALuint ReverbSlotId(int i);
[[nodiscard]] const ReverbSlot& GetReverbSlot(int i);

// Every frame: each slot's gain is audio.reverbIntensity times its ratio in force.
void UpdateReverbGains();

// The preset alone in slot 0 at half ratio; false, with nothing changed, when there is no
// such preset.
[[nodiscard]] bool TestReverbPreset(std::string_view name);
// All three slots silent until the test stops.
void TestNoReverb();
// Reloads what the slots were asked for while the test ran.
void StopReverbTest();
[[nodiscard]] bool IsReverbTestRunning();

// Preset keys with the prefix (case-sensitive), then "stop" and "none".
[[nodiscard]] Cmd::CompletionList CompleteReverbPreset(std::string_view prefix);

} // namespace Audio
