#include "engine/renderer/image/CubeImage.h"

// FIXME: cube maps are not searched yet; every cube is missing.
image_t* R_FindCubeImage(const char*, imageParameters_t*)
{
    return nullptr;
}
