#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Loading the collision model `cm` of a map. Any fault of the map drops (Sys::Drop) with a
// text naming what is wrong; the model is then left empty (every count zero), never half
// built.

// Loads "maps/<name>.bsp" from the loaded packages, with the entity text of "maps/<name>.ent"
// when that file exists. An empty name builds the empty model: one leaf, one cluster, one
// area and one empty submodel.
void CM_LoadMap(std::string_view name);

// The same from a map file already in memory; a non-empty entityText replaces the map's own
// entity lump. name only appears in messages. The bytes need not outlive the call.
void CM_LoadMapFromMemory(std::string_view name, std::span<const uint8_t> bsp, std::string_view entityText);

// Releases the model and clears `cm` (at server shut-down).
void CM_ClearMap();
