/*
 * Holds one borrowed pointer, null at start, which the installer overwrites, even with null, and
 * the getter returns.
 */
#include "engine/renderer/records/detail/NullBackEndCalls.h"

namespace {

Renderer::detail::NullBackEndCalls* installed = nullptr;

} // namespace

Renderer::detail::NullBackEndCalls* Renderer::detail::InstalledNullBackEnd()
{
    return installed;
}

void Renderer::detail::InstallNullBackEnd(NullBackEndCalls* calls)
{
    installed = calls;
}
