#pragma once

// The bucket of a name in a table of tableSize buckets (a power of two), shared by the
// shader table, the script-text index and the function tables: letter case folded, '\\'
// read as '/', the walk ending at the first '.' so that "a.tga" and "a" share a bucket.
[[nodiscard]] int R_NameHash(const char* name, int tableSize);
