#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererGlobals.h"

struct drawSurf_t;

// The current frame's command list: commands are constructed in place one after another,
// with 16 bytes always kept free for the end of the list.

inline constexpr size_t kCommandListReserve = 16;

// Room for the bytes in the current frame's list, or null when they do not fit. A request
// that could never fit is fatal: "R_GetCommandBuffer: bad size %u".
[[nodiscard]] void* R_GetCommandBuffer(size_t bytes);

// Constructs the command in the current list; null when it does not fit, and then nothing
// is queued.
template <typename Command, typename... Args>
Command* R_QueueCommand(Args&&... args)
{
    void* room = R_GetCommandBuffer(sizeof(Command));
    if (!room)
        return nullptr;
    return new (room) Command(std::forward<Args>(args)...);
}

// The scene code's view commands, with copies of its current scene definition and view
// parameters.
void R_EnqueueDrawView(int viewID, ViewPass pass = ViewPass::Full);
void R_EnqueuePreparePortal(drawSurf_t* surface);
void R_EnqueueFinalisePortal(drawSurf_t* surface);

// Closes the current list and hands it to the back end (unless r_skipBackEnd); with the
// counters, the r_speeds report is printed and the counters cleared first.
void R_IssueRenderCommands(bool runPerformanceCounters);
// How many lists were handed over: a command queued before a change of it is no longer in
// the list being filled, and may already have run.
uint64_t R_IssuedCommandLists();
// What was queued so far, as a list of its own, without the counters; with the render
// thread it has run when this returns, and the GL context is current on the caller.
void R_IssuePendingRenderCommands();
// Runs a closed list from its first command.
void RB_ExecuteRenderCommands(const void* data);
// The r_speeds report of the current mode, then the counters cleared.
void R_PerformanceCounters();

// Makes R_SyncRenderThread issue the pending commands while the renderer is registered, and
// makes this back end the render thread's.
void R_InstallSyncRenderThread();
