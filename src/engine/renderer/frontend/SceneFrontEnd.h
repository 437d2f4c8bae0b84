#pragma once

struct refEntity_t;
struct refdef_t;

// The scene the client fills each frame and the scenes it renders from it. A frame may hold
// several scenes; each takes what was added since the previous scene began.

// Starts a new scene: what was added since the last start is left out of the next one.
void RE_ClearScene();
// Copies the entity into the frame's next slot while the renderer is registered; the 1024th
// of a frame is ignored. A reType above 2 drops "RE_AddRefEntityToScene: bad reType %s".
void RE_AddRefEntityToScene(const refEntity_t* entity);
// Queues the scene of the view into the frame's command list while the renderer is
// registered and r_norefresh is off.
void RE_RenderScene(const refdef_t* scene);
