#include "engine/client/session/Subsystems.h"

#include "engine/audio/Audio.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/session/Demos.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/memory/Hunk.h"
#include "engine/server/game/GameVM.h"

void CL_ShutdownSubsystems()
{
    Audio::StopAllSounds();
    DL_Shutdown();
    CL_ShutdownCGameVM();
    // The renderer's frame records are on the hunk: it stops, keeping its window, first.
    CL_ShutdownRenderer(false);
    CL_FinishAVIFile();
    CL_StopDemoRecording();
    // A running local server keeps its own game module.
    if (!Com_ServerRunning())
        SV_StopGameVM();
    Hunk_Clear();
}
