#pragma once

// 1 when the wildcard pattern matches the beginning of name, else 0. '*' skips to the
// first occurrence of the text after it, '?' matches one character, "[a-z]" a set.
// casesensitive 0 folds 'a' to 'z' to upper case on both sides.
[[nodiscard]] int Com_Filter(const char* filter, const char* name, int casesensitive);
