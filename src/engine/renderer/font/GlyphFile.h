#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/renderer/records/FontRecords.h"

// A precomputed glyph file (".dat"): the 256 glyph records of page 0, little-endian, then the
// font's glyph scale as a float at byte 20480, then the font's name, which is not read.
inline constexpr size_t kGlyphFileRecords = 256;
inline constexpr size_t kGlyphFileScaleOffset = kGlyphFileRecords * sizeof(glyphInfo_t);
// Files from this length up to 63 bytes longer are taken; others are no glyph file.
inline constexpr size_t kGlyphFileMinLength = kGlyphFileScaleOffset + 5;
inline constexpr size_t kGlyphFileNameRoom = 64;

struct GlyphFile {
    std::array<glyphInfo_t, kGlyphFileRecords> glyphs;
    float glyphScale;
};

// Nothing for a length outside the accepted range. A shader name that fills its 32 bytes is
// cut to 31 characters, so every record's name ends inside the record.
[[nodiscard]] std::optional<GlyphFile> R_ParseGlyphFile(std::span<const uint8_t> bytes);
