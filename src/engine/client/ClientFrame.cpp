#include "engine/client/Client.h"

#include "engine/client/SdlInput.h"
#include "engine/sys/GLimp.h"

void CL_Frame(int)
{
    GLimp_EndFrame();
    IN_HandleSDLEvents();
}
