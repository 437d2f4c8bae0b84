#pragma once

#include <memory>
#include <vector>

#include "engine/audio/detail/ALObjects.h"

namespace Audio {

class Emitter;
class Sound;

inline constexpr int kSourceCount = 128;
inline constexpr float kReferenceDistance = 120.0f;
// Gains move by at most this much per frame, so a full swing takes 50 frames.
inline constexpr float kGainStep = 0.02f;

struct PoolSource {
    ALSource source;
    std::shared_ptr<Sound> sound;
    bool active = false;
    // Of its sound; every sound has priority 1.
    int priority = 0;
};

// The 128 records, created once while audio runs; their addresses never change.
[[nodiscard]] std::vector<PoolSource> CreateSourcePool();
// From the last record to the first; every sound still held elsewhere loses its source.
void DestroySourcePool(std::vector<PoolSource>& pool);

// Starts the sound on a free record, else on the first record of the lowest priority not
// above its own, evicting what played there. Nothing while audio is down.
void AddSound(std::shared_ptr<Emitter> emitter, std::shared_ptr<Sound> sound);
// The per-frame step of the sources: gain ramps, sound states, emitters, freeing the
// records of sounds that ended.
void UpdateSources(std::vector<PoolSource>& pool);

} // namespace Audio
