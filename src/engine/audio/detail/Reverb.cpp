#include "engine/audio/detail/Reverb.h"

#include <array>
#include <string>



namespace Audio {

namespace {

struct ReverbSlot {
    ALEffectSlot effectSlot;
    std::string presetName;
    float ratio = 0.0f;
    float targetRatio = 0.0f;
};

std::array<ReverbSlot, kReverbSlotCount> reverbSlots;

} // namespace

ALEffect CreateReverbSlots()
{
    const EFXEAXREVERBPROPERTIES generic = EFX_REVERB_PRESET_GENERIC;
    ALEffect effect = ALEffect::Generate();
    effect.ApplyReverbPreset(generic);
    for (ReverbSlot& slot : reverbSlots) {
        slot.effectSlot = ALEffectSlot::Generate();
        slot.effectSlot.SetEffect(effect);
        slot.effectSlot.SetGain(1.0f);
        slot.presetName = "generic";
        slot.ratio = 1.0f;
        slot.targetRatio = 1.0f;
    }
    return effect;
}

void DestroyReverbSlots()
{
    for (ReverbSlot& slot : reverbSlots)
        slot = ReverbSlot {};
}

ALuint ReverbSlotId(int i) { return reverbSlots[static_cast<size_t>(i)].effectSlot.Id(); }

} // namespace Audio
