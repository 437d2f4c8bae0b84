#pragma once

#include "engine/core/math/MathTypes.h"

struct bspTreeNode_t;
struct worldSurface_t;

// The world side of a view: the viewer's leaf, the potentially visible leaves and the walk
// that adds the visible world surfaces to the view.

// The leaf holding the point; drops "R_PointInLeaf: bad model" without a world.
[[nodiscard]] bspTreeNode_t* R_PointInLeaf(const vec3_t point);

// Whether b's cluster is in the potentially visible set of a's cluster; R_InPVVS with the
// widened rows. Without a world both answer false.
[[nodiscard]] bool R_InPVS(const vec3_t a, const vec3_t b);
[[nodiscard]] bool R_InPVVS(const vec3_t a, const vec3_t b);

// Adds the surface to the view once per view, unless r_nocull is off and it is culled: a
// planar face more than 8 units behind its plane (in front of it for a back-sided shader),
// curves under r_nocurves, kinds the view never draws, and bounds outside the planes still
// set in planeBits.
void R_AddWorldDrawSurface(worldSurface_t& surface, int fogIndex, int planeBits);

// Marks the leaves the view may see (unless r_lockpvs) and walks the tree front to back,
// adding the surfaces of the leaves inside the frustum. Nothing without a world view or with
// r_drawworld off.
void R_AddWorldToView();
