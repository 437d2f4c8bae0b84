#pragma once

#include "engine/core/math/MathTypes.h"

struct drawSurf_t;

// Mirrors and portals: a draw surface whose shader sorts as a portal is a window into a view of
// the scene reflected in its plane (a mirror) or seen from a camera elsewhere (a portal). The
// client marks each with an entity of reType 2 near the surface: origin equal to oldOrigin for
// a mirror, oldOrigin the camera for a portal.

// What R_PortalScreenRect decides for a portal surface.
enum class PortalScreen : int { Draw = 0, Closed = 1, OffScreen = 2 };

// Inclusive window pixels.
struct PortalRect {
    int x0, y0, x1, y1;
};

// The surface table belongs to the back end, which installs these at renderer start: the first
// writes the surface's vertexes and indexes into tess's CPU arrays and answers false when the
// surface drew from a vertex buffer instead; the second empties the batch.
struct PortalTessellation {
    bool (*tessellate)(const drawSurf_t& surface) = nullptr;
    void (*reset)() = nullptr;
};
void R_SetPortalTessellation(const PortalTessellation& tessellation);

// Renders the view seen through the surface, between the Prepare and Finalise commands that
// confine it to the surface's pixels, unless r_noportals is set or the current view is
// r_max_portal_levels deep; true when a view was rendered.
[[nodiscard]] bool R_MirrorViewBySurface(drawSurf_t& surface);

// Whether the portal is to be drawn with a view (Draw), closed (Closed: too far from a mirror
// entity and beyond its range, not tessellated, or the render thread runs), or not at all
// (OffScreen); rect is cut to the surface's window bounds. Leaves the surface in tess.
[[nodiscard]] PortalScreen R_PortalScreenRect(drawSurf_t& surface, PortalRect& rect);

// The plane of a face, of the first triangle of a triangle soup, of the first three points of
// a polygon; (1, 0, 0) through the origin for anything else.
void R_SurfacePlane(const int* surface, cplane_t& plane);
