#include "engine/client/screen/RendererStart.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/audio/Audio.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/input/InputStart.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/server/game/BotDebugDraw.h"
#include "engine/sys/GLimp.h"

namespace {

struct RendererState {
    bool rendererStarted = false;
    bool soundStarted = false;
    refexport_t re;
    glconfig_t glconfig;
    glconfig2_t glconfig2;
    ClientDrawResources resources;
};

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
    imports.IN_Reinit = IN_Reinit;
    return imports;
}

// The console font only where the file exists; the renderer's own failure to load it is
// silent and leaves the bitmap font.
void RegisterConsoleFont(RendererState& state)
{
    const std::string name = Cvar_VariableString("cl_consoleFont");
    if (name.empty())
        return;
    int handle = 0;
    FS_FOpenFileRead(name, &handle);
    if (handle == 0) {
        Log::DefaultLogger().Warn("Font file '%s' not found", name);
        return;
    }
    const LegacyCvar* size = Cvar_FindVar("cl_consoleFontSize");
    const int pointSize = CL_ConsoleFontPointSize(size->intValue, Cvar_VariableValue("cl_consoleFontScaling") != 0.0f,
        state.glconfig.vidWidth, state.glconfig.vidHeight);
    fontInfo_t* font = state.re.RegisterFont(name.c_str(), pointSize);
    FS_FCloseFile(handle);
    if (!font)
        return;
    state.resources.consoleFont = font;
    state.resources.useLegacyConsoleFont = false;
}

void RegisterDrawResources(RendererState& state)
{
    Cvar_Get("cl_consoleFont", "fonts/unifont.ttf", Cvar::LegacyLatch);
    Cvar_Get("cl_consoleFontSize", "16", Cvar::LegacyLatch);
    Cvar_Get("cl_consoleFontScaling", "1", Cvar::LegacyLatch);
    ClientDrawResources& resources = state.resources;
    resources = {};
    resources.charSetShader = state.re.RegisterShader("gfx/2d/bigchars", RSF_DEFAULT);
    RegisterConsoleFont(state);
    resources.whiteShader = state.re.RegisterShader("white", RSF_NOMIP);
    resources.consoleShader = state.re.RegisterShader("console", RSF_DEFAULT);
    g_consoleField.SetWidth(state.glconfig.vidWidth / 8 - 2);
}

// Audio that does not start leaves the client running without sound; a later start tries
// again.
void StartAudio()
{
    if (!Audio::Init())
        Log::DefaultLogger().Warn("Couldn't initialize the audio subsystem.");
}

void StartRenderer(RendererState& state)
{
    Log::DefaultLogger().Notice("Calling GetRefAPI…");
    static refimport_t imports;
    imports = EngineImports();
    Log::DefaultLogger().Debug("GetRefAPI()");
    const refexport_t* exports = GetRefAPI(REF_API_VERSION, &imports);
    state.re = exports ? *exports : refexport_t {};
    if (!exports || !state.re.BeginRegistration(&state.glconfig, &state.glconfig2)) {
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
    RegisterDrawResources(state);
    state.rendererStarted = true;
    // The window's width is kept across restarts, so the console takes lines from the first
    // start on; the ones logged before then wait in the log's slot for it.
    GraphicalTarget::SetConsoleInitialized(state.glconfig.vidWidth != 0);
}

} // namespace

void CL_StartRenderer()
{
    if (!Com_ClientRunning())
        return;
    RendererState& state = RendererRecord();
    if (!state.rendererStarted)
        StartRenderer(state);
    StartAudio();
    state.soundStarted = true;
    // The menu of the first module, or of one that a drop stopped. A module that does not
    // start leaves the client without menus but running: this is called at the end of the
    // start-up and from the drop handler, where a further drop has nobody to catch it.
    if (!cgvm.IsActive()) {
        try {
            cgvm.Start();
            cgvm.SendGLConfigMsg();
        } catch (const Sys::DropErr& error) {
            Log::DefaultLogger().Warn("Couldn't start the cgame: %s", error.message());
            cgvm.Stop();
        }
    }
}

void CL_ShutdownRenderer(bool destroyWindow)
{
    RendererState& state = RendererRecord();
    SV_SetBotDebugDrawFunction(nullptr);
    // A kept window keeps every font but the console's; a destroyed one takes them all.
    if (state.rendererStarted && destroyWindow)
        state.re.UnregisterFont(nullptr);
    else if (state.rendererStarted && state.resources.consoleFont)
        state.re.UnregisterFont(state.resources.consoleFont);
    state.resources.consoleFont = nullptr;
    if (state.re.Shutdown)
        state.re.Shutdown(destroyWindow);
    state.re = {};
    state.rendererStarted = false;
    state.soundStarted = false;
}

void CL_VidRestartCmd()
{
    if (CL_VideoRecording())
        CL_FinishAVIFile();
    Audio::StopAllSounds();
    CL_ShutdownCGameVM();
    CL_ShutdownRenderer(true);
    Hunk_Clear();
    CL_StartRenderer();
    // While downloading the map's packages may be missing and the transfer runs only in that
    // state: the download's completion prepares the cgame for the map.
    if (Client::StateAtLeast(Client::ConnState::Loading))
        CL_StartCGameForMap();
}

void CL_SndRestartCmd()
{
    Audio::Shutdown();
    StartAudio();
    CL_VidRestartCmd();
}

const ClientDrawResources& CL_DrawResources()
{
    return RendererRecord().resources;
}

bool CL_SoundStarted()
{
    return RendererRecord().soundStarted;
}

int CL_ConsoleFontPointSize(int size, bool scaling, int vidWidth, int vidHeight)
{
    if (!scaling)
        return size;
    // In 64 bits: a point size near the int limit would overflow when multiplied first.
    const int64_t scaled = int64_t {size} * (std::min(vidWidth, vidHeight) / 90) / 12;
    return static_cast<int>(std::clamp<int64_t>(scaled, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool CL_RendererStarted()
{
    return RendererRecord().rendererStarted;
}

const refexport_t& CL_Renderer()
{
    return RendererRecord().re;
}

const refexport_t& CL_RendererForCGame()
{
    const RendererState& state = RendererRecord();
    if (!state.rendererStarted)
        Sys::Drop("CGame renderer request while no renderer runs");
    return state.re;
}

const glconfig_t& CL_GLConfig()
{
    return RendererRecord().glconfig;
}

const glconfig2_t& CL_GLConfig2()
{
    return RendererRecord().glconfig2;
}
