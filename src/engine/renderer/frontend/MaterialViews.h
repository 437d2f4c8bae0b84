#pragma once

struct viewParms_t;

// A view whose world the material system draws: the GPU culling pass picks the world's
// surfaces, so the front end adds only the surfaces the materials keep aside, and tells the
// pass where the view looks from. True when the material system drew the world, false when
// the view is to walk the world the ordinary way.
[[nodiscard]] bool R_AddMaterialWorldSurfaces(viewParms_t& view);

// The portal views that the culling pass opened for the current view, instead of the
// view's own portal surfaces.
void R_RenderMaterialPortalViews();
