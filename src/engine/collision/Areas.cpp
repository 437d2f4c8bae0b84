/*
 * Keeps a square table of open-portal counts and derives from it one flood number per area; two
 * areas are joined when their numbers match. Changing a portal refloods at once, so the queries
 * compare stored numbers and never walk the table.
 */
#include "engine/collision/Areas.h"

#include <algorithm>
#include <cstring>

#include "engine/collision/CollisionCvars.h"
#include "engine/collision/CollisionModel.h"
#include "engine/core/errors/Errors.h"

namespace {

// Row area1, column area2: with 7 areas, pair (2, 3) is entry 17 and its mirror (3, 2) entry 23.
// Callers check the range.
int32_t& PortalCount(int area1, int area2)
{
    return cm.areaPortals[area1 * cm.numAreas + area2];
}

} // namespace

void FloodArea_r(int area, int floodNumber)
{
    cArea_t& record = cm.areas[area];
    if (record.floodvalid == cm.floodvalid) {
        if (record.floodnum == floodNumber)
            return;
        // Mirrored counts prevent this: a one-way portal could lead a later flood into an area
        // that already has another number.
        Sys::Drop("FloodArea_r: reflooded");
    }
    record.floodnum = floodNumber;
    record.floodvalid = cm.floodvalid;
    // At most kMaxMapAreas deep: each call marks one more area.
    for (int i = 0; i < cm.numAreas; i++) {
        if (PortalCount(area, i) > 0)
            FloodArea_r(i, floodNumber);
    }
}

void CM_FloodAreaConnections()
{
    // A new stamp makes every area's old mark stale without clearing any.
    cm.floodvalid++;
    int floodNumber = 0;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodvalid == cm.floodvalid)
            continue;
        floodNumber++;
        FloodArea_r(i, floodNumber);
    }
}

void CM_AdjustAreaPortalState(int area1, int area2, bool open)
{
    if (area1 < 0 || area2 < 0)
        return;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas)
        Sys::Drop("CM_AdjustAreaPortalState: bad area number");
    if (open) {
        PortalCount(area1, area2)++;
        PortalCount(area2, area1)++;
    } else if (PortalCount(area1, area2) != 0) {
        PortalCount(area1, area2)--;
        PortalCount(area2, area1)--;
        if (PortalCount(area2, area1) < 0)
            Sys::Drop("CM_AdjustAreaPortalState: negative reference count");
    }
    CM_FloodAreaConnections();
}

bool CM_AreasConnected(int area1, int area2)
{
    // Tested before the range checks, so even a negative area counts as connected.
    if (cm_noAreas.Get())
        return true;
    if (area1 < 0 || area2 < 0)
        return false;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas)
        Sys::Drop("area >= cm.numAreas");
    return cm.areas[area1].floodnum == cm.areas[area2].floodnum;
}

int CM_AreaBits(std::span<uint8_t> buffer, int area)
{
    // Rounds up to whole bytes: 7 areas take 1, 256 take 32.
    int bytes = std::min<int>((cm.numAreas + 7) / 8, static_cast<int>(buffer.size()));
    if (cm_noAreas.Get() || area == -1) {
        std::memset(buffer.data(), 0xFF, bytes);
        return bytes;
    }
    if (area < 0 || area >= cm.numAreas)
        Sys::Drop("CM_AreaBits: bad area number");
    int floodNumber = cm.areas[area].floodnum;
    for (int i = 0; i < cm.numAreas && i / 8 < bytes; i++) {
        if (cm.areas[i].floodnum == floodNumber)
            buffer[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    }
    return bytes;
}
