#pragma once

#include "engine/renderer/records/Handle.h"

struct refEntity_t;
struct refdef_t;
struct polyVert_t;

// The scene the client fills each frame and the scenes it renders from it. A frame may hold
// several scenes; each takes what was added since the previous scene began. Everything here
// comes from the cgame: counts, handles and numbers are checked before use.

// The front end moves to the other frame record when the render thread runs, and every scene
// count of the frame starts again from 0.
void R_ToggleSceneBuffers();

// Starts a new scene: what was added since the last start is left out of the next one.
void RE_ClearScene();
// Copies the entity into the frame's next slot while the renderer is registered; the 1024th
// of a frame is ignored. A reType above 2 drops "RE_AddRefEntityToScene: bad reType %s".
void RE_AddRefEntityToScene(const refEntity_t* entity);
// An omni light while realtime lighting and r_drawDynamicLights are on. Flag 0x1 inverts
// it, 0x2 restricts it to the entities added after it in its scene. A radius or intensity of
// 0 or less adds nothing, yet still closes the previous restricted light's range; one whose
// origin, colour, radius or intensity is not finite is dropped with one warning a frame.
void RE_AddDynamicLightToScene(const float* origin, float radius, float intensity, float r, float g, float b,
    qhandle_t shader, int flags);
// The same with the intensity of r_lightScale.
void RE_AddDynamicLightToSceneDefault(const float* origin, float radius, float r, float g, float b);
// count polygons of numVerts vertices each, one after another in verts. The first polygon
// that does not fit the frame's r_maxpolys or r_maxpolyverts ends the call.
void RE_AddPolysToScene(qhandle_t shader, int numVerts, const polyVert_t* verts, int count);
void RE_AddPolyToSceneSingle(qhandle_t shader, int numVerts, const polyVert_t* verts);

// Vis tests: a handle is 1..256 (0 when all are taken); other handles read 0 and change
// nothing. A result reaches the test at the frame's end only while the test stayed put.
[[nodiscard]] qhandle_t RE_RegisterVisTest();
void RE_AddVisTestToScene(qhandle_t handle, const float* position, float depthAdjust, float halfSize);
[[nodiscard]] float RE_CheckVisibility(qhandle_t handle);
void RE_UnregisterVisTest(qhandle_t handle);

// Queues the scene of the view into the frame's command list while the renderer is
// registered and r_norefresh is off. A view with a non-finite origin or axis, or a field of
// view outside (0, 180), is skipped with a warning.
void RE_RenderScene(const refdef_t* scene);
