/*
 * Starts one-shot sounds and takes in the positions, velocities and listener that the game
 * reports. A sound started here is tied to an emitter from the shared tables, or to the local
 * emitter, and handed to AddSound. The tables and the sounds own emitters jointly through shared
 * pointers, so a use count of 1 tells UpdateEmitters that no sound needs one any more. Game input
 * is checked here, before it reaches the entity array or OpenAL.
 */
#include "engine/audio/detail/EntitySounds.h"

#include <cmath>

#include "engine/audio/detail/AudioState.h"
#include "engine/audio/detail/Emitter.h"
#include "engine/audio/detail/Sample.h"
#include "engine/audio/detail/Sound.h"
#include "engine/audio/detail/SourcePool.h"

namespace Audio {

namespace {

// Sounds started this close to an existing point share its emitter.
constexpr float kSharedEmitterDistanceSquared = 1.0f;

float DistanceSquared(const Vec3& a, const Vec3& b)
{
    float sum = 0.0f;
    for (size_t i = 0; i < a.size(); i++)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// Returns the first emitter that is near enough, and the sound then plays at that emitter's point
// instead of its own. With an emitter at (0, 0, 0), a sound at (0.6, 0.6, 0) has a squared
// distance of 0.72 and shares it, while one at (1, 1, 0) has 2 and gets a new one.
std::shared_ptr<PositionEmitter> GetEmitterForPosition(const Vec3& origin)
{
    std::vector<std::shared_ptr<PositionEmitter>>& positions = Emitters().positions;
    for (const std::shared_ptr<PositionEmitter>& emitter : positions) {
        if (DistanceSquared(emitter->Position(), origin) <= kSharedEmitterDistanceSquared)
            return emitter;
    }
    return positions.emplace_back(std::make_shared<PositionEmitter>(origin));
}

} // namespace

EmitterTables& Emitters()
{
    static EmitterTables tables;
    return tables;
}

// The cast turns a negative number into a huge one, so a single comparison rejects both ends: -1
// becomes 4294967295.
bool IsEntityInRange(int entity) { return static_cast<unsigned>(entity) < static_cast<unsigned>(kMaxEntities); }

bool IsValidVector(const Vec3& vector)
{
    for (float component : vector) {
        if (!std::isfinite(component))
            return false;
    }
    return true;
}

// The number indexes the table directly, so the caller must have passed it through
// IsEntityInRange.
std::shared_ptr<EntityEmitter> GetEmitterForEntity(int entity)
{
    std::shared_ptr<EntityEmitter>& emitter = Emitters().entities[static_cast<size_t>(entity)];
    if (!emitter)
        emitter = std::make_shared<EntityEmitter>(entity);
    return emitter;
}

void UpdateEmitters()
{
    State().localEmitter->Update();
    EmitterTables& tables = Emitters();
    for (std::shared_ptr<EntityEmitter>& emitter : tables.entities) {
        if (!emitter)
            continue;
        emitter->Update();
        // Only the table holds it now; the next sound of this entity gets a new emitter.
        if (emitter.use_count() == 1)
            emitter = nullptr;
    }
    // The hook runs inside the predicate, so each emitter is updated once, just before its use
    // count is judged.
    std::erase_if(tables.positions, [](const std::shared_ptr<PositionEmitter>& emitter) {
        emitter->Update();
        return emitter.use_count() == 1;
    });
}

// Drops only the references of the tables; an emitter still held by a sound lives until that sound
// lets go.
void ReleaseEmitters()
{
    EmitterTables& tables = Emitters();
    for (std::shared_ptr<EntityEmitter>& emitter : tables.entities)
        emitter = nullptr;
    tables.positions.clear();
}

void StartSound(bool hasOrigin, const Vec3& origin, int entity, SampleHandle sfx)
{
    if (!State().initialised)
        return;
    std::shared_ptr<Sample> sample = SampleFromHandle(sfx);
    if (!sample)
        return;
    // An explicit origin wins over the entity: -1 fails the range test below, so the sound stays
    // at the point and does not follow the entity.
    if (hasOrigin)
        entity = -1;
    std::shared_ptr<Emitter> emitter;
    if (IsEntityInRange(entity)) {
        emitter = GetEmitterForEntity(entity);
    } else {
        // Also reached without an origin when the entity is out of range; the vector passed in is
        // then used if it is finite.
        if (!IsValidVector(origin))
            return;
        emitter = GetEmitterForPosition(origin);
    }
    AddSound(std::move(emitter), std::make_shared<OneShotSound>(std::move(sample)));
}

void StartLocalSound(SampleHandle sfx)
{
    AudioState& state = State();
    if (!state.initialised)
        return;
    std::shared_ptr<Sample> sample = SampleFromHandle(sfx);
    if (!sample)
        return;
    AddSound(state.localEmitter, std::make_shared<OneShotSound>(std::move(sample)));
}

// A rejected position changes nothing, so the entity stays where it was last reported.
void UpdateEntityPosition(int entity, const Vec3& position)
{
    if (State().initialised && IsEntityInRange(entity) && IsValidVector(position))
        EntityDataOf(entity).position = position;
}

void UpdateEntityVelocity(int entity, const Vec3& velocity)
{
    if (State().initialised && IsEntityInRange(entity) && IsValidVector(velocity))
        EntityDataOf(entity).velocity = velocity;
}

void UpdateListener(int entity, const Axis& axis)
{
    if (!State().initialised || !IsEntityInRange(entity))
        return;
    // All three directions are checked before anything is written, so a bad axis leaves the
    // previous listener whole.
    for (const Vec3& direction : axis) {
        if (!IsValidVector(direction))
            return;
    }
    ListenerEntity() = entity;
    // The listener is placed at the stored data of its entity, so a new position must be reported
    // through UpdateEntityPosition before this call to count. The stored vectors were checked on
    // entry.
    const EntityData& data = EntityDataOf(entity);
    alListenerfv(AL_POSITION, data.position.data());
    CheckAfterCall();
    alListenerfv(AL_VELOCITY, data.velocity.data());
    CheckAfterCall();
    // OpenAL wants six floats, the forward direction and then the up direction; these are axis[0]
    // and axis[2].
    const std::array<float, 6> orientation { axis[0][0], axis[0][1], axis[0][2], axis[2][0], axis[2][1], axis[2][2] };
    alListenerfv(AL_ORIENTATION, orientation.data());
    CheckAfterCall();
}

} // namespace Audio
