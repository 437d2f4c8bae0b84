#include "engine/core/app/Application.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/core/CmdBuffer.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/app/EventLoop.h"

namespace Application {

void Application::LoadInitialConfig(bool) { }

void Application::Initialize() { }

void Application::Frame()
{
    auto start = std::chrono::steady_clock::now();
    Com_EventLoop();
    Cmd::ExecuteCommandBuffer();
    // FIXME: the frame limiter runs the event loop while it waits; until then the frame
    // sleeps out the frame time of common.framerate.max so that an idle engine does not spin.
    int maxFps = std::atoi(Cvar::GetValue("common.framerate.max").c_str());
    if (maxFps > 0)
        std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000 / maxFps));
}

void Application::OnDrop(bool, std::string_view) { }

void Application::Shutdown(bool, std::string_view) { }

Application& GetApp()
{
    static Application application;
    return application;
}

} // namespace Application
