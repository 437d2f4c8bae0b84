#pragma once

struct bspWorld_t;

namespace Renderer::detail {
class MapFile;
}

// The world's surfaces from the surface lump: shader, fog and lightmap of each record, and
// its payload (patches tessellated into grids). Logs the count of each kind.
void R_LoadWorldSurfaces(const Renderer::detail::MapFile& file, bspWorld_t& world);
