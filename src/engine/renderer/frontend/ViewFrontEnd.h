#pragma once

struct viewParms_t;

// One view of the current scene, as the scene and the portals ask for it: the world walk,
// the scene's polygons and entities, sorted into the view's slice of the frame's draw
// surfaces, then the view's depth pre-pass and full commands. A scene has at most 10 views;
// an 11th is skipped with a notice.
void R_RenderView(const viewParms_t& parms);

// The bot debug drawing belongs to the back end, which installs its replay at renderer start;
// each view runs it after its commands while r_debugSurface is set.
void R_SetBotDebugReplay(void (*replay)());
