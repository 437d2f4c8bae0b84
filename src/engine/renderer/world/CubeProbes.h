#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math/MathTypes.h"

struct bspWorld_t;
struct image_t;

// A point of the world whose surroundings are rendered into a cube map for static reflections.
struct cubeProbe_t {
    vec3_t origin;
    image_t* cubemap; // null until rendered
};

inline constexpr int kCubeProbeHashSize = 7919;

// The hash chain of a position's 256-unit cell, 0 to kCubeProbeHashSize - 1.
[[nodiscard]] int R_CubeProbeHash(const vec3_t position);

// Replaces the probes by one at the centre of each leaf that holds a drawable surface, unless
// a probe of the same chain lies within 256 units, or by a single probe at the origin (kept
// out of the hash) when no leaf gets one.
void R_PlaceCubeProbes(const bspWorld_t& world);
// Appends a probe and puts it at the front of its chain, starting the table when there is none.
cubeProbe_t& R_AddCubeProbe(const vec3_t origin);
// In creation order: a probe's index names its image.
[[nodiscard]] const std::vector<cubeProbe_t*>& R_CubeProbeList();
// Drops the probes and the table; their images go with the image table.
void R_ClearCubeProbes();

// The nearest and second nearest probe of the position's chain; both null without a table or
// a probe in the chain. A probe exactly as far as the nearest is passed over.
void R_FindTwoNearestCubeMaps(const vec3_t position, cubeProbe_t** nearest, cubeProbe_t** second);
// Binds the cube map of the position's nearest probe to the unit, "_whiteCube" when its chain
// holds none, and returns what GL_BindToTMU gives; nothing (0) with r_reflectionMapping 0 or
// without a table.
uint64_t R_BindNearestCubeMap(int unit, const vec3_t position);
