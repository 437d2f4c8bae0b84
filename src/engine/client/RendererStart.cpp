/*
 * Connects the client to the renderer through two tables of function pointers: the engine's go in
 * through GetRefAPI, the renderer's come back and are kept in one record with the GL
 * configuration. CL_StartRenderer fills that record once, then tries to have a cgame running; the
 * getters hand out references into it. CL_ShutdownRenderer empties the table again, after which a
 * new start repeats the whole exchange.
 */
#include "engine/client/Client.h"

#include "engine/client/CGameVM.h"
#include "engine/client/InputStart.h"
#include "engine/client/detail/VideoCaptureStandIn.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/server/BotDebugDraw.h"
#include "engine/sys/GLimp.h"

namespace {

struct RendererState {
    bool rendererStarted = false;
    refexport_t re;
    glconfig_t glconfig;
    glconfig2_t glconfig2;
};

// Built on the first call and alive until the program ends, so the references that the getters
// return stay valid; a restart changes what they refer to.
RendererState& RendererRecord()
{
    static RendererState state;
    return state;
}

refimport_t EngineImports()
{
    refimport_t imports;
    imports.Milliseconds = Sys::Milliseconds;
    imports.RealTime = Com_RealTime;
    imports.Hunk_Alloc = Hunk_Alloc;
    imports.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
    imports.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
    imports.Cmd_AddCommand = Cmd_AddCommand;
    imports.Cmd_RemoveCommand = Cmd_RemoveCommand;
    imports.Cmd_Argc = Cmd_Argc;
    imports.Cmd_Argv = Cmd_Argv;
    imports.Cmd_QuoteString = Cmd_QuoteString;
    imports.FS_ReadFile = [](const char* name, void** buffer) { return FS_ReadFile(name, buffer); };
    imports.FS_FreeFile = FS_FreeFile;
    imports.FS_ListFiles = [](const char* directory, const char* extension, int* count) {
        return FS_ListFiles(directory, extension, count);
    };
    imports.FS_FreeFileList = FS_FreeFileList;
    imports.FS_WriteFile = [](const char* name, const void* buffer, int length) {
        return FS_WriteFile(name, buffer, length);
    };
    imports.FS_Seek = FS_Seek;
    imports.FS_FTell = FS_FTell;
    imports.FS_Read = FS_Read;
    imports.FS_FCloseFile = FS_FCloseFile;
    imports.FS_FOpenFileRead = [](const char* name, int* handle) { return FS_FOpenFileRead(name, handle); };
    imports.CL_VideoRecording = CL_VideoRecording;
    imports.CL_WriteAVIVideoFrame = CL_WriteAVIVideoFrame;
    imports.IN_Init = IN_Init;
    imports.IN_Shutdown = IN_Shutdown;
    imports.IN_Restart = IN_Restart;
    return imports;
}

void StartRenderer(RendererState& state)
{
    Log::DefaultLogger().Notice("Calling GetRefAPI…");
    // Static, since the renderer gets its address and may call through it after this function has
    // returned.
    static refimport_t imports;
    imports = EngineImports();
    Log::DefaultLogger().Debug("GetRefAPI()");
    const refexport_t* exports = GetRefAPI(REF_API_VERSION, &imports);
    state.re = exports ? *exports : refexport_t {};
    if (!exports || !state.re.BeginRegistration(&state.glconfig, &state.glconfig2)) {
        // A registration that failed may have got partway, so the renderer is shut down, window
        // included, before the error is raised.
        if (state.re.Shutdown) {
            state.re.Shutdown(true);
            state.re = {};
        }
        Sys::Error("Couldn't load a renderer.");
    }
    // The game module's bot drawing goes to this renderer from now on.
    SV_SetBotDebugDrawFunction([](std::span<const uint8_t> commands) {
        RendererRecord().re.SetBotDebugDrawCommands(std::vector<uint8_t>(commands.begin(), commands.end()));
    });
    state.rendererStarted = true;
}

} // namespace

// FIXME: the console font, the client's shaders and the audio are not started here yet.
void CL_StartRenderer()
{
    RendererState& state = RendererRecord();
    if (!state.rendererStarted)
        StartRenderer(state);
    // The menu of the first module, or of one that a drop stopped. A module that does not
    // start leaves the client without menus but running: this is called at the end of the
    // start-up and from the drop handler, where a further drop has nobody to catch it.
    if (!cgvm.IsActive()) {
        try {
            cgvm.Start();
            cgvm.SendGLConfigMsg();
        } catch (const Sys::DropErr& error) {
            Log::DefaultLogger().Warn("Couldn't start the cgame: %s", error.message());
            // Either the start or the config message may have dropped; the module is stopped in
            // both cases, so that a later call tries again.
            cgvm.Stop();
        }
    }
}

void CL_ShutdownRenderer(bool destroyWindow)
{
    RendererState& state = RendererRecord();
    // Unhooked first: the drawing function calls through the table that is emptied below.
    SV_SetBotDebugDrawFunction(nullptr);
    // Null when no renderer was started or it was already shut down, so a second call does nothing
    // here.
    if (state.re.Shutdown)
        state.re.Shutdown(destroyWindow);
    state.re = {};
    state.rendererStarted = false;
}

bool CL_RendererStarted()
{
    return RendererRecord().rendererStarted;
}

const refexport_t& CL_Renderer()
{
    return RendererRecord().re;
}

// A missing renderer becomes a drop here, where CL_Renderer would hand out a table of null
// pointers.
const refexport_t& CL_RendererForCGame()
{
    const RendererState& state = RendererRecord();
    if (!state.rendererStarted)
        Sys::Drop("CGame renderer request while no renderer runs");
    return state.re;
}

// Filled by BeginRegistration; a shutdown leaves the last values in place.
const glconfig_t& CL_GLConfig()
{
    return RendererRecord().glconfig;
}

const glconfig2_t& CL_GLConfig2()
{
    return RendererRecord().glconfig2;
}
