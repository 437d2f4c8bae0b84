#pragma once

#include <string>
#include <string_view>

#include "engine/core/cmd/CmdArgs.h"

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
// command executor OnUnhandledCommand. The base gives the defaults.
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

    [[nodiscard]] Traits GetTraits() const { return m_traits; }
    // Frames per second; old frames lose half their weight per second.
    [[nodiscard]] float FrameRate() const { return m_frameRate; }

protected:
    Traits m_traits;

private:
    int m_lastFrameTime = 0;
    float m_frameRate = 0.0f;
};

// The client with a local server: the program's only application.
class ClientApplication : public Application {
public:
    ClientApplication();

    void LoadInitialConfig(bool resetConfig) override;
    void Initialize() override;
    void Frame() override;
    void OnDrop(bool error, std::string_view message) override;
    void Shutdown(bool error, std::string_view message) override;
    void OnUnhandledCommand(const Cmd::Args& args) override;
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

// The application of the process: the client unless the program's main chose the dedicated
// server before the first call.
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
