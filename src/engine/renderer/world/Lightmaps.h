#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct bspWorld_t;

// The world's lightmaps and deluxe maps: from lump 14 (128 × 128 RGB images) or, when the
// lump is empty, from the image files in the folder named like the map without its
// extension. Fills the lightmap and deluxe map lists of the world state and may clear its
// lightmap and deluxe flags when no file is found.
void R_LoadLightmaps(const bspWorld_t& world, std::span<const std::byte> lump);

// The image files of the folder (not its subfolders) of the first of the lightmap extensions
// that has any, sorted with R_ComparePathNames.
[[nodiscard]] std::vector<std::string> R_LoadExternalLightmaps(std::string_view directory);

// Byte order with letter case ignored and '\\' and ':' read as '/'; a name that ends first
// comes first. Negative, 0 or positive like strcmp.
[[nodiscard]] int R_ComparePathNames(std::string_view a, std::string_view b);
