/*
 * Manages the reverb effect slots: which preset each one holds, how strongly it is mixed in, and a
 * test mode that overrides them for a while. SetReverb changes a slot through ApplySlotSetting,
 * and UpdateReverbGains turns the stored ratios into gains. While testRunning is set, settings are
 * only recorded in the slots, and StopReverbTest applies them afterwards. The slots are shared
 * file state, filled by CreateReverbSlots and emptied by DestroyReverbSlots.
 */
#include "engine/audio/detail/Reverb.h"

#include <array>
#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioCvars.h"
#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/ReverbPreset.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/string/String.h"

namespace Audio {

namespace {

// Has to be a key of ReverbPresets(), because CreateReverbSlots dereferences the lookup result
// directly.
constexpr std::string_view kStartPreset = "generic";
// The share of slot 0 while a preset is tested alone.
constexpr float kTestRatio = 0.5f;

std::array<ReverbSlot, kReverbSlotCount> reverbSlots;
bool testRunning = false;

void LoadPreset(ReverbSlot& slot, const ReverbPreset& preset)
{
    ALEffect effect = ALEffect::Generate();
    effect.ApplyReverbPreset(preset);
    slot.effectSlot.SetEffect(effect);
}

void ApplySlotSetting(ReverbSlot& slot, std::string_view name, float ratio)
{
    // Only the wish is stored, so the effect under test and the ratio in force stay as they are.
    if (testRunning) {
        if (name != slot.presetName)
            slot.presetName = name;
        slot.requestedRatio = ratio;
        return;
    }
    std::string presetName(name);
    // "none" keeps the loaded preset and only drops the ratio to 0, so returning to that preset
    // needs no reload. With "generic" loaded, "none" at 0.7 gives ratio 0, and "generic" at 0.5
    // then just sets 0.5.
    if (name == "none") {
        presetName = slot.presetName;
        ratio = 0.0f;
    }
    if (presetName == slot.presetName) {
        slot.ratio = ratio;
        slot.requestedRatio = ratio;
        return;
    }
    // An unknown name leaves the slot's preset and both ratios untouched.
    const ReverbPreset* preset = FindReverbPreset(presetName);
    if (!preset) {
        audioLogger.Warn("Reverb preset '%s' doesn't exist.", presetName);
        return;
    }
    LoadPreset(slot, *preset);
    slot.presetName = std::move(presetName);
    slot.ratio = ratio;
    slot.requestedRatio = ratio;
}

} // namespace

ALEffect CreateReverbSlots()
{
    ALEffect effect = ALEffect::Generate();
    effect.ApplyReverbPreset(*FindReverbPreset(kStartPreset));
    for (ReverbSlot& slot : reverbSlots) {
        slot.effectSlot = ALEffectSlot::Generate();
        slot.effectSlot.SetEffect(effect);
        slot.effectSlot.SetGain(1.0f);
        slot.presetName = kStartPreset;
        slot.ratio = 1.0f;
        slot.requestedRatio = 1.0f;
    }
    return effect;
}

void DestroyReverbSlots()
{
    for (ReverbSlot& slot : reverbSlots)
        slot = ReverbSlot {};
    testRunning = false;
}

ALuint ReverbSlotId(int i) { return reverbSlots[static_cast<size_t>(i)].effectSlot.Id(); }

const ReverbSlot& GetReverbSlot(int i) { return reverbSlots[static_cast<size_t>(i)]; }

void SetReverb(int slot, std::string_view presetName, float ratio)
{
    // The unsigned casts let one comparison reject both ends: -1 becomes a huge number and fails
    // like 3 does. A NaN or infinite ratio would otherwise end up in the slot's gain.
    if (!State().initialised || static_cast<unsigned>(slot) >= static_cast<unsigned>(kReverbSlotCount)
        || !std::isfinite(ratio))
        return;
    ApplySlotSetting(reverbSlots[static_cast<size_t>(slot)], presetName, ratio);
}

void UpdateReverbGains()
{
    // Read once, so the slots share one intensity within a frame: 0.5 with a ratio of 0.8 gives a
    // gain of 0.4.
    float intensity = reverbIntensity.Get();
    for (ReverbSlot& slot : reverbSlots)
        slot.effectSlot.SetGain(intensity * slot.ratio);
}

bool TestReverbPreset(std::string_view name)
{
    const ReverbPreset* preset = FindReverbPreset(name);
    if (!preset)
        return false;
    testRunning = true;
    reverbSlots[1].effectSlot.SetGain(0.0f);
    reverbSlots[2].effectSlot.SetGain(0.0f);
    // Only the ratio in force changes; requestedRatio and presetName keep what StopReverbTest has
    // to bring back.
    reverbSlots[0].ratio = kTestRatio;
    LoadPreset(reverbSlots[0], *preset);
    return true;
}

void TestNoReverb()
{
    testRunning = true;
    for (ReverbSlot& slot : reverbSlots)
        slot.effectSlot.SetGain(0.0f);
}

void StopReverbTest()
{
    // Cleared first, since ApplySlotSetting would otherwise just record the settings again. A slot
    // left at "none" during the test ends with an empty name and ratio 0, so the next real preset
    // is loaded afresh.
    testRunning = false;
    // Emptying the name makes the setting reload the preset, which the test replaced.
    for (ReverbSlot& slot : reverbSlots)
        ApplySlotSetting(slot, std::exchange(slot.presetName, std::string()), slot.requestedRatio);
}

bool IsReverbTestRunning() { return testRunning; }

Cmd::CompletionList CompleteReverbPreset(std::string_view prefix)
{
    Cmd::CompletionList list;
    for (const auto& [key, preset] : ReverbPresets()) {
        if (Str::IsPrefix(prefix, key))
            list.emplace_back(key, "");
    }
    Cmd::AddToCompletion(list, prefix, { { "stop", "stops the test" }, { "none", "no effect at all" } });
    return list;
}

} // namespace Audio
