#pragma once

#include <cstdint>
#include <span>

// Areas of the loaded map and the portals between them. A portal between two areas is a
// reference count: doors open and close it, and every change refloods which areas are joined.

// Gives every group of areas joined through open portals one flood number.
void CM_FloodAreaConnections();

// One step of the flood: marks the area and, through every open portal, its neighbours.
void FloodArea_r(int area, int floodNumber);

// Opens or closes one portal between two areas; nothing happens when either is negative.
// Drops for an area past the map's areas and for a count that would go below zero.
void CM_AdjustAreaPortalState(int area1, int area2, bool open);

// Whether open portals join the two areas (always, with cm_noAreas on; never for a
// negative area). Drops for an area past the map's areas.
[[nodiscard]] bool CM_AreasConnected(int area1, int area2);

// Sets in buffer the bit of every area joined to area (all bits with cm_noAreas on or for
// area -1) and returns the byte count, (numAreas + 7) / 8. Writes stay inside the buffer,
// which the caller passes cleared; the count returned is cut to its size. Drops for an area
// below -1 or past the map's areas.
int CM_AreaBits(std::span<uint8_t> buffer, int area);
