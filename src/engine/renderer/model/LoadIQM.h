#pragma once

#include <cstdint>

// True, with a warning naming the fault, when count elements of elementSize bytes at offset do
// not lie inside a file of filesize bytes. A count of 0 is reported as negative: every section
// checked must hold something.
[[nodiscard]] bool R_CheckIQMSection(int filesize, int offset, int64_t count, int elementSize, const char* name, const char* section);
