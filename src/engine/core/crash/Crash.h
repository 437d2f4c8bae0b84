#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Log {
class Logger;
}

// Crash handling: the fatal-signal handler, the crash-dump server with the engine's crash
// client, and the crash dumps that game modules send.
namespace Sys {

// Installs CrashSignalHandler for SIGILL, SIGFPE, SIGSEGV, SIGABRT, SIGBUS and SIGTRAP, with
// an empty mask, reset to the default once it runs and not blocked inside itself, on the
// alternate signal stack, which the calling thread gets here.
void InstallFatalSignalHandlers();

// The fatal-signal handler: "Crashed with signal %d: %s" through Error. Arms an alarm first,
// so that a shut-down stuck here (on a lock the crashed thread held) still ends the process.
[[noreturn]] void CrashSignalHandler(int signal);

// The logger "common.breakpad", which carries every message of crash handling that is not
// a fatal error. Function-local, so usable during static initialisation.
Log::Logger& CrashLogger();

// Records where crash dumps go (the home path joined with "crashdump/") and the crash_server
// executable (the library path joined with "crash_server"). Start-up calls it once the file
// system knows both paths, before it creates the directory and starts the server.
void SetCrashPaths(std::string dumpPath, std::string crashServerPath);

// The crash-dump directory, ending with '/'; empty until SetCrashPaths.
[[nodiscard]] std::string GetCrashDumpPath();

// Starts crash_server and installs the crash client. The process that called it becomes the
// server (keeping its process id) and the engine goes on in the child, where this returns
// true; the caller must then start its signal-handling thread again, since that thread
// stayed behind in the server process. Returns false, in the calling process, with a
// warning when the server could not be started, also when crash_server is missing or
// cannot be run.
[[nodiscard]] bool StartCrashHandler();

// Largest module crash dump that is written.
inline constexpr size_t kMaxNaclCrashDumpSize = 0x90000;

// Stores a game module's crash dump as "crash-nacl-<module>-<ms>.dmp" in the crash-dump
// directory, never over an existing file. Reports through the "common.breakpad" logger; a
// dump over kMaxNaclCrashDumpSize is refused. The module's empty reply is the caller's.
void NaclCrashDump(std::string_view moduleName, std::span<const uint8_t> dump);

} // namespace Sys
