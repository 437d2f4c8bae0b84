#pragma once

// The handle of the video at path for a "videoMap" stage, -1 when it is refused.
[[nodiscard]] int CIN_OpenVideo(const char* path);
