#pragma once

struct shader_t;

// The frame's draw-surface list: every surface a view draws is appended for the current
// entity, then the view's slice is sorted by key (frontend/SortKey.h) and indexed by shader
// sort value for the back end's passes.

// Appends one draw surface for the current entity, and the shader's depth pre-pass companion
// after it. A lightmap number above the key's field (or below -1) is stored as none and a fog
// number outside it as 0, the latter with one warning a map. A frame holds 65536 draw
// surfaces: past that nothing is appended, with one warning a frame.
void R_AppendDrawSurface(int* surface, shader_t* shader, int lightmapNum, int fogNum, bool bspSurface);

// Sorts the current view's slice (cut to 65536 draw surfaces) and fills its
// firstDrawSurfOfSort. A shader of sort 0 drops "Shader '%s'with sort == SS_BAD".
void R_SortDrawSurfaces();
