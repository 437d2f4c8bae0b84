#pragma once

// The tiled lights cut the window into squares of this many pixels, the last row and column
// reaching past its edge: the tile render images hold one texel per tile and the light tile
// buffer one vertex per tile, so both size themselves from here.
inline constexpr int kLightTilePixels = 16;

// The tiles along a window side of that many pixels.
[[nodiscard]] constexpr int LightTileCount(int pixels)
{
    return (pixels + kLightTilePixels - 1) / kLightTilePixels;
}
