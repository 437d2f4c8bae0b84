#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/cmd/CmdArgs.h"

namespace Sys {
class KeyEvent;
}

namespace Application {

// The fixed properties of the application.
struct Traits {
    bool hasClient = false;
    bool hasExtraClient = false;
    // Where the home path is when -homepath does not say.
    std::string defaultHomePath;
    // Appended to the lock file, console history and socket directory names.
    std::string instanceSuffix;
    bool useCursesByDefault = false;
    // Whether -connect is accepted.
    bool supportsConnect = false;
};

// The engine is driven through one application object: start-up runs LoadInitialConfig and
// Initialize, the frame loop Frame and OnDrop, the orderly shut-down Shutdown and the
// command executor OnUnhandledCommand. The base gives the defaults, which are those of a
// program without a client.
class Application {
public:
    Application() = default;
    virtual ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void LoadInitialConfig(bool resetConfig);
    virtual void Initialize();
    // Updates the frame rate estimate.
    virtual void Frame();
    virtual void OnDrop(bool error, std::string_view message);
    virtual void Shutdown(bool error, std::string_view message);
    virtual void OnUnhandledCommand(const Cmd::Args& args);

    // The client's share of the event loop. Without a client, input has nobody to go to and
    // is dropped. (Datagrams go to the receivers the start registers: Sys::GetPacketReceivers.)
    virtual void OnConsoleKey();
    virtual void OnKey(const Sys::KeyEvent& event);
    virtual void OnChar(int character);
    // The relative motion of one pass of the event loop, summed.
    virtual void OnMouseMotion(int dx, int dy);
    virtual void OnMousePosition(int x, int y);
    virtual void OnJoystick(int axis, int value);
    virtual void OnFocus(bool focused);
    // The client's input after every pass of the event loop: what the window system sent,
    // queued for the next pass. "in_restart" starts the input again.
    virtual void PumpInput();
    virtual void RestartInput();

    // The client's share of the frame: the bindings held back until the window is up,
    // before the frame's commands run; the client frame, while cl_running is set; and the
    // milliseconds the renderer's front and back end took in the last one.
    virtual void BufferDeferredBindings();
    virtual void ClientFrame(int msec);
    struct RendererTimes {
        int frontEnd = 0;
        int backEnd = 0;
    };
    [[nodiscard]] virtual RendererTimes LastRendererTimes() const;

    [[nodiscard]] Traits GetTraits() const { return m_traits; }
    // Frames per second; old frames lose half their weight per second.
    [[nodiscard]] float FrameRate() const { return m_frameRate; }

protected:
    // The steps that the applications share, in the order they run. BufferConfigScripts
    // queues the configuration scripts once the base packages are loaded: all of them, or
    // only the defaults for resetConfig.
    void BufferConfigScripts(bool resetConfig) const;
    static void InitializeCommon();
    static void InitializeServer();
    // The network and the end of the start-up, after the client when there is one.
    static void FinishInitialization();
    // After a drop the base packages alone stay loaded and the server is gone.
    static void DropServer(bool error, std::string_view message);
    static void ShutdownServer(bool error, std::string_view message);

    Traits m_traits;

private:
    int m_lastFrameTime = 0;
    float m_frameRate = 0.0f;
};

// A server without a client: no window, no client console and no local player; between its
// game frames the server waits on its sockets.
class DedicatedApplication : public Application {
public:
    DedicatedApplication();

    void LoadInitialConfig(bool resetConfig) override;
    void Initialize() override;
    void Frame() override;
    void OnDrop(bool error, std::string_view message) override;
    void Shutdown(bool error, std::string_view message) override;
};

// Makes the application of a program that has a client. Only the full engine links its
// client's side, which registers itself here before main runs, so the dedicated server
// links no client, renderer or sound.
using ApplicationFactory = std::unique_ptr<Application> (*)();
void RegisterClientApplication(ApplicationFactory factory);

// The application of the process: the client when one is registered, unless the program's
// main chose the dedicated server before the first call.
Application& GetApp();
void SelectDedicatedServer();

// Whether the application has a client: false only for the dedicated server.
[[nodiscard]] bool Com_IsClient();

// The application's default home path: under XDG_DATA_HOME, else under HOME, else none.
[[nodiscard]] std::string DefaultHomePath();

// The shape of std::getenv, so that tests can stand in for the environment.
using GetEnvFunction = char* (*)(const char* name);

// The user interface language from the first of LC_ALL, LC_MESSAGES, LANG and LANGUAGE that
// begins with a letter or digit: its leading run of letters and digits, lower-cased; "en"
// when none does.
[[nodiscard]] std::string LanguageFromEnvironment(GetEnvFunction getEnv);

// A qport outside 0..65535 (the unset -1 among them) becomes the low 16 bits of the random
// value.
[[nodiscard]] int ChooseQport(int qport, unsigned random);

} // namespace Application
