#pragma once

#include <cstddef>

struct model_t;

// One level of detail of a vertex-animated model from the bytes of an MD3 file (whose
// "IDP3" the caller tested), with a GPU surface per surface. A malformed file warns with
// its fault and gives false; a surface over the vertex or triangle limit drops.
[[nodiscard]] bool R_LoadMD3(model_t* model, int lod, const void* contents, size_t size, const char* modelName);
