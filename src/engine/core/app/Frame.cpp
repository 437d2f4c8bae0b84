#include "engine/core/app/Frame.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/client/Client.h"
#include "engine/client/KeyBindings.h"
#include "engine/core/os/Clock.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/Delay.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/ConfigFiles.h"
#include "engine/server/ServerMain.h"
#include "engine/core/app/Application.h"
#include "engine/core/app/EventLoop.h"
#include "engine/core/startup/FrameworkSettings.h"

namespace {

void SleepMilliseconds(int milliseconds)
{
    // sleep_for resumes a sleep that a signal interrupted for the time that is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Nap()
{
    // Far below the millisecond of the clock, so the frame still starts on time.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

FrameHooks& Hooks()
{
    static FrameHooks hooks = Com_DefaultFrameHooks();
    return hooks;
}

// The frame's cvars are registered by Initialize; an absent one reads as 0.
int CvarInt(const char* name)
{
    const LegacyCvar* cvar = Cvar_FindVar(name);
    return cvar ? cvar->intValue : 0;
}

float CvarFloat(const char* name)
{
    const LegacyCvar* cvar = Cvar_FindVar(name);
    return cvar ? cvar->floatValue : 0.0f;
}

int ReadClock()
{
    int now = Hooks().milliseconds();
    if (static_cast<unsigned>(now) > kMaxFrameClock)
        Sys::Error("Shutting down to prevent time overflow");
    return now;
}

void PollEvents()
{
    Hooks().eventLoop();
    // FIXME: the input's event pump (IN_HandleSDLEvents) runs here once the window exists.
}

void WaitForFrame(FrameState& state, const FrameLimit& limit)
{
    PollEvents();
    state.frameTime = ReadClock();
    if (state.lastFrameTime > state.frameTime)
        state.lastFrameTime = state.frameTime;
    for (;;) {
        int elapsed = state.frameTime - state.lastFrameTime;
        if (elapsed >= limit.minMsec)
            return;
        int sleep = limit.minMsec - limit.sleepMargin - elapsed;
        if (sleep > 0)
            Hooks().sleep(std::min(sleep, 50));
        else
            Hooks().pause();
        PollEvents();
        state.frameTime = ReadClock();
    }
}

} // namespace

FrameHooks Com_DefaultFrameHooks()
{
    return { &Sys::Milliseconds, &SleepMilliseconds, &Nap, &Com_EventLoop };
}

void Com_SetFrameHooks(const FrameHooks& hooks)
{
    Hooks() = hooks;
}

int Com_Milliseconds()
{
    return Hooks().milliseconds();
}

FrameState& Com_FrameState()
{
    static FrameState state;
    return state;
}

FrameLimit Com_FrameLimit(const FrameLimitInputs& inputs)
{
    int minMsec;
    if (inputs.timedemo) {
        minMsec = 1;
    } else {
        int limit = inputs.max;
        if (inputs.minimized && inputs.maxMinimized != 0)
            limit = inputs.maxMinimized;
        else if (inputs.unfocused && inputs.maxUnfocused != 0)
            limit = inputs.maxUnfocused;
        if (limit > 0)
            minMsec = std::max(1000 / limit, 3);
        else if (limit == 0)
            minMsec = 3;
        else
            minMsec = 1;
    }
    return { minMsec, minMsec <= 3 ? 2 : 1 };
}

int Com_ScaleFrameMsec(int realMsec, int fixedFrameTime, float timescale)
{
    if (fixedFrameTime != 0) {
        if (fixedFrameTime < 1 && timescale != 0.0f)
            return 1;
        return fixedFrameTime;
    }
    if (timescale != 0.0f)
        return std::max(static_cast<int>(static_cast<float>(realMsec) * timescale), 1);
    return realMsec;
}

void Com_Frame()
{
    FrameState& state = Com_FrameState();

    if (state.fullyInitialized)
        WriteBackConfigFiles(ConfigWriteBack::OnChange);

    const int startTime = ReadClock();

    const Sys::FrameSettings settings = Sys::GetFrameSettings();
    FrameLimitInputs inputs;
    inputs.timedemo = settings.timedemo;
    inputs.minimized = CvarInt("com_minimized") != 0;
    inputs.maxMinimized = settings.maxFramerateMinimized;
    inputs.unfocused = CvarInt("com_unfocused") != 0;
    inputs.maxUnfocused = settings.maxFramerateUnfocused;
    inputs.max = settings.maxFramerate;
    // A running dedicated server waits on its sockets in its own frame until a game frame
    // is due, so here it neither limits its frames nor pads them: the frame right after a
    // game frame may be empty, and is counted as such. Without a map its frames last a
    // server frame, slept whole: only a client's frame needs to start on the millisecond.
    const bool dedicated = !Application::Com_IsClient();
    FrameLimit limit = Com_FrameLimit(inputs);
    if (dedicated)
        limit = FrameLimit {CvarInt("sv_running") != 0 ? 0 : 1000 / std::max(CvarInt("sv_fps"), 1), 0};
    WaitForFrame(state, limit);

    Keyboard::BufferDeferredBindings();
    Cmd::ExecuteCommandBuffer();

    int msec = state.frameTime - state.lastFrameTime;
    state.lastFrameTime = state.frameTime;
    if (!dedicated || msec != 0)
        msec = Com_ScaleFrameMsec(msec, settings.fixedFrameTime, CvarFloat("timescale"));
    msec = std::min(msec, CvarInt("sv_running") != 0 ? 200 : 5000);
    state.msec = msec;

    const bool speeds = CvarInt("com_speeds") != 0;
    const int serverTime = speeds ? Com_Milliseconds() : 0;
    SV_Frame(msec);
    const int eventTime = speeds ? Com_Milliseconds() : 0;
    PollEvents();

    Cmd::ExecuteDelayedCommands();
    Cmd::ExecuteCommandBuffer();

    const int clientTime = speeds ? Com_Milliseconds() : 0;
    int endTime = clientTime;
    if (CvarInt("cl_running") != 0) {
        CL_Frame(msec);
        if (speeds)
            endTime = Com_Milliseconds();
    }

    if (speeds && Log::DefaultLogger().Admits(Log::Level::NOTICE)) {
        const int gameTime = SV_GameModuleTime();
        const int frontEnd = CL_RendererFrontEndTime();
        const int backEnd = CL_RendererBackEndTime();
        Log::DefaultLogger().Notice("frame:%i all:%3i sv:%3i sev:%3i cev:%3i cl:%3i gm:%3i rf:%3i bk:%3i",
            state.frameNumber, endTime - serverTime, eventTime - serverTime - gameTime, serverTime - startTime,
            clientTime - eventTime, endTime - clientTime - frontEnd - backEnd, gameTime, frontEnd, backEnd);
    }

    // FIXME: with common.showTraceStats on, the collision statistics line is logged here
    // once the collision model counts its traces.

    ++state.frameNumber;
}
