#pragma once

struct drawSurf_t;

// The portal surface's vertexes and indexes in the tessellator's CPU arrays, for the front end
// to find the portal on screen; false when the surface drew from a vertex buffer instead, which
// leaves none there.
[[nodiscard]] bool Tess_PortalSurfaceToCPU(const drawSurf_t& surface);
