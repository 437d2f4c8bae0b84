/*
 * Owns the one FreeType library handle, which is null whenever FreeType is not running. A new
 * start releases the old library first, so repeated starts leak nothing.
 */
#include "engine/renderer/detail/FreeTypeStart.h"

#include "engine/core/log/Log.h"

namespace {

FT_Library library = nullptr;

} // namespace

// Returned by reference so that a test can put a failing start in its place.
Renderer::detail::FreeTypeInit& Renderer::detail::FreeTypeInitCall()
{
    static FreeTypeInit call = FT_Init_FreeType;
    return call;
}

void R_InitFreeType()
{
    R_DoneFreeType();
    if (Renderer::detail::FreeTypeInitCall()(&library) != 0) {
        library = nullptr;
        Log::DefaultLogger().Warn("R_InitFreeType: Unable to initialize FreeType.");
    }
}

void R_DoneFreeType()
{
    if (library) {
        FT_Done_FreeType(library);
        library = nullptr;
    }
}

FT_Library R_FreeTypeLibrary()
{
    return library;
}
