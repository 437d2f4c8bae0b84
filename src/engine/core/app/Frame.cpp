#include "engine/core/app/Frame.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/collision/TraceStats.h"
#include "engine/core/os/Clock.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/Delay.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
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

// A frame cvar's view, found by name until it exists and then kept: a view lives as long as
// the program, and an idle server would otherwise spend a good part of its frame finding its
// cvars. The frame's cvars are registered by Initialize; an absent one reads as 0.
class FrameCvar {
public:
    constexpr explicit FrameCvar(const char* name)
        : m_name(name)
    {
    }
    int Int() { return Find() ? m_view->intValue : 0; }
    float Float() { return Find() ? m_view->floatValue : 0.0f; }

private:
    const LegacyCvar* Find()
    {
        if (!m_view)
            m_view = Cvar_FindVar(m_name);
        return m_view;
    }

    const char* m_name;
    const LegacyCvar* m_view = nullptr;
};

FrameCvar com_minimized {"com_minimized"};
FrameCvar com_unfocused {"com_unfocused"};
FrameCvar sv_running {kServerRunningCvar.name};
FrameCvar sv_fps {"sv_fps"};
FrameCvar timescale {"timescale"};
FrameCvar com_speeds {"com_speeds"};
FrameCvar cl_running {kClientRunningCvar.name};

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
    Application::GetApp().PumpInput();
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
    Application::Application& app = Application::GetApp();

    if (state.fullyInitialized)
        WriteBackConfigFiles(ConfigWriteBack::OnChange);

    const int startTime = ReadClock();

    const Sys::FrameSettings settings = Sys::GetFrameSettings();
    FrameLimitInputs inputs;
    inputs.timedemo = settings.timedemo;
    inputs.minimized = com_minimized.Int() != 0;
    inputs.maxMinimized = settings.maxFramerateMinimized;
    inputs.unfocused = com_unfocused.Int() != 0;
    inputs.maxUnfocused = settings.maxFramerateUnfocused;
    inputs.max = settings.maxFramerate;
    // A running dedicated server waits on its sockets in its own frame until a game frame
    // is due, so here it neither limits its frames nor pads them: the frame right after a
    // game frame may be empty, and is counted as such. Without a map its frames last a
    // server frame, slept whole: only a client's frame needs to start on the millisecond.
    const bool dedicated = !Application::Com_IsClient();
    FrameLimit limit = Com_FrameLimit(inputs);
    if (dedicated)
        limit = FrameLimit {sv_running.Int() != 0 ? 0 : 1000 / std::max(sv_fps.Int(), 1), 0};
    WaitForFrame(state, limit);

    app.BufferDeferredBindings();
    Cmd::ExecuteCommandBuffer();

    int msec = state.frameTime - state.lastFrameTime;
    state.lastFrameTime = state.frameTime;
    if (!dedicated || msec != 0)
        msec = Com_ScaleFrameMsec(msec, settings.fixedFrameTime, timescale.Float());
    msec = std::min(msec, sv_running.Int() != 0 ? 200 : 5000);
    state.msec = msec;

    const bool speeds = com_speeds.Int() != 0;
    const int serverTime = speeds ? Com_Milliseconds() : 0;
    SV_Frame(msec);
    const int eventTime = speeds ? Com_Milliseconds() : 0;
    PollEvents();

    Cmd::ExecuteDelayedCommands();
    Cmd::ExecuteCommandBuffer();

    const int clientTime = speeds ? Com_Milliseconds() : 0;
    int endTime = clientTime;
    if (cl_running.Int() != 0) {
        app.ClientFrame(msec);
        if (speeds)
            endTime = Com_Milliseconds();
    }

    if (speeds && Log::DefaultLogger().Admits(Log::Level::NOTICE)) {
        const int gameTime = SV_GameModuleTime();
        const auto [frontEnd, backEnd] = app.LastRendererTimes();
        Log::DefaultLogger().Notice("frame:%i all:%3i sv:%3i sev:%3i cev:%3i cl:%3i gm:%3i rf:%3i bk:%3i",
            state.frameNumber, endTime - serverTime, eventTime - serverTime - gameTime, serverTime - startTime,
            clientTime - eventTime, endTime - clientTime - frontEnd - backEnd, gameTime, frontEnd, backEnd);
    }

    if (settings.showTraceStats) {
        CM_TraceStats& stats = CM_FrameTraceStats();
        Log::DefaultLogger().Notice("%4i traces  (%ib %ip %it) %4i points", stats.traces, stats.brushTraces,
            stats.patchTraces, stats.triangleSoupTraces, stats.pointContents);
        stats = {};
    }

    ++state.frameNumber;
}
