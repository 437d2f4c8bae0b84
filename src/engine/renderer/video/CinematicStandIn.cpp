#include "engine/renderer/video/Cinematic.h"

// FIXME: no video is played until the ROQ player exists: every video is refused, and the
// stage that asked for it is left without an image.
int CIN_OpenVideo(const char*)
{
    return -1;
}
