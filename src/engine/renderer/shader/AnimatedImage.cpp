/*
 * Chooses the image by the back end's scene time, so stages drawn for the same view show the same
 * moment.
 */
#include "engine/renderer/shader/AnimatedImage.h"

#include <algorithm>
#include <cmath>

#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/video/Cinematic.h"

uint64_t BindAnimatedImage(int unit, stageBundle_t* bundle)
{
    if (bundle->showsVideo)
        return CIN_BindVideo(unit, bundle->videoHandle, backEnd.refdef.timeMs);
    if (bundle->frameCount < 2)
        return GL_BindToTMU(unit, bundle->images[0]);
    // In 1/1024ths of a frame, so that a long-running clock keeps its frame exact.
    const double seconds = backEnd.refdef.timeMs / 1000.0;
    // At 10 frames per second, 250 ms gives 2560 ticks and so frame 2; a negative time counts as
    // 0.
    const auto ticks = static_cast<int64_t>(std::max(0.0, 1024.0 * seconds * bundle->framesPerSecond));
    return GL_BindToTMU(unit, bundle->images[(ticks / 1024) % bundle->frameCount]);
}
