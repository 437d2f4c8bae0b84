#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/EntityData.h"

namespace Audio {

class EntityEmitter;
class PositionEmitter;

// Emitters shared by the sounds of one entity and of nearby points; released by the update
// once no sound uses them.
struct EmitterTables {
    std::array<std::shared_ptr<EntityEmitter>, kMaxEntities> entities;
    std::vector<std::shared_ptr<PositionEmitter>> positions;
};

[[nodiscard]] EmitterTables& Emitters();

// Taken as unsigned, at most 8191.
[[nodiscard]] bool IsEntityInRange(int entity);
// No component infinite or not a number.
[[nodiscard]] bool IsValidVector(const Vec3& vector);

// The entity's emitter, made on first use.
[[nodiscard]] std::shared_ptr<EntityEmitter> GetEmitterForEntity(int entity);

// The per-frame step of the emitters: their hooks, then the release of those that only the
// tables still hold, keeping the order of the position emitters.
void UpdateEmitters();
void ReleaseEmitters();

} // namespace Audio
