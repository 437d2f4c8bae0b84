#pragma once

namespace Sys {

// The engine start-up: command line, signal handling, locale, terminal console, file
// system, single instance, log file, configuration and the application's Initialize; then
// the "+" commands are queued for the first frame. Ends the process itself for -help,
// -version and when another instance takes the commands.
void Init(int argc, char** argv);

// Init inside the handler that turns every exception into a fatal error.
void StartUp(int argc, char** argv);

// The frame loop: never returns. A drop goes to the application's OnDrop, or ends the
// engine when common.shutdownOnDrop is on.
[[noreturn]] void RunFrameLoop();

} // namespace Sys
