/*
 * Holds the position and velocity of each entity and the listener's number; EntityDataOf checks no
 * range, so callers must.
 */
#include "engine/audio/detail/EntityData.h"

#include <cstddef>

namespace Audio {

namespace {

std::array<EntityData, kMaxEntities> entityData;
int listenerEntity = -1;

} // namespace

EntityData& EntityDataOf(int entity) { return entityData[static_cast<size_t>(entity)]; }

int& ListenerEntity() { return listenerEntity; }

} // namespace Audio
