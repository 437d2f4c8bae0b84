#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "engine/vmhost/Socket.h"

namespace VM {

// Starts a module process from argument 0 with an empty environment and without
// descriptors 0 and 1. Of the engine's descriptors the child keeps only the module's end
// (which alone loses close-on-exec) and, when stderrFd is not -1, that file as its
// descriptor 2. The engine's copy of the module's end is closed when this returns. Drops
// "VM: Failed to spawn process: %s"; file actions that cannot be built are fatal.
[[nodiscard]] pid_t SpawnProcess(const IPC::Socket& engineEnd, IPC::Socket moduleEnd,
    const std::vector<std::string>& arguments, int stderrFd);

// What decides the NaCl loader's argument list.
struct NaclLaunch {
    std::string helperPath;  // used when bootstrap is on
    std::string loaderPath;
    std::string runtimePath;
    std::string modulePath;
    int moduleFd = -1;
    bool bootstrap = true;
    bool qualification = true;
    bool debug = false;
    int debugLoader = 1;     // number of "v" in the verbosity flag, none when 0
};

// The loader's argument list, argument 0 first. Logs the warnings for a start without
// the bootstrap helper or without platform qualification.
[[nodiscard]] std::vector<std::string> NaclLoaderArguments(const NaclLaunch& launch);

// Every argument preceded by one blank, as "Using loader args: %s" shows them.
[[nodiscard]] std::string JoinLoaderArguments(const std::vector<std::string>& arguments);

// The sysctl vm.mmap_min_addr, read once per process from the path (tests point it
// elsewhere): true when it is above 65536, which the NaCl sandbox cannot run under. An
// unreadable or unparsable file passes.
[[nodiscard]] bool MmapMinAddrTooHigh();
// Points the check at another file and forgets the remembered result.
void SetMmapMinAddrPath(std::string path);

// Ends the process with the sysctl advice when the check fails.
void CheckMmapMinAddr();

} // namespace VM
