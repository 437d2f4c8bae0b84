#include "engine/client/session/Subsystems.h"

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/core/memory/Hunk.h"

void CL_ShutdownSubsystems()
{
    DL_Shutdown();
    CL_ShutdownCGameVM();
    // The renderer's frame records are on the hunk: it stops, keeping its window, first.
    CL_ShutdownRenderer(false);
    CL_FinishAVIFile();
    Hunk_Clear();
}
