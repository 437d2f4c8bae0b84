#include "engine/client/Client.h"

#include "engine/audio/Audio.h"
#include "engine/client/SdlInput.h"

namespace {

int frontEndMsec = 0;
int backEndMsec = 0;

} // namespace

void CL_Frame(int)
{
    // FIXME: until the screen redraw exists the frame draws nothing of its own: an empty frame
    // through the renderer's list keeps the window presenting.
    if (CL_RendererStarted()) {
        CL_Renderer().BeginFrame();
        CL_Renderer().EndFrame(&frontEndMsec, &backEndMsec);
    }
    // Does nothing until the audio is started; never waits on the device.
    Audio::Update();
    IN_HandleSDLEvents();
}

int CL_RendererFrontEndTime()
{
    return frontEndMsec;
}

int CL_RendererBackEndTime()
{
    return backEndMsec;
}
