/*
 * Builds the current frame record's command list and gets it executed. R_GetCommandBuffer hands
 * out room at the end of the list, R_IssueRenderCommands closes the list and passes it on, and
 * RB_ExecuteRenderCommands walks it, on the render thread or directly in the caller. The console's
 * values are copied into the frame record at the hand-over, so back-end code asks
 * R_BackEndSettings while a list runs. Nothing here changes tr.smpFrame, which selects the record
 * being filled: after a threaded issue the caller has to switch records or wait before it queues
 * again.
 */
#include "engine/renderer/frame/RenderCommandList.h"

#include <atomic>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/RenderListStart.h"
#include "engine/renderer/shader/ShaderSettings.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/RenderThread.h"

namespace {

// Follows tr.smpFrame at the moment of the call, so a reference kept across a switch of records
// points at the other list.
renderCommandList_t& CurrentList()
{
    return backEndData.frame[tr.smpFrame]->commands;
}

// The name must already be registered: the result is dereferenced at once, unlike the lookups in
// R_ReadBackEndSettings, which have fallbacks.
int LegacyInt(const char* name)
{
    return Cvar_FindVar(name)->intValue;
}

void SyncRenderThread()
{
    // A sync asked for while nothing is registered issues no list.
    if (tr.registered)
        R_IssuePendingRenderCommands();
}

// The settings of the list this thread executes; null outside a list. Per thread, because
// the main thread calls back-end code itself (at the start, registration, and with r_smp 0)
// and then reads the console's values.
thread_local const backEndSettings_t* executingSettings = nullptr;

// r_logFile's fixed view: read for every uniform set, so never looked up by name.
bool ConsoleLogFileOn()
{
    // Looked up at the first call only; later calls read the kept record, so a changed value is
    // still seen.
    static LegacyCvar* const logFile = Cvar_Get("r_logFile", "0", 0);
    return logFile->floatValue != 0.0f;
}

} // namespace

void* R_GetCommandBuffer(size_t bytes)
{
    renderCommandList_t& list = CurrentList();
    // Example with the 2,097,152 bytes of a list: at 2,097,136 used, 8 more plus the reserve make
    // 2,097,160, so the request is refused. On an empty list 2,097,136 bytes reach the limit
    // exactly and fit.
    if (static_cast<size_t>(list.used) + bytes + kCommandListReserve > kMaxRenderCommands) {
        // Refusal is temporary for a request that fits an empty list; a larger one would be
        // refused every time, so it stops the program.
        if (bytes > kMaxRenderCommands - kCommandListReserve)
            Sys::Error("R_GetCommandBuffer: bad size %u", static_cast<unsigned>(bytes));
        return nullptr;
    }
    void* room = list.cmds + list.used;
    // The size is added without rounding, so the command's own size has to leave the next one
    // aligned. The caller must construct a command in this room before the list is issued, because
    // the walk executes whatever lies there.
    list.used += static_cast<int>(bytes);
    return room;
}

// The result is dropped on purpose: with a full list the view is left out and the caller is not
// told.
void R_EnqueueDrawView(int viewID, ViewPass pass)
{
    (void)R_QueueCommand<DrawViewCommand>(tr.refdef, tr.viewParms, viewID, pass);
}

void R_EnqueuePreparePortal(drawSurf_t* surface)
{
    (void)R_QueueCommand<PreparePortalCommand>(tr.refdef, tr.viewParms, surface);
}

void R_EnqueueFinalisePortal(drawSurf_t* surface)
{
    (void)R_QueueCommand<FinalisePortalCommand>(tr.refdef, tr.viewParms, surface);
}

namespace {
// Also counts lists that r_skipBackEnd discards, since it goes up before that check.
uint64_t issuedLists = 0;
}

uint64_t R_IssuedCommandLists()
{
    return issuedLists;
}

// The order matters: close the list, wait for the previous one, report, copy the settings, hand
// over. With the render thread this returns while the new list may still be running.
void R_IssueRenderCommands(bool runPerformanceCounters)
{
    renderCommandList_t& list = CurrentList();
    // The kept bytes hold it.
    new (list.cmds + list.used) EndOfListCommand;
    // Only the fill mark goes back; the bytes stay for the back end to execute. Anything queued
    // into this record before they have run would overwrite them.
    list.used = 0;
    ++issuedLists;

    bool threaded = GLimp_Config().smpActive;
    if (threaded) {
        if (LegacyInt("r_showSmp"))
            Log::DefaultLogger().Notice(GLimp_RenderThreadBusy() ? "R" : ".");
        // At most one list is pending or executing, so the back end never reads the record
        // the front end fills next.
        GLimp_WaitRenderThread();
    }

    // Comes after the wait, so the render thread is not counting while the numbers are printed and
    // cleared.
    if (runPerformanceCounters)
        R_PerformanceCounters();
    // The list is already closed and emptied here, so its commands are dropped and the next frame
    // starts with a fresh list.
    if (LegacyInt("r_skipBackEnd"))
        return;
    // Nothing executes now: the back end reads the record only once it is handed over.
    backEndData.frame[tr.smpFrame]->settings = R_ReadBackEndSettings();
    if (threaded)
        GLimp_WakeRenderThread(list.cmds);
    else
        RB_ExecuteRenderCommands(list.cmds);
}

void R_IssuePendingRenderCommands()
{
    R_IssueRenderCommands(false);
    if (!GLimp_Config().smpActive)
        return;
    // The wait inside R_IssueRenderCommands was for the list before; this one is for the list just
    // handed over. Only then can the caller take the GL context.
    GLimp_WaitRenderThread();
    GLimp_AcquireContext();
}

// Optional hook, run before the first command of each list. The list's settings are already in
// place, so it may call R_BackEndSettings.
void (*renderListStart)() = nullptr;

void RB_ExecuteRenderCommands(const void* data)
{
    int start = ri.Milliseconds();
    // Record 1 exists exactly when r_smp was set at the start; asking the cvar registry
    // here would read it from the render thread while the main thread may change it.
    renderFrameData_t* second = backEndData.frame[1];
    // The record is recognised by the address of its buffer; any other pointer counts as record 0.
    backEnd.smpFrame = second && data == second->commands.cmds ? 1 : 0;
    // Set before the log comment and the hook, since R_BackEndLogFileOn and R_BackEndSettings read
    // through it.
    executingSettings = &backEndData.frame[backEnd.smpFrame]->settings;
    GLimp_LogComment("--- RB_ExecuteRenderCommands ---\n");
    if (renderListStart)
        renderListStart();
    // Each command returns the address of the one after it, and the end command returns null. A
    // list that was not closed would run on into stale bytes.
    for (const RenderCommand* command = static_cast<const RenderCommand*>(data); command;)
        command = command->ExecuteSelf();
    executingSettings = nullptr;
    // Read and reset by the main thread at the frame's end, while this may run on the render
    // thread.
    std::atomic_ref(backEnd.backEndMsec).store(ri.Milliseconds() - start);
}

void R_PerformanceCounters()
{
    const Log::Logger& log = Log::DefaultLogger();
    const frontEndCounters_t& pc = tr.pc;
    const backEndCounters_t& bc = backEnd.pc;
    // Relaxed loads are enough: each counter is printed for itself and no other data depends on
    // its order.
    const auto count = [](const std::atomic<int>& counter) { return counter.load(std::memory_order_relaxed); };
    // Values without a case, such as 0 or 9, print nothing but still reach the clearing below.
    switch (LegacyInt("r_speeds")) {
    case 1:
        log.Notice("%i views %i portals %i batches %i surfs %i leafs %i verts %i tris", pc.views, pc.portals,
            pc.batches, pc.surfs, pc.leafs, pc.verts, pc.indexes / 3);
        log.Notice("%i lights %i bout %i pvsout %i interactions", pc.lights, pc.lightsCulledOut, pc.pvsCulledOut,
            pc.interactions);
        log.Notice("%i draws %i vbos %i ibos %i verts %i tris", count(bc.draws), count(bc.vboBinds),
            count(bc.iboBinds), count(bc.vertexes), count(bc.indexes) / 3);
        log.Notice("%i multidraws %i primitives %i tris", count(bc.multiDraws), count(bc.multiDrawPrimitives),
            count(bc.multiDrawIndexes) / 3);
        break;
    case 2:
        log.Notice("(gen) %i pin %i pout %i bin %i bclip %i bout", pc.genPolyIn, pc.genPolyOut, pc.genBoxIn,
            pc.genBoxClip, pc.genBoxOut);
        log.Notice("(mdv) %i sin %i sclip %i sout %i bin %i bclip %i bout", pc.mdvSphereIn, pc.mdvSphereClip,
            pc.mdvSphereOut, pc.mdvBoxIn, pc.mdvBoxClip, pc.mdvBoxOut);
        log.Notice("(md5) %i bin %i bclip %i bout", pc.md5BoxIn, pc.md5BoxClip, pc.md5BoxOut);
        break;
    case 3:
        log.Notice("viewcluster: %i", tr.visClusters[tr.visIndex]);
        break;
    case 4:
        log.Notice("dlight srf:%i culled:%i", pc.dlightSurfaces, pc.dlightSurfacesCulled);
        log.Notice("dlights:%i interactions:%i", pc.dlights, pc.dlightInteractions);
        break;
    case 5:
        log.Notice("omni pyramid tests:%i bin:%i bclip:%i bout:%i", pc.pyramidTests, pc.pyramidIn, pc.pyramidClip,
            pc.pyramidOut);
        break;
    case 6:
        log.Notice("fog srf:%i batches:%i", pc.fogSurfaces, pc.fogBatches);
        break;
    case 7:
        log.Notice("flare adds:%i tests:%i renders:%i", pc.flareAdds, pc.flareTests, pc.flareRenders);
        break;
    case 8:
        log.Notice("forward shading times: ambient:%i lighting:%i", count(bc.forwardAmbientTime),
            count(bc.forwardLightingTime));
        break;
    case 10:
        log.Notice("zNear: %.0f zFar: %.0f", pc.zNear, pc.zFar);
        break;
    default:
        break;
    }
    // Cleared in every mode, so a report covers the time since the last one and not a running
    // total.
    tr.pc = {};
    backEnd.pc = {};
}

// Takes one consistent copy for a whole list. A missing cvar falls back by its reader: integer
// gives 0, on gives true, value gives the number passed in.
backEndSettings_t R_ReadBackEndSettings()
{
    backEndSettings_t settings;
    settings.logFile = ConsoleLogFileOn();
    settings.frontBuffer = GLimp_DrawsToFrontBuffer();
    settings.dpBlend = r_dpBlend.Get();
    settings.noBind = Cvar_VariableValue("r_nobind") != 0.0f;
    // Read by name, and only when registered: lists also run without the renderer's settings.
    auto integer = [](const char* name) {
        const LegacyCvar* cvar = Cvar_FindVar(name);
        return cvar ? cvar->intValue : 0;
    };
    settings.debugSort = integer("r_debugSort");
    settings.showTris = integer("r_showTris");
    settings.showBatches = integer("r_showBatches");
    settings.finish = integer("r_finish");
    settings.speeds = integer("r_speeds");
    settings.clear = r_clear.Get();
    settings.fastSky = r_fastsky.Get();
    settings.showImages = integer("r_showImages");
    settings.measureOverdraw = integer("r_measureOverdraw");
    settings.lockPVS = integer("r_lockpvs") != 0;
    auto on = [](const char* name) {
        // A missing cvar counts as on, so these features stay enabled without the renderer's
        // settings.
        const LegacyCvar* cvar = Cvar_FindVar(name);
        return !cvar || cvar->intValue != 0;
    };
    settings.vboFaces = on("r_vboFaces");
    settings.vboCurves = on("r_vboCurves");
    settings.vboTriangles = on("r_vboTriangles");
    settings.drawWorld = on("r_drawworld");
    const LegacyCvar* ignore = Cvar_FindVar("r_ignore");
    settings.ignore = ignore ? ignore->floatValue : 1.0f;
    auto value = [](const char* name, float fallback) {
        const LegacyCvar* cvar = Cvar_FindVar(name);
        return cvar ? cvar->floatValue : fallback;
    };
    settings.noFog = integer("r_noFog") != 0;
    settings.lyndFog = on("r_lyndFog");
    settings.showSky = integer("r_showSky") != 0;
    settings.offsetFactor = value("r_offsetFactor", -1.0f);
    settings.offsetUnits = value("r_offsetUnits", -2.0f);
    settings.debugShadowMaps = integer("r_debugShadowMaps") != 0;
    settings.showLightMaps = integer("r_showLightMaps") != 0;
    settings.normalMapping = on("r_normalMapping");
    settings.glowMapping = on("r_glowMapping");
    settings.reflectionMapping = integer("r_reflectionMapping") != 0;
    // The fallback is the value the struct already holds, so the default stays with the struct.
    settings.reliefDepthScale = value("r_reliefDepthScale", settings.reliefDepthScale);
    settings.specularExponentMin = value("r_specularExponentMin", settings.specularExponentMin);
    settings.specularExponentMax = value("r_specularExponentMax", settings.specularExponentMax);
    const LegacyCvar* normalScale = Cvar_FindVar("r_normalScale");
    settings.normalScale = normalScale ? normalScale->floatValue : 1.0f;
    settings.autosprite2Style = r_autosprite2Style.Get();
    return settings;
}

// Returns a copy. Inside a list it is the hand-over's snapshot, outside one every call reads the
// console again.
backEndSettings_t R_BackEndSettings()
{
    return executingSettings ? *executingSettings : R_ReadBackEndSettings();
}

// Reads the one field instead of copying all settings, because it is asked very often.
bool R_BackEndLogFileOn()
{
    return executingSettings ? executingSettings->logFile : ConsoleLogFileOn();
}

void R_InstallSyncRenderThread()
{
    GLimp_SetSyncRenderThread(SyncRenderThread);
    GLimp_SetRenderBackEnd(RB_ExecuteRenderCommands);
    GLimp_SetLogCommentsOn(R_BackEndLogFileOn);
}
