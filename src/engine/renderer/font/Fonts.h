#pragma once

#include "engine/renderer/records/FontRecords.h"

// The font table: 16 slots of registered fonts, each counted by its registrations. The
// handle a registration gives is the slot's font info; it stays valid until the slot is
// released, and a handle that names no registered font is ignored.

typedef struct FT_LibraryRec_* FT_Library;

inline constexpr int kMaxFonts = 16;

// The FreeType library that new fonts are opened with, handed over by the renderer's start;
// null while FreeType does not run, and then only glyph files register.
void R_SetFontLibrary(FT_Library library);

// A font file at a point size (below 1: 12), or its precomputed glyph file when one exists
// ("fonts/<name>_<size>.dat" for a name with an extension, else "fonts/fontImage_<size>.dat").
// The same name and size again give the same handle. Null, with a warning, when the table
// is full or the file cannot be read or rasterised; nothing stays allocated then.
[[nodiscard]] fontInfo_t* RE_RegisterFont(const char* fontName, int pointSize);
// One reference of that font; null releases every registered font wholly.
void RE_UnregisterFont(fontInfo_t* font);
// The glyph record of a code point, its page rasterised on first use. Code points that are
// no characters, U+FFFD and glyphs the font lacks give the font's replacement glyph; an
// unregistered handle gives a record with no glyph.
void RE_GlyphChar(fontInfo_t* font, int codePoint, glyphInfo_t* glyph);
// The same for the first character of UTF-8 text.
void RE_Glyph(fontInfo_t* font, const char* text, glyphInfo_t* glyph);

// One reference of a slot; at none the face, its file bytes and its pages go.
void R_ReleaseFontSlot(int slot);
// Renderer shut-down, before FreeType stops: every slot released wholly.
void R_ShutdownFonts();
