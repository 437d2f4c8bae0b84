#pragma once

#include <string_view>

namespace Application {

// The operations of the application that start-up, the frame loop and the shut-down call.
// FIXME: this is the least the process start-up needs; the full application object (its
// traits, the client application and its Initialize) replaces it.
class Application {
public:
    virtual ~Application() = default;
    // Runs the configuration scripts (none exist yet).
    virtual void LoadInitialConfig(bool resetConfig);
    virtual void Initialize();
    // One frame: runs the command buffer, then waits out the rest of the frame time.
    virtual void Frame();
    virtual void OnDrop(bool error, std::string_view message);
    virtual void Shutdown(bool error, std::string_view message);
};

Application& GetApp();

} // namespace Application
