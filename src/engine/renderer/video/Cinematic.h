#pragma once

#include <cstdint>

struct image_t;

// The ROQ videos of "videoMap" stages: a table of at most 32, a handle being an index, each
// shown through one of the "_cinematic" images. Decoding is lazy, up to the frame due at the
// scene time of the bind, on the thread that binds.

// The handle of the video at path, -1 when it is refused. A name without a folder is looked
// for in "video/", and ".roq" is added when missing; a name already open gives its handle.
[[nodiscard]] int CIN_OpenVideo(const char* path);

// The image that shows the video's frames; null for a handle that names no video.
[[nodiscard]] image_t* CIN_VideoImage(int handle);

// Decodes the video up to the frame due at nowMsec of scene time, uploads a new frame and
// binds the video's image on the unit; a stopped or unknown video binds the default image.
// Returns what GL_BindToTMU returns.
uint64_t CIN_BindVideo(int unit, int handle, int nowMsec);

// Frees every video: the renderer's shut-down.
void CIN_CloseAllVideos();
