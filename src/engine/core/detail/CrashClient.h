#pragma once

#include <memory>

#include "engine/core/os/OwnedFd.h"

namespace Sys::detail {

// The engine's side of the crash-dump server. While it exists, a fatal signal (SIGSEGV,
// SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP) first sends a CrashNotice over the socket and
// waits up to kCrashAckTimeoutMs for the server's acknowledgement, then hands the signal to
// the handler that was installed before, as the kernel would have.
class CrashClient {
public:
    // Takes ownership of the connected socket. At most one client exists at a time.
    [[nodiscard]] static std::unique_ptr<CrashClient> Install(OwnedFd socket);
    // Puts the replaced handlers back and closes the socket.
    ~CrashClient();
    CrashClient(const CrashClient&) = delete;
    CrashClient& operator=(const CrashClient&) = delete;

private:
    CrashClient() = default;
};

// Long enough for the server to read the memory map and write the dump, short enough that a
// wedged server does not keep a crashed engine around.
inline constexpr int kCrashAckTimeoutMs = 3000;

} // namespace Sys::detail
