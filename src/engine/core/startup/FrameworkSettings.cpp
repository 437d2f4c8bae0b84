// The framework's own settings. Like every cvar they register themselves while the static
// initialisers run, so the command line's -set finds them before start-up begins. The
// others of the framework live beside the code that reads them: com_ansiColor with the
// terminal target, quit, injectFault and common.pedanticShutdown with the error paths, the
// logs.* cvars with the log targets, com_hunkMegs with the hunk, com_consoleCommand with the
// console's input line, common.shutdownOnDrop with the frame loop, common.breakpad.enabled
// with the crash-dump step of start-up.
#include "engine/core/startup/FrameworkSettings.h"

#include <string>

#include "engine/core/cvar/Cvar.h"

namespace {

using Cvar::Cheat;
using Cvar::InitOnly;
using Cvar::ReadOnly;
using Cvar::SystemInfo;
using Cvar::Temporary;

Cvar::Cvar<bool> timedemo("demo.timedemo", "Whether to show timing statistics at the end of a demo", Temporary | Cheat, false);
Cvar::Cvar<int> fixedFrameTime("common.fixedFrameTime", "in milliseconds, forces the frame time, 0 for no effect", Cheat, 0);
Cvar::Cvar<int> maxFramerate("common.framerate.max", "the max framerate, 0 for unlimited", 0, 125);
Cvar::Cvar<int> maxFramerateUnfocused("common.framerate.maxUnfocused",
    "the max framerate when the game is unfocused, 0 for unlimited", 0, 0);
Cvar::Cvar<int> maxFramerateMinimized("common.framerate.maxMinimized",
    "the max framerate when the game is minimized, 0 for unlimited", 0, 0);
Cvar::Cvar<int> watchdogTime("common.watchdogTime",
    "seconds of server running without a map after which common.watchdogCmd is executed", 0, 60);
Cvar::Cvar<std::string> watchdogCmd("common.watchdogCmd", "the command triggered by the watchdog, empty for /quit", 0, "");
Cvar::Cvar<bool> showTraceStats("common.showTraceStats", "are physics traces stats printed each frame", Cheat, false);

} // namespace

Sys::FrameSettings Sys::GetFrameSettings()
{
    return { maxFramerate.Get(), maxFramerateUnfocused.Get(), maxFramerateMinimized.Get(), fixedFrameTime.Get(),
        timedemo.Get(), showTraceStats.Get() };
}
