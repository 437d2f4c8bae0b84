#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct bspWorld_t;

// The light grid of the world: one sample a grid point, decoded into two RGBA8 volumes that
// shaders sample ("<lightGrid1>": colour and ambient fraction, "<lightGrid2>": direction) and
// that the CPU sampling reads as they are.

// The loaded grid's encodings. Colours are in 0..1 (byte / 255); the direction is not
// renormalised.
void R_EncodeLightGridColor(const float ambient[3], const float directed[3], std::uint8_t texel[4]);
void R_EncodeLightGridDirection(const float direction[3], std::uint8_t texel[4]);

// The weighted sum over the grid points of the box from lower to upper (inclusive) that lie
// inside the grid and are not black; weights[axis][i - lower[axis]] weighs index i. Returns
// the total weight.
float R_InterpolateLightGrid(const bspWorld_t& world, const int lower[3], const int upper[3],
    const float* const weights[3], float ambient[3], float directed[3], float direction[3]);

// Fills the world's grid from lump 15 (the world's bounds, "gridsize" and the overbright
// settings must be set); a lump that does not fit gives the default grid.
void R_LoadLightGrid(bspWorld_t& world, std::span<const std::byte> lump);

// The one-point grid of a world without usable light data.
void R_SetDefaultLightGrid(bspWorld_t& world);
