#pragma once

#include "engine/core/math/MathTypes.h"

// Which of the game module's entities a client may see in a snapshot, and which areas of the
// world it may see. Main thread only, while the module is not running a call.

struct clientSnapshot_t;
struct snapshotEntityNumbers_t;

// Adds to the list the entities visible from origin for the frame's client (frame.ps's
// client number): those in areas joined to the area of origin and in clusters of its
// visible set, as the server flags of each entity refine it, and what portals and the
// client's own self-portal show. ORs the areas joined to origin's area into the frame's
// areabits. Each entity is added once per frame build: the caller raises
// levelState.snapshotCounter once before it. Nothing happens without a map.
//
// Drops "CM_LeafArea: bad number" when the map has no leaf for origin and
// "SV_GentityNum: bad num %d" for a client number outside the entities.
void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t& frame, snapshotEntityNumbers_t& list);
