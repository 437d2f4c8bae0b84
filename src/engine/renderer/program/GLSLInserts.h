#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text with every "#insert name" line replaced by the file name.glsl between "#line"
// markers: the k-th insert is numbered from k * 10000, and after it numbering goes on from
// firstLine plus the lines read so far. One level deep; throws what the loader throws.
[[nodiscard]] std::string GLSL_ProcessInserts(std::string_view text, int32_t firstLine);
