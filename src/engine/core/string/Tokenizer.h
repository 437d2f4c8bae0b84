#pragma once

// Token readers for text assets and script-like texts. The cursor points into a
// NUL-terminated text and is advanced past what was read; it becomes null once the text
// has ended. The returned token lives in one process-wide buffer (at most 1023
// characters) until the next call of either tokeniser: main thread only.

// Numbers, words, quoted strings and two-character operators. A null cursor pointer is a
// fatal error. Returns "" at the end of the text or, without allowLineBreaks, of the line.
[[nodiscard]] const char* COM_ParseExt(const char** data_p, bool allowLineBreaks);
// Blank-separated words and quoted strings in which \" pairs quote literally.
[[nodiscard]] const char* COM_ParseEscaped(const char** data_p, bool allowLineBreaks);
// Moves the cursor past the next line break (or onto the terminating NUL).
void COM_SkipRestOfLine(const char** data_p);
// Skips the braced block that begins with the next token; false when the text ends inside it.
[[nodiscard]] bool SkipBracedSection(const char** data_p);
