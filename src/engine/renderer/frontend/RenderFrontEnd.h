#pragma once

#include <cstdint>

#include "engine/renderer/records/Handle.h"

struct polyVert_t;

// The export operations that queue the frame's commands, and the frame's begin and end.
// Those without a registration check are called only between RE_BeginFrame and RE_EndFrame.

void RE_SetColor(const float* rgba);
// Null clears the region (off).
void RE_SetClipRegion(const float* region);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader);
void RE_DrawRotatedPic(
    float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader, float angle);
void RE_DrawStretchPicGradient(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
    qhandle_t hShader, const float* gradientColor, int gradientType);
// Negative counts and indices outside the vertices queue nothing: both come from the cgame.
void RE_Add2DPolys(polyVert_t* verts, int numverts, qhandle_t hShader);
void RE_Add2DPolysIndexed(
    polyVert_t* verts, int numverts, int* indexes, int numindexes, int trans_x, int trans_y, qhandle_t hShader);
void RE_Finish();
void RE_TakeVideoFrame(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer, bool motionJpeg);
void RE_SetColorGrading(int slot, qhandle_t hShader);
void RE_ScissorEnable(bool enable);
void RE_ScissorSet(int x, int y, int w, int h);
void RE_SetMatrixTransform(const float* matrix);
void RE_ResetMatrixTransform();

void RE_BeginFrame();
// Either out-pointer may be null; both times are reset.
void RE_EndFrame(int* frontEndMsec, int* backEndMsec);
