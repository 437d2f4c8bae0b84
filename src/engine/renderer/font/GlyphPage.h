#pragma once

#include <array>
#include <memory>

#include "engine/renderer/records/FontRecords.h"

typedef struct FT_FaceRec_* FT_Face;

// Glyphs come in pages of 256 code points; page p holds p × 256 to p × 256 + 255, up to
// U+10FFFF.
inline constexpr int kGlyphsPerPage = 256;
inline constexpr int kGlyphPages = 0x110000 / kGlyphsPerPage;

struct GlyphPage {
    std::array<glyphInfo_t, kGlyphsPerPage> glyphs {};
};

// Rasterises the page's glyphs of a face whose size is set and packs them into textures
// 512 pixels wide, "<fontName>_<page>_<image>_<pointSize>.png", each a shader. Null when the
// face has none of the page's glyphs, and with a warning when those names could not be told
// apart within an image name's 63 characters. Code point 0 stands for U+FFFD, the glyph that
// replaces missing ones. A glyph that could never fit a texture is skipped with a warning.
[[nodiscard]] std::unique_ptr<GlyphPage> R_BuildGlyphPage(FT_Face face, const char* fontName, int page, int pointSize);
