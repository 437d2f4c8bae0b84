#pragma once

namespace Renderer::detail {

// The colours batches are told apart by in the debug views, taken in turn by the batch count.
inline constexpr float kBatchPalette[8][4] = {{0.2f, 0.2f, 0.2f, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
    {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};

} // namespace Renderer::detail
