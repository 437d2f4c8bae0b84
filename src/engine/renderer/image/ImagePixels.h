#pragma once

#include <cstddef>
#include <cstdint>

// The one block in which a reader returns all levels and layers of an image. Running out of
// memory is fatal; the block is freed whole with R_FreeImagePixels (null is allowed).
[[nodiscard]] uint8_t* R_AllocImagePixels(size_t size);
void R_FreeImagePixels(uint8_t* pixels);
