#pragma once

struct image_t;
struct imageParameters_t;

// The cube map of this name (six faces or one cross image), loaded once; null when none of
// its forms is found.
[[nodiscard]] image_t* R_FindCubeImage(const char* name, imageParameters_t* parameters);
