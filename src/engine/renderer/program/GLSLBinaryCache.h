#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cvar/Cvar.h"

struct shaderProgram_t;

extern Cvar::Cvar<bool> r_glslCache;

// The home-path cache of linked deform-0 permutations. A file is untrusted input: anything
// that does not match this program, these sources and this driver exactly is ignored and the
// permutation compiled as usual.

// What a cached file must match besides its permutation: the program, the checksum of its
// headers and texts, the types of its compile macros in list order, and the driver.
struct ProgramCacheKey {
    std::string name;
    uint32_t checkSum = 0;
    std::vector<uint32_t> macroTypes;
    uint32_t driverHash = 0;
};

enum class CacheRead {
    Loaded,
    Missed,
    // The file was written by another cache version or driver: the rest of the cache is out
    // of date too.
    Stale,
};

// Loaded when record now holds a linked program made from the cached binary of the
// permutation.
[[nodiscard]] CacheRead GLSL_LoadCachedPermutation(const ProgramCacheKey& key, uint32_t index, shaderProgram_t& record);
// Stores the binary of the freshly linked permutation, replacing any earlier file.
void GLSL_SaveCachedPermutation(const ProgramCacheKey& key, uint32_t index, const shaderProgram_t& record);

// The home-path file of one cached permutation: "glsl/<name>/<name>_<index>.bin".
[[nodiscard]] std::string GLSL_BinaryCachePath(std::string_view programName, uint32_t permutation);
