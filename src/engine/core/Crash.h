#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

// Crash handling: the fatal-signal handler, the crash-dump server with the engine's crash
// client, and the crash dumps that game modules send.
namespace Sys {

// Installs CrashSignalHandler for SIGILL, SIGFPE, SIGSEGV, SIGABRT, SIGBUS and SIGTRAP, with
// an empty mask, reset to the default once it runs and not blocked inside itself.
void InstallFatalSignalHandlers();

// The fatal-signal handler: "Crashed with signal %d: %s" through Error. Arms an alarm first,
// so that a shut-down stuck here (on a lock the crashed thread held) still ends the process.
[[noreturn]] void CrashSignalHandler(int signal);

// Creates every missing directory on the way to the file name it is given (the contract of
// FS::RawPath::CreatePathTo), reporting failure through the error code.
using CreatePathFunction = void (*)(std::string_view path, std::error_code& err);

// Start-up's crash-dump step. Records the crash-dump directory (the home path joined with
// "crashdump/") and the path of the crash_server executable (the library path joined with
// "crash_server"), creates the directory and, when common.breakpad.enabled is on, starts
// the crash-dump server. Returns true only in the forked engine child with the server
// running: the caller must then start its signal-handling thread again, since that thread
// stayed behind in the server process.
[[nodiscard]] bool PrepareCrashDumps(
    std::string_view dumpPath, std::string_view crashServerPath, CreatePathFunction createPathTo);

// The crash-dump directory, ending with '/'; empty until PrepareCrashDumps ran.
[[nodiscard]] std::string GetCrashDumpPath();

// Starts crash_server (the path PrepareCrashDumps recorded) and installs the crash client. The process
// that called it becomes the server (keeping its process id) and the engine goes on in the
// child, where this returns true. Returns false, in the calling process, with a warning when
// the server could not be started, including when crash_server is missing or cannot be run.
[[nodiscard]] bool StartCrashHandler();

// Largest module crash dump that is written.
inline constexpr size_t kMaxNaclCrashDumpSize = 0x90000;

// Stores a game module's crash dump as "crash-nacl-<module>-<ms>.dmp" in the crash-dump
// directory, never over an existing file. Reports through the "common.breakpad" logger; a
// dump over kMaxNaclCrashDumpSize is refused. The module's empty reply is the caller's.
void NaclCrashDump(std::string_view moduleName, std::span<const uint8_t> dump);

} // namespace Sys
