// The application of the full engine: the client with a local server. This translation unit
// is the only way from the framework to the client, the renderer and the sound: it registers
// the client's application before main runs, and only the full engine links it.
#include <cstdio>
#include <memory>

#include <SDL.h>

#include "engine/audio/Audio.h"
#include "engine/client/Client.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/Demos.h"
#include "engine/client/session/DownloadsComplete.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/InputStart.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/input/SdlInput.h"
#include "engine/client/session/RsaKeys.h"
#include "engine/client/input/UsercmdBuilder.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/PakSets.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/ServerFrame.h"
#include "engine/sys/GLimp.h"
#include "engine/core/app/Application.h"
#include "engine/core/app/EventLoop.h"
#include "engine/core/app/Frame.h"

namespace {

// The client shut-down marks itself, so that a shut-down started inside it returns at once.
bool clientShutdownInProgress = false;

// Runs in one of two ways. Without pedantic shut-down it takes only four steps: stop the cgame,
// send the disconnect, and end the demo and the AVI recording. With it, the client is also taken
// apart piece by piece: sound, downloads, renderer, commands, keys and state.
void ShutdownClient()
{
    Log::DefaultLogger().Debug("----- CL_Shutdown -----");
    if (clientShutdownInProgress) {
        std::puts("recursive shutdown");
        return;
    }
    // Set before the first step, so that a step which leads back here meets the check above
    // instead of starting the sequence again.
    clientShutdownInProgress = true;
    if (!Sys::PedanticShutdown()) {
        CL_ShutdownCGameVM();
        CL_SendDisconnect();
        CL_StopDemoRecording();
        CL_FinishAVIFile();
        return;
    }
    CL_Disconnect(true);
    CL_ShutdownCGameVM();
    Audio::Shutdown();
    DL_Shutdown();
    CL_ShutdownRenderer(true);
    CL_RemoveCommands();
    CL_ClearRSAKeys();
    Cvar_Set(kClientRunningCvar.name, "0");
    // Cleared only once the steps above are through; CL_ClearState already runs without the mark.
    clientShutdownInProgress = false;
    CL_ClearState();
    Log::DefaultLogger().Debug("-----------------------");
}

// The framework drives the client through these overrides. Most hand the event straight to a
// client function or to a hook of the cgame; start, drop and shut-down put common, server and
// client steps into a fixed order.
class ClientApplication : public Application::Application {
public:
    ClientApplication()
    {
        m_traits.hasClient = true;
        // The leading :: is needed: inside this class plain Application names the base class, not
        // the namespace.
        m_traits.defaultHomePath = ::Application::DefaultHomePath();
        m_traits.supportsConnect = true;
    }

    // The base paks are loaded and the key command is added before the scripts are buffered, so
    // both are in place when the buffered text is run.
    void LoadInitialConfig(bool resetConfig) override
    {
        FS_LoadBasePaks();
        CL_AddSetKeyDataCommand();
        BufferConfigScripts(resetConfig);
    }

    // Common parts come first, then the server, then the client, and the renderer only after
    // FinishInitialization.
    void Initialize() override
    {
        InitializeCommon();
        InitializeServer();
        // Server and client are tied together through function pointers here: the server gets the
        // client's preparation for a local map, the client gets the event loop. Both are set
        // before CL_Init, so client code can count on them from its start.
        SV_SetPrepareMapLoadFunction(&CL_PrepareForLocalMap);
        CL_SetEventLoopFunction(&Com_EventLoop);

        // The client receives packets from its start on.
        Sys::GetPacketReceivers().client = CL_ProcessPacket;
        CL_Init();

        FinishInitialization();
        CL_StartRenderer();
    }

    // The override replaces the base's Frame, so the base's part has to be called by name after
    // the common frame.
    void Frame() override
    {
        Com_Frame();
        Application::Frame();
    }

    // Unlike Shutdown, a drop leaves the application running: the server goes first, then the
    // connection and the client's subsystems, and the renderer is started again as at the end of
    // Initialize.
    void OnDrop(bool error, std::string_view message) override
    {
        DropServer(error, message);
        CL_Disconnect(true);
        CL_ShutdownSubsystems();
        // A drop without an error leaves com_errorMessage as it was.
        if (error)
            Cvar_Set("com_errorMessage", Str::Format("^3%s", message).c_str());
        CL_StartRenderer();
    }

    // The error box comes first, while SDL is still up. The client is shut down before the server.
    void Shutdown(bool error, std::string_view message) override
    {
        if (error)
            GLimp_ShowErrorBox(message);
        if (Com_ClientRunning()) {
            // A DropErr thrown in, say, CL_Disconnect skips the rest of ShutdownClient, but
            // ShutdownServer and SDL_Quit still run. Other exceptions are not caught here.
            try {
                ShutdownClient();
            } catch (const Sys::DropErr&) {
                // Shut-down always reaches its end.
            }
        }
        ShutdownServer(error, message);
        // Last: the window and whatever else SDL opened go with it.
        SDL_Quit();
    }

    void OnUnhandledCommand(const Cmd::Args& args) override { CL_ForwardUnknownCommand(args); }

    void OnConsoleKey() override { CL_ConsoleKeyEvent(); }

    void OnKey(const Sys::KeyEvent& event) override { CL_KeyEvent(event); }

    // The console takes printable characters while it is open or nothing is connected; the
    // cgame gets every one.
    void OnChar(int character) override
    {
        const Client::ClientStatic& cls = Client::Static();
        bool consoleTypes = (cls.inputOwners & Client::kCatchConsole) || cls.state == Client::ConnState::Disconnected;
        const auto& typeChar = Client::GraphicalConsole().typeChar;
        // Characters below 32 and 127 (delete) are kept from the console: 8 (backspace) reaches
        // only the cgame, while 97 ('a') goes to both when the console is open.
        if (consoleTypes && character >= 32 && character != 127 && typeChar)
            typeChar(character);
        const auto& cgameChar = Client::CGameInput().character;
        if (cgameChar)
            cgameChar(character);
    }

    // To the cgame while it owns the input, else to the client's movement.
    void OnMouseMotion(int dx, int dy) override
    {
        if (!(Client::Static().inputOwners & Client::kCatchCGame)) {
            CL_MouseEvent(dx, dy);
            return;
        }
        const auto& mouseMove = Client::CGameInput().mouseMove;
        if (!mouseMove)
            return;
        // Done after the test for the hook, so without a cgame hook nothing is checked, and before
        // the call, under the id of the message that the call stands for.
        Client::CheckCGameSyncAllowed(CGameMessages::MouseMotionMsg::kId);
        mouseMove(dx, dy);
    }

    // Motion depends on who owns the input; a position does not, and goes to the cgame whenever
    // its hook is set.
    void OnMousePosition(int x, int y) override
    {
        const auto& mousePos = Client::CGameInput().mousePos;
        if (!mousePos)
            return;
        Client::CheckCGameSyncAllowed(CGameMessages::MousePositionMsg::kId);
        mousePos(x, y);
    }

    void OnJoystick(int axis, int value) override { CL_JoystickEvent(axis, value); }

    void OnFocus(bool focused) override
    {
        const auto& focus = Client::CGameInput().focus;
        if (!focus)
            return;
        Client::CheckCGameSyncAllowed(CGameMessages::FocusEventMsg::kId);
        focus(focused);
    }

    void PumpInput() override { IN_HandleSDLEvents(); }

    void RestartInput() override { IN_Reinit(); }

    void BufferDeferredBindings() override { Keyboard::BufferDeferredBindings(); }

    void ClientFrame(int msec) override { CL_Frame(msec); }

    [[nodiscard]] RendererTimes LastRendererTimes() const override
    {
        return {CL_RendererFrontEndTime(), CL_RendererBackEndTime()};
    }
};

// The constant exists for its initialiser, which runs during static initialisation. Only a factory
// is registered there, so the application itself is not constructed until the framework calls it.
const bool registered = [] {
    Application::RegisterClientApplication(
        []() -> std::unique_ptr<Application::Application> { return std::make_unique<ClientApplication>(); });
    return true;
}();

} // namespace
