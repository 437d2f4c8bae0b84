#pragma once

struct image_t;

// Reads the image's texture back from GL, every level and face, and writes it as a KTX file
// texexp/<name>.ktx, where each character of the name other than a letter, a digit, '-' or
// '.' becomes 'z'. Internal formats without an export row warn and write nothing. Needs the
// GL context on the calling thread; leaves the image bound on the active unit.
void R_SaveKTX(image_t* image);
