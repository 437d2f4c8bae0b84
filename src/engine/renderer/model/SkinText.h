#pragma once

struct skin_t;

// The next token of a skin file: words end at a blank, a high-bit byte or a comma (the
// cursor stays on it); quoted tokens run to the next quote; comments are skipped. "" at the
// end of the text. The token lives in one buffer that the next call overwrites.
[[nodiscard]] const char* CommaParse(const char** text);

// Fills the skin from its file's text: surface lines, "md3_" lines, "tag_" lines skipped.
// Lines beyond the record's slots are ignored with one warning per kind.
void R_ReadSkinText(skin_t& skin, const char* text);
