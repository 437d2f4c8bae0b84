#pragma once

struct shader_t;

// FIXME: stand in for the draw-surface list and the entity surfaces until they exist: the
// least the view code needs of them.

// Appends one draw surface for the current entity; past the frame's 65536 nothing is.
void R_AppendDrawSurface(int* surface, shader_t* shader, int lightmapNum, int fogNum, bool bspSurface);
// Leaves the view's slice unsorted.
void R_SortDrawSurfaces();
// Adds nothing.
void R_AddEntitySurfaces();
