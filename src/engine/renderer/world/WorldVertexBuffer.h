#pragma once

struct worldSurface_t;

// Copies the vertices and triangles of the loaded world's drawn faces, grids and soups into
// "staticWorld_VBO" and "staticWorld_IBO", ordered so that surfaces of one draw state sit
// together, and records in each payload where it landed. With r_mergeLeafSurfaces the
// surfaces of one leaf that share shader, lightmap and fog are drawn through one merged
// surface in the leaf's view list. Portal and autosprite surfaces keep their own arrays.
void R_CreateWorldVBO();

// The buffer order: shader record, lightmap, fog, leaf, position in the leaf; -1, 0 or 1.
[[nodiscard]] int R_CompareWorldSurfaces(const worldSurface_t* a, const worldSurface_t* b);
