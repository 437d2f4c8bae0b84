#pragma once

#include <string>
#include <string_view>

// One engine process per home path. The first owns a locked lock file under the home path
// and a Unix socket in a private folder under TMPDIR; a later start hands its commands to
// it through the socket and ends.
namespace Sys {

// Connects to the instance that owns the home path and hands it the commands, then ends
// the process with status 0; returns only once this process has become the owner. Call
// after FS::Initialize.
void ConnectOrBecomeSingleInstance(std::string_view commands);

// Starts the detached thread that takes the commands of later instances into the command
// buffer. Call after ConnectOrBecomeSingleInstance.
void StartSingletonListener();

// For the shut-down: removes the socket, its folder and the lock file when this process
// created them. A failure other than a file already gone is logged as a warning.
void RemoveSingletonFiles();

// The socket folder for a home path under the temporary folder (TMPDIR, else "/tmp").
[[nodiscard]] std::string SingletonSocketDirectory(std::string_view homePath);

// Connections of later instances are served one at a time, so one connection may take
// at most this long and send at most this much text.
inline constexpr int kSingletonReadTimeoutMs = 5000;
inline constexpr size_t kSingletonMaxCommandBytes = 1 << 20;

// How long a later instance that finds the lock held but no socket listening keeps trying
// the socket: the owner takes the lock a moment before it listens.
inline constexpr int kSingletonOwnerStartMs = 3000;

} // namespace Sys
