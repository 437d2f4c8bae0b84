#pragma once

#include <cstdint>

namespace Renderer::detail {

// One quaternion component as stored: times 32767, to the nearest integer with ties to even;
// NaN and values out of range saturate.
[[nodiscard]] std::int16_t PackQtangentComponent(float value);

} // namespace Renderer::detail
