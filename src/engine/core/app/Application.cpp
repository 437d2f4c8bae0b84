/*
 * Supplies the process's one application object and the steps its variants share for start-up,
 * frames, drops and shut-down. The base class has mostly empty hooks and a frame rate estimate;
 * DedicatedApplication strings the shared steps together, first the base packages and
 * configuration scripts, then common, server and final initialisation. GetApp builds the object on
 * its first call, so a client factory or the choice of a dedicated server must be in place before
 * that. The free functions at the end derive the home path, language and qport from the
 * environment or a random value.
 */
#include "engine/core/app/Application.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/RandomBytes.h"
#include "engine/core/Version.h"
#include "engine/filesystem/ConfigFiles.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/Path.h"
#include "engine/network/NetConfig.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/ServerMain.h"
#include "engine/core/app/EventLoop.h"
#include "engine/core/app/Frame.h"

namespace Application {

namespace {

using Cvar::Cheat;
using Cvar::ReadOnly;
using Cvar::ServerInfo;
using Cvar::SystemInfo;
using Cvar::Temporary;

// Empty means that nobody has chosen yet; InitializeCommon then asks the environment.
Cvar::Cvar<std::string> language("language", "language for UI text", 0, "");

// Chosen by the dedicated server's main before the application exists.
bool dedicatedServer = false;
// Set by the client's side before main, when the program links it; constant-initialised,
// so no registration can come before it.
ApplicationFactory clientApplicationFactory = nullptr;

// ASCII only: the environment's bytes are not read in the character locale.
bool IsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

void Application::LoadInitialConfig(bool) { }

void Application::Initialize() { }

// Blends the rate of the last frame into the running estimate, whose old value loses half its
// weight per second. With steady frames of t seconds the estimate r settles where r = (1 - decay)
// / t + r * decay, which gives r = 1 / t: 8 ms frames lead to 125.
void Application::Frame()
{
    int now = Com_Milliseconds();
    int dt = now - m_lastFrameTime;
    // Two frames within one millisecond, or a clock that stepped back, would make the division
    // below meaningless, so a fixed step is added instead.
    if (dt <= 0) {
        m_frameRate += 0.69308275f;
    } else {
        float t = static_cast<float>(dt) * 0.001f;
        float decay = std::exp2(-t);
        m_frameRate = (1.0f - decay) / t + m_frameRate * decay;
    }
    m_lastFrameTime = now;
}

void Application::OnDrop(bool, std::string_view) { }

void Application::Shutdown(bool, std::string_view) { }

void Application::OnUnhandledCommand(const Cmd::Args& args)
{
    Log::DefaultLogger().Notice("Unknown command '%s'", args.Argv(0));
}

void Application::OnConsoleKey() { }

void Application::OnKey(const Sys::KeyEvent&) { }

void Application::OnChar(int) { }

void Application::OnMouseMotion(int, int) { }

void Application::OnMousePosition(int, int) { }

void Application::OnJoystick(int, int) { }

void Application::OnFocus(bool) { }

void Application::PumpInput() { }

void Application::RestartInput() { }


void Application::BufferDeferredBindings() { }

void Application::ClientFrame(int) { }

Application::RendererTimes Application::LastRendererTimes() const
{
    return {};
}

void Application::InitializeCommon()
{
    Cvar::AddFlags("com_hunkMegs", Cvar::InitOnly);
    Hunk_Init();
    Cmd_AddCommand("meminfo", &Hunk_MemInfo);
    Cvar_Get("com_hunkused", "0", 0);

    // A language set before this point, by a configuration script for instance, is kept.
    if (language.Get().empty())
        language.Set(LanguageFromEnvironment(&std::getenv));

    // What the configuration scripts loaded is not a change to write back.
    Cvar::ClearChangedFlags(Cvar::Archive | Cvar::UserArchive);

    Cvar_Get("timescale", "1", SystemInfo | Cheat);
    Cvar_Get("com_dropsim", "0", Cheat);
    Cvar_Get("com_speeds", "0", 0);
    Cvar_GetAll(std::array {kServerRunningCvar, kClientRunningCvar});
    Cvar_Get("com_unfocused", "0", ReadOnly);
    Cvar_Get("com_minimized", "0", ReadOnly);
    RegisterConfigFileCommands();
    Cvar_Get("version",
        Str::Format("%s %s %s", Version::kShortBanner, Version::kPlatform, Version::kBuildDate).c_str(),
        ServerInfo | ReadOnly);
    if (GetApp().GetTraits().hasClient)
        Cmd_AddCommand("in_restart", [] { GetApp().RestartInput(); });

    unsigned random = 0;
    Sys::GenRandomBytes(&random, sizeof(random));
    Cvar_Get("showpackets", "0", Temporary);
    Cvar_Get("showdrop", "0", Temporary);
    // net_qport belongs to the network; its default -1 asks for a random one.
    int qport = std::atoi(Cvar::GetValue("net_qport").c_str());
    int chosen = ChooseQport(qport, random);
    // A port already in range is left alone and not written again.
    if (chosen != qport)
        Cvar::SetValue("net_qport", std::to_string(chosen));
    Cvar::AddFlags("net_qport", Cvar::InitOnly);
}

// The application answers the server's question about a client: a dedicated server may
// sleep in its frame.
void Application::InitializeServer()
{
    // Both callbacks are in place before SV_Init runs, and the server is registered for packets
    // only after SV_Init has returned.
    SV_SetFrameTimeFunction([] { return Com_FrameState().frameTime; });
    SV_SetIsClientFunction(&Com_IsClient);
    SV_Init();
    Sys::GetPacketReceivers().server = SV_PacketEvent;
}

void Application::FinishInitialization()
{
    Com_FrameState().frameTime = Com_Milliseconds();

    NET_Config(true);
    Cmd_AddCommand("net_restart", &NET_Restart_f);

    // Set only after the network is configured and net_restart is registered, so code that reads
    // the flag can rely on both.
    Com_FrameState().fullyInitialized = true;
    Log::DefaultLogger().Notice("--- Common Initialization Complete ---");
}

// A pedantic shut-down takes down the server, the network and the hunk in turn; otherwise a
// running server merely gets SV_ShutdownNotify. Each step that may drop has its own catch, so a
// DropErr from SV_Shutdown still lets the network and the hunk go down, and none escapes from
// these calls.
void Application::ShutdownServer(bool error, std::string_view message)
{
    std::string serverMessage = error ? Str::Format("Server fatal error: %s", message) : std::string(message);
    if (Sys::PedanticShutdown()) {
        try {
            SV_Shutdown(serverMessage);
        } catch (const Sys::DropErr&) {
        }
        try {
            NET_Config(false);
        } catch (const Sys::DropErr&) {
        }
        Hunk_Shutdown();
    } else if (Com_ServerRunning()) {
        try {
            SV_ShutdownNotify(serverMessage);
        } catch (const Sys::DropErr&) {
        }
    }
}

// Only queues the commands; they take effect when the command buffer is executed. The order
// matters: autoexec.cfg comes last, so its settings win over the same ones in autogen.cfg. A reset
// stops after the defaults and so ignores the user's own files.
void Application::BufferConfigScripts(bool resetConfig) const
{
    Cmd::BufferCommandText("preset default.cfg");
    if (resetConfig)
        return;
    Cmd::BufferCommandText("exec -f autogen.cfg");
    if (m_traits.hasClient)
        Cmd::BufferCommandText("exec -f keybindings.cfg");
    Cmd::BufferCommandText("exec -f autoexec.cfg");
}

// Empties the list of loaded packages before loading the base ones, so that nothing the abandoned
// game had loaded stays behind. For an error "it broke" the server is shut down with "Server
// crashed: it broke".
void Application::DropServer(bool error, std::string_view message)
{
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
    SV_Shutdown(Str::Format("Server %s: %s", error ? "crashed" : "shutdown", message));
}

DedicatedApplication::DedicatedApplication()
{
    m_traits.defaultHomePath = DefaultHomePath();
}

// The base packages must be loaded before the queued scripts run, since default.cfg comes from
// them.
void DedicatedApplication::LoadInitialConfig(bool resetConfig)
{
    FS_LoadBasePaks();
    BufferConfigScripts(resetConfig);
}

void DedicatedApplication::Initialize()
{
    InitializeCommon();
    InitializeServer();
    FinishInitialization();
}

// The engine's frame runs first and the estimate is updated after it, so the measured interval
// covers the work and any waiting done in Com_Frame.
void DedicatedApplication::Frame()
{
    Com_Frame();
    Application::Frame();
}

void DedicatedApplication::OnDrop(bool error, std::string_view message)
{
    DropServer(error, message);
}

void DedicatedApplication::Shutdown(bool error, std::string_view message)
{
    ShutdownServer(error, message);
}

void RegisterClientApplication(ApplicationFactory factory)
{
    clientApplicationFactory = factory;
}

// The static local is initialised once, on the first call. Selecting the dedicated server or
// registering a factory afterwards no longer changes which object is returned. The dedicated
// choice wins even when a client factory is registered.
Application& GetApp()
{
    static const std::unique_ptr<Application> application = dedicatedServer || !clientApplicationFactory
        ? std::unique_ptr<Application>(std::make_unique<DedicatedApplication>())
        : clientApplicationFactory();
    return *application;
}

void SelectDedicatedServer()
{
    dedicatedServer = true;
}

bool Com_IsClient()
{
    Traits traits = GetApp().GetTraits();
    return traits.hasClient || traits.hasExtraClient;
}

// A variable that is set but empty counts as unset. With only HOME given, the result is
// .local/share/tallowmere below it; with neither, the caller gets an empty string.
std::string DefaultHomePath()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        return FS::Path::Build(dataHome, "tallowmere");
    const char* home = std::getenv("HOME");
    if (home && *home)
        return FS::Path::Build(FS::Path::Build(FS::Path::Build(home, ".local"), "share"), "tallowmere");
    return "";
}

// For "pt_BR.UTF-8" the copy stops at the underscore and returns "pt". An empty value is skipped
// because its terminating zero is not alphanumeric, and the same test ends the copy at the end of
// the string.
std::string LanguageFromEnvironment(GetEnvFunction getEnv)
{
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE" }) {
        const char* value = getEnv(variable);
        if (!value || !IsAsciiAlnum(*value))
            continue;
        std::string result;
        for (; IsAsciiAlnum(*value); ++value)
            result.push_back(*value >= 'A' && *value <= 'Z' ? static_cast<char>(*value - 'A' + 'a') : *value);
        return result;
    }
    return "en";
}

int ChooseQport(int qport, unsigned random)
{
    if (qport >= 0 && qport <= 65535)
        return qport;
    // The mask keeps the result within 0..65535 whatever the random value, so a port chosen here
    // would pass the range check above.
    return static_cast<int>(random & 0xffff);
}

} // namespace Application
