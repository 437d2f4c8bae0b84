/*
 * Switches audio between OpenAL Soft's loopback device and the default one, and pulls the loopback
 * mix out as samples. Rendering needs audio already initialised on the loopback device, at the
 * same rate.
 */
#include "engine/audio/testing/LoopbackOutput.h"

#include <algorithm>

#include "engine/audio/Audio.h"
#include "engine/audio/detail/AudioState.h"

namespace Audio::TestTools {

namespace {

ALCdevice* OpenLoopback(const ALCchar*)
{
    return alcLoopbackOpenDeviceSOFT(nullptr);
}

} // namespace

void UseLoopbackOutput(int rate)
{
    SetDeviceSource({ OpenLoopback,
        { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT, ALC_FREQUENCY, rate } });
}

void UseDefaultOutput()
{
    SetDeviceSource({});
}

std::vector<int16_t> RenderLoopbackFrames(int rate, int frames)
{
    // At 48000 a chunk is 480 frames, so 1000 frames are mixed as 480, 480 and 40.
    const int chunk = rate / 100;
    std::vector<int16_t> output(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames; done += chunk) {
        alcRenderSamplesSOFT(State().device.Get(), output.data() + static_cast<size_t>(done) * 2, std::min(chunk, frames - done));
        Update();
    }
    return output;
}

} // namespace Audio::TestTools
