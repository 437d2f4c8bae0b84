#pragma once

#include <vector>

#include "engine/renderer/image/Image.h"

inline constexpr int kImageHashSize = 4096;

// Every image in creation order, hashed or not.
extern std::vector<image_t*> imageList;
// Chains through nextInHash, newest first.
extern image_t* imageHashTable[kImageHashSize];

// The bucket of a name: letter case folded, '\\' read as '/', every character counted (a
// dot does not end the name here, unlike the shader name hash).
[[nodiscard]] int R_ImageNameHash(const char* name);

// A new zero-filled record with its texture name and its Texture record; drops when the name
// has 64 characters or more. The caller fills in type, size, layers and parameters.
[[nodiscard]] image_t* R_AllocImage(const char* name, bool addToHash);

// The hashed image of this name (letter case ignored), or the one loaded now; null for a
// null name, a name nothing could be read for, or a file with layers (a cube map or volume).
// A reader adds its compression bit to parameters.
[[nodiscard]] image_t* R_FindImageFile(const char* name, imageParameters_t& parameters);

// Renderer start: empties the table and creates the built-in images.
void R_InitImages();
// Renderer shut-down: deletes every texture and Texture record and empties the table. The
// records themselves go with the hunk.
void R_ShutdownImages();
