#pragma once

#include <cstdint>

#include "engine/core/math/MathTypes.h"

// Questions about the leafs of the loaded map's tree.

// The leaf that contains the point. A point on a node's plane lies on its front side.
[[nodiscard]] int CM_PointLeafnum(const vec3_t point);

// The leaf's area and cluster (-1 for solid leafs). Drops ("CM_LeafArea: bad number") for a
// number outside the map's leafs.
[[nodiscard]] int CM_LeafArea(int leaf);
[[nodiscard]] int CM_LeafCluster(int leaf);

// The cluster's row of the potentially visible set, cm.clusterBytes long: bit c set when
// cluster c may be visible. A cluster outside the map, or a map without visibility data, gets
// the first row (every bit set when there is no visibility data).
[[nodiscard]] const uint8_t* CM_ClusterVisibility(int cluster);
