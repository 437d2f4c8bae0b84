#pragma once

// A real map of the installed game data under the server's tests and benchmarks: its
// collision model loaded, and points of it a viewer can stand on.

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "engine/collision/CollisionModel.h"
#include "engine/collision/LeafQueries.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/GameData.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"

namespace ServerTest {

inline void LoadMapLevel(const char* pak, const char* map)
{
    FS::PakPath::ClearPaks();
    FS::PakPath::LoadPak({"level", "", std::nullopt, FS::PAK_ZIP, pak}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    CM_LoadMap(map);
}

inline void ClearMapLevel()
{
    CM_ClearMap();
    FS::PakPath::ClearPaks();
}

// A point of the loaded map inside a cluster and an area, drawn within the world's bounds.
inline void FindViewPoint(std::mt19937& random, vec3_t point)
{
    const cmodel_t& world = cm.cmodels[0];
    for (;;) {
        for (int axis = 0; axis < 3; axis++)
            point[axis] = std::uniform_real_distribution<float>(world.mins[axis], world.maxs[axis])(random);
        const int leaf = CM_PointLeafnum(point);
        if (CM_LeafCluster(leaf) >= 0 && CM_LeafArea(leaf) >= 0)
            return;
    }
}

} // namespace ServerTest
