#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

// The FreeType library the fonts are rasterised with, started at every renderer start and
// stopped at every shut-down.
namespace Renderer::detail {

// The start call in use; tests make it fail.
using FreeTypeInit = FT_Error (*)(FT_Library* library);
FreeTypeInit& FreeTypeInitCall();

} // namespace Renderer::detail

// Warns "R_InitFreeType: Unable to initialize FreeType." when the library does not start;
// fonts then fail to register.
void R_InitFreeType();
void R_DoneFreeType();
// Null while FreeType is not running.
[[nodiscard]] FT_Library R_FreeTypeLibrary();
