#include "engine/client/Client.h"

#include "engine/audio/Audio.h"
#include "engine/client/SdlInput.h"
#include "engine/sys/GLimp.h"

void CL_Frame(int)
{
    GLimp_EndFrame();
    // Does nothing until the audio is started; never waits on the device.
    Audio::Update();
    IN_HandleSDLEvents();
}
