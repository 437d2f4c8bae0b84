#include "engine/core/app/Application.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/audio/Audio.h"
#include "engine/client/Client.h"
#include "engine/client/session/Demos.h"
#include "engine/client/ClientSeams.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/DownloadsComplete.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/session/RsaKeys.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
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

Cvar::Cvar<std::string> language("language", "language for UI text", 0, "");

// Set once the client part of Initialize has run; the client shut-down marks itself.
bool clientInitialized = false;
bool clientShutdownInProgress = false;
// Chosen by the dedicated server's main before the application exists.
bool dedicatedServer = false;

// ASCII only: the environment's bytes are not read in the character locale.
bool IsAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void ShutdownClient()
{
    Log::DefaultLogger().Debug("----- CL_Shutdown -----");
    if (clientShutdownInProgress) {
        std::puts("recursive shutdown");
        return;
    }
    clientShutdownInProgress = true;
    if (!Sys::PedanticShutdown()) {
        CL_ShutdownCGameVM();
        CL_SendDisconnect();
        CL_StopDemoRecording();
        return;
    }
    CL_Disconnect(true);
    CL_ShutdownCGameVM();
    Audio::Shutdown();
    CL_ShutdownRenderer(true);
    CL_RemoveCommands();
    CL_ClearRSAKeys();
    Cvar_Set("cl_running", "0");
    clientShutdownInProgress = false;
    CL_ClearState();
    Log::DefaultLogger().Debug("-----------------------");
}

void InitializeCommon()
{
    Cvar::AddFlags("com_hunkMegs", Cvar::InitOnly);
    Hunk_Init();
    Cmd_AddCommand("meminfo", &Hunk_MemInfo);
    Cvar_Get("com_hunkused", "0", 0);

    if (language.Get().empty())
        language.Set(LanguageFromEnvironment(&std::getenv));

    // What the configuration scripts loaded is not a change to write back.
    Cvar::ClearChangedFlags(Cvar::Archive | Cvar::UserArchive);

    Cvar_Get("timescale", "1", SystemInfo | Cheat);
    Cvar_Get("com_dropsim", "0", Cheat);
    Cvar_Get("com_speeds", "0", 0);
    Cvar_Get("sv_running", "0", ReadOnly);
    Cvar_Get("cl_running", "0", ReadOnly);
    Cvar_Get("com_unfocused", "0", ReadOnly);
    Cvar_Get("com_minimized", "0", ReadOnly);
    RegisterConfigFileCommands();
    Cvar_Get("version",
        Str::Format("%s %s %s", Version::kShortBanner, Version::kPlatform, Version::kBuildDate).c_str(),
        ServerInfo | ReadOnly);
    // FIXME: "in_restart" registers here once the input exists.

    unsigned random = 0;
    Sys::GenRandomBytes(&random, sizeof(random));
    Cvar_Get("showpackets", "0", Temporary);
    Cvar_Get("showdrop", "0", Temporary);
    // net_qport belongs to the network; its default -1 asks for a random one.
    int qport = std::atoi(Cvar::GetValue("net_qport").c_str());
    int chosen = ChooseQport(qport, random);
    if (chosen != qport)
        Cvar::SetValue("net_qport", std::to_string(chosen));
    Cvar::AddFlags("net_qport", Cvar::InitOnly);
}

// The application answers the server's question about a client: a dedicated server may
// sleep in its frame.
void InitializeServer()
{
    SV_SetFrameTimeFunction([] { return Com_FrameState().frameTime; });
    SV_SetIsClientFunction(&Com_IsClient);
    SV_Init();
    Client::GetHandlers().serverPacket = SV_PacketEvent;
}

// The network and the end of the start-up, after the client when there is one.
void FinishInitialization()
{
    Com_FrameState().frameTime = Com_Milliseconds();

    NET_Config(true);
    Cmd_AddCommand("net_restart", &NET_Restart_f);

    Com_FrameState().fullyInitialized = true;
    Log::DefaultLogger().Notice("--- Common Initialization Complete ---");
}

void ShutdownServer(bool error, std::string_view message)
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
    } else if (Cvar_VariableValue("sv_running") != 0.0f) {
        try {
            SV_ShutdownNotify(serverMessage);
        } catch (const Sys::DropErr&) {
        }
    }
}

void LoadConfig(const Traits& traits, bool resetConfig)
{
    FS_LoadBasePaks();
    CL_AddSetKeyDataCommand();
    Cmd::BufferCommandText("preset default.cfg");
    if (resetConfig)
        return;
    Cmd::BufferCommandText("exec -f autogen.cfg");
    if (traits.hasClient)
        Cmd::BufferCommandText("exec -f keybindings.cfg");
    Cmd::BufferCommandText("exec -f autoexec.cfg");
}

// After a drop the base packages alone stay loaded and the server is gone.
void DropServer(bool error, std::string_view message)
{
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
    SV_Shutdown(Str::Format("Server %s: %s", error ? "crashed" : "shutdown", message));
}

} // namespace

void Application::LoadInitialConfig(bool) { }

void Application::Initialize() { }

void Application::Frame()
{
    int now = Com_Milliseconds();
    int dt = now - m_lastFrameTime;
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

ClientApplication::ClientApplication()
{
    m_traits.hasClient = true;
    m_traits.defaultHomePath = DefaultHomePath();
    m_traits.supportsConnect = true;
}

void ClientApplication::LoadInitialConfig(bool resetConfig)
{
    LoadConfig(m_traits, resetConfig);
}

void ClientApplication::Initialize()
{
    InitializeCommon();
    InitializeServer();
    SV_SetPrepareMapLoadFunction(&CL_PrepareForLocalMap);
    CL_SetEventLoopFunction(&Com_EventLoop);

    CL_Init();
    clientInitialized = true;

    FinishInitialization();
    CL_StartRenderer();
}

void ClientApplication::Frame()
{
    Com_Frame();
    Application::Frame();
}

void ClientApplication::OnDrop(bool error, std::string_view message)
{
    DropServer(error, message);
    CL_Disconnect(true);
    CL_ShutdownSubsystems();
    if (error)
        Cvar_Set("com_errorMessage", Str::Format("^3%s", message).c_str());
    CL_StartRenderer();
}

void ClientApplication::Shutdown(bool error, std::string_view message)
{
    // FIXME: with error set, a system message box titled "Tallowmere" shows the message here
    // once the engine opens a window.
    if (Cvar_VariableValue("cl_running") != 0.0f) {
        try {
            ShutdownClient();
        } catch (const Sys::DropErr&) {
            // Shut-down always reaches its end.
        }
    }
    ShutdownServer(error, message);
}

void ClientApplication::OnUnhandledCommand(const Cmd::Args& args)
{
    CL_ForwardUnknownCommand(args);
}

DedicatedApplication::DedicatedApplication()
{
    m_traits.defaultHomePath = DefaultHomePath();
}

void DedicatedApplication::LoadInitialConfig(bool resetConfig)
{
    LoadConfig(m_traits, resetConfig);
}

void DedicatedApplication::Initialize()
{
    InitializeCommon();
    InitializeServer();
    FinishInitialization();
}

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

Application& GetApp()
{
    static const std::unique_ptr<Application> application = dedicatedServer
        ? std::unique_ptr<Application>(std::make_unique<DedicatedApplication>())
        : std::unique_ptr<Application>(std::make_unique<ClientApplication>());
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
    return static_cast<int>(random & 0xffff);
}

} // namespace Application
