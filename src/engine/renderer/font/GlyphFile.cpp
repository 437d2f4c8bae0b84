/*
 * Decodes a glyph file from memory: the length is checked once up front, then a cursor walks the
 * records field by field, each read helper advancing it four bytes.
 */
#include "engine/renderer/font/GlyphFile.h"

#include <bit>
#include <cstring>

namespace {

uint32_t ReadLittle32(const uint8_t* at)
{
    // Assembled byte by byte, so neither the host's byte order nor the data's alignment matters.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

int32_t ReadInt(const uint8_t*& at)
{
    const auto value = static_cast<int32_t>(ReadLittle32(at));
    at += 4;
    return value;
}

float ReadFloat(const uint8_t*& at)
{
    const float value = std::bit_cast<float>(ReadLittle32(at));
    at += 4;
    return value;
}

} // namespace

std::optional<GlyphFile> R_ParseGlyphFile(std::span<const uint8_t> bytes)
{
    // The first test keeps the subtraction from wrapping below zero; lengths 20485 to 20548 pass,
    // which covers every read below.
    if (bytes.size() < kGlyphFileMinLength || bytes.size() - kGlyphFileMinLength >= kGlyphFileNameRoom)
        return std::nullopt;
    GlyphFile file;
    const uint8_t* at = bytes.data();
    for (glyphInfo_t& glyph : file.glyphs) {
        glyph.height = ReadInt(at);
        glyph.top = ReadInt(at);
        glyph.bottom = ReadInt(at);
        glyph.pitch = ReadInt(at);
        glyph.xSkip = ReadInt(at);
        glyph.imageWidth = ReadInt(at);
        glyph.imageHeight = ReadInt(at);
        glyph.s = ReadFloat(at);
        glyph.t = ReadFloat(at);
        glyph.s2 = ReadFloat(at);
        glyph.t2 = ReadFloat(at);
        glyph.glyph = ReadInt(at);
        // Twelve 4-byte fields precede the 32-byte name, 80 bytes a record.
        std::memcpy(glyph.shaderName, at, sizeof glyph.shaderName);
        glyph.shaderName[sizeof glyph.shaderName - 1] = '\0';
        at += sizeof glyph.shaderName;
    }
    at = bytes.data() + kGlyphFileScaleOffset;
    file.glyphScale = ReadFloat(at);
    return file;
}
