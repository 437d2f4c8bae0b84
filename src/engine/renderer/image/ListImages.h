#pragma once

// "listImages" [pattern]: every image with its upload size, layers, mip-mapping, type, format
// and wrap modes, then the texel count, an estimate of texture memory and the image count.
// The pattern (case-sensitive) hides images but not from the numbering or the totals.
void R_ImageList_f();
