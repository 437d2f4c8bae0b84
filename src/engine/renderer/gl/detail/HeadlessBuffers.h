#pragma once

namespace Renderer::detail {

// Set while there is no GL context (the renderer start sets it from the context; headless
// tests and tools set it themselves): static buffers are made as records with their layout,
// without GL names or uploads.
bool& HeadlessBuffers();

// Empties the buffer lists without GL, for a headless restart that clears the hunk under them.
void ForgetHeadlessBuffers();

} // namespace Renderer::detail
