#pragma once

#include <cstddef>
#include <cstdint>

namespace Renderer::detail {

// count RGB texels to RGBA with alpha 255; count is a multiple of 4. The shuffled form needs
// a processor with SSSE3.
void ExpandTexelsPortably(const std::uint8_t* rgb, std::uint8_t* rgba, std::size_t count);
void ExpandTexelsShuffled(const std::uint8_t* rgb, std::uint8_t* rgba, std::size_t count);

} // namespace Renderer::detail
