#pragma once

#include <span>

struct worldVertex_t;
struct srfTriangle_t;

// The vertex buffer keeps texture coordinates as half floats, which are precise only near 0,
// so surfaces are moved there by whole texture repeats; lightmap coordinates never move.

// The whole number to take off a range [low, high] of one coordinate: (low + high - bias) / 2
// rounded to the nearest integer, halves to even. 0 when that is not finite (non-finite or
// huge coordinates stay as they are).
[[nodiscard]] float R_TextureRecentreOffset(float low, float high, float bias);

// Moves each connected component of the triangles (vertices sharing a triangle) on its own, with
// the bias 1; a vertex no triangle uses is a component by itself. Indices must lie in verts.
void R_RecentreSurfaceTextureCoordinates(std::span<worldVertex_t> verts, std::span<const srfTriangle_t> triangles);
