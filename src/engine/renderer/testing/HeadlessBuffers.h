#pragma once

#include "engine/core/memory/Hunk.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/gl/detail/HeadlessBuffers.h"

namespace Renderer::Test {

// Static buffers become records without GL, their records on the engine's hunk: for loads
// that run without a context. Undone by StopHeadlessBuffers.
inline void StartHeadlessBuffers()
{
    Renderer::detail::HeadlessBuffers() = true;
    ri.Hunk_Alloc = Hunk_Alloc;
}

inline void StopHeadlessBuffers()
{
    Renderer::detail::ForgetHeadlessBuffers();
    Renderer::detail::HeadlessBuffers() = false;
}

} // namespace Renderer::Test
