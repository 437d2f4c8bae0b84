#pragma once

#include "engine/renderer/image/Image.h"

// The cube map image of a name: the hashed one (whatever the parameters), or one built from a
// single file of six faces (crn, ktx) or from six face files named by one of the suffix
// conventions, flipped, resized and rotated into place. Null when nothing builds; the caller
// reports it.
[[nodiscard]] image_t* R_FindCubeImage(const char* name, imageParameters_t& parameters);
