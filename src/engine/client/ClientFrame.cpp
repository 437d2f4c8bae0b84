/*
 * Runs one client frame as a fixed series of steps over the shared client records. CL_Frame
 * settles how many milliseconds the frame counts, queues changed user info, watches for a silent
 * server, sends input, and then moves the game time on before drawing and sound. Steps that belong
 * to other parts are reached through one replaceable record of functions, which tests fill with
 * their own. An empty step is skipped.
 */
#include "engine/client/records/ClientFrame.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/Audio.h"
#include "engine/client/cgame/CGameTime.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/cgame/MumbleLink.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/session/Demos.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/input/SdlInput.h"
#include "engine/client/input/UsercmdBuilder.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/sys/GLimp.h"

namespace Client {

// Counting frames as well as time means that one long stall does not end the connection: a packet
// handled before the sixth late frame still saves it.
constexpr int kLateFramesBeforeDrop = 5;

namespace {

// captureVideoFrame is not assigned here, and CL_Frame tests for it before it alters the frame
// time.
FrameSteps DefaultSteps()
{
    FrameSteps steps;
    steps.redrawScreen = &SCR_RedrawScreen;
    // Does nothing until the audio is started; never waits on the device.
    steps.updateAudio = [] { Audio::Update(); };
    steps.updateMumble = &CL_UpdateMumble;
    // CL_Frame does not call this step itself; it runs from within CL_SetCGameTime.
    steps.readDemoMessage = &CL_ReadDemoMessage;
    steps.buildUsercmd = &CL_BuildUsercmd;
    steps.packetDue = &CL_ReadyToSendPacket;
    steps.sendPacket = &CL_WriteUsercmdPacket;
    steps.webDownloadStep = &CL_WWWDownload;
    steps.processConsoleLines = &Con_ProcessPendingLines;
    return steps;
}

} // namespace

// Calling an empty std::function throws, so the test turns an unset step into a no-op.
void Run(const std::function<void()>& step)
{
    if (step)
        step();
}

FrameSteps& GetFrameSteps()
{
    static FrameSteps steps = DefaultSteps();
    return steps;
}

// Assigns into the existing record, so references from GetFrameSteps stay valid.
void ResetFrameSteps()
{
    GetFrameSteps() = DefaultSteps();
}

void RunRedrawStep()
{
    Run(GetFrameSteps().redrawScreen);
}

} // namespace Client

void CL_Frame(int msec)
{
    using Client::ConnState;
    using Client::Run;
    if (!Com_ClientRunning())
        return;
    Client::FrameSteps& steps = Client::GetFrameSteps();
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    Client::ClientGame& cl = Client::Game();

    const float aviFrameRate = Cvar_VariableValue("cl_aviFrameRate");
    if (steps.captureVideoFrame && aviFrameRate != 0.0f && msec != 0 && cls.state == ConnState::Active) {
        steps.captureVideoFrame();
        // While capturing, the video rate replaces the real frame time: at 30 frames per second
        // and timescale 1, 33.3 is rounded up to 34 ms. The lower bound of 1 keeps the clock
        // moving at timescale 0.
        msec = std::max(1, static_cast<int>(std::ceil(1000.0f / aviFrameRate * Cvar_VariableValue("timescale"))));
    }

    cls.realFrameMsec = msec;
    cls.frameMsec = msec;
    cls.clientTime += msec;

    // Below Challenging the flag is left set, so a change made while disconnected is sent once a
    // connection gets that far.
    if (Client::StateAtLeast(ConnState::Challenging) && (Cvar::ChangedFlags() & Cvar::UserInfo)) {
        Cvar::ClearChangedFlags(Cvar::UserInfo);
        CL_QueueReliableCommand(
            Str::Format("userinfo %s", Cmd_QuoteString(Cvar::InfoString(Cvar::UserInfo, Cvar::InfoSize::Normal))));
    }

    if (!Client::StateAtLeast(ConnState::Connected)) {
        cl.lateFrames = 0;
    } else {
        // With cl_timeout at 1, a gap of exactly 1000 ms is still in time and 1001 ms is late.
        if (static_cast<double>(cls.clientTime - clc.lastReceiveTime)
            > static_cast<double>(Cvar_VariableValue("cl_timeout")) * 1000.0) {
            if (++cl.lateFrames > Client::kLateFramesBeforeDrop) {
                // Set first, because the drop leaves this function.
                Cvar_Set("com_errorMessage", "Server connection timed out.");
                Sys::Drop("Server connection timed out.");
            }
        } else {
            cl.lateFrames = 0;
        }
        CL_CheckPendingDisconnect();
        if (cls.state == ConnState::Downloading && clc.webDownloadActive)
            Run(steps.webDownloadStep);
        // Asked again because the pending disconnect just above may have ended the connection.
        if (Client::StateAtLeast(ConnState::Connected)) {
            // Built before the packet, so that a packet sent in this frame can carry this frame's
            // input.
            if (Client::StateAtLeast(ConnState::Primed))
                Run(steps.buildUsercmd);
            if (steps.packetDue && steps.packetDue())
                Run(steps.sendPacket);
            else if (Cvar_VariableValue("cl_showSend") != 0.0f)
                Log::DefaultLogger().Notice(". ");
        }
    }

    // From here on the steps run in every connection state, so a client that is still connecting
    // is served too.
    CL_CheckForResend();
    // Before the redraw, which then shows the new time; this call can also turn Primed into
    // Active.
    CL_SetCGameTime();
    Run(steps.redrawScreen);
    Run(steps.updateAudio);
    if (Cvar_VariableValue("cl_useMumble") != 0.0f)
        Run(steps.updateMumble);
    Run(steps.processConsoleLines);
    cls.frameCount++;
    IN_EndFrame();
}
