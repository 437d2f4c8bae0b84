#pragma once

// The words that "when" names by number, from a comma-separated list.
void R_SetAltShaderTokens(const char* text);

// Word index (from 1) of the list, or null past its end.
[[nodiscard]] const char* R_AltShaderToken(int index);
