#pragma once

#include <span>
#include <string_view>

struct bspWorld_t;

// Keeps the entity text (the override when it is not empty, else the lump up to its first NUL)
// on the hunk and reads the worldspawn keys that change lighting and shader remaps.
void R_LoadEntities(bspWorld_t& world, std::span<const std::byte> lump, std::string_view override);

// The next token of the whole entity text, cut to size - 1 characters; false once the text is
// used up, and the call after that starts over.
[[nodiscard]] bool R_GetEntityToken(char* buffer, int size);
