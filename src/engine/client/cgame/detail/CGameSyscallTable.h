#pragma once

#include <array>
#include <cstdint>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Reader.h"

// The cgame's system calls of major 0, one row per minor number. Main thread only.
namespace CGameSyscalls {

// A number is served here (synchronous or asynchronous), by the command buffer, or by
// nobody; the last two are refused when they come as system calls.
enum class Kind { Sync, Async, Buffer, Unassigned };

// Reads the arguments, checks the message's end, runs the operation and replies: one
// IPC::HandleMsg of the row's message.
using Handler = void (*)(IPC::Reader reader, IPC::Channel& channel);

struct Row {
    Kind kind;
    // Null while the row's handler is not built: the call is refused like an unassigned one.
    Handler handler;
};

inline constexpr uint32_t kMinorCount = 92;

[[nodiscard]] const std::array<Row, kMinorCount>& Table();

// Serves one call; drops "Bad CGame QVM syscall minor number: %d" for every number without
// a handler.
void Dispatch(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

// The handlers, each in the file of what it serves.
void SendClientCommand(IPC::Reader reader, IPC::Channel& channel);
void UpdateScreen(IPC::Reader reader, IPC::Channel& channel);
void GetCurrentSnapshotNumber(IPC::Reader reader, IPC::Channel& channel);
void GetSnapshot(IPC::Reader reader, IPC::Channel& channel);
void GetCurrentCmdNumber(IPC::Reader reader, IPC::Channel& channel);
void GetUserCmd(IPC::Reader reader, IPC::Channel& channel);
void SetUserCmdValue(IPC::Reader reader, IPC::Channel& channel);
void QuoteString(IPC::Reader reader, IPC::Channel& channel);
void RegisterSound(IPC::Reader reader, IPC::Channel& channel);
void GetInputOwners(IPC::Reader reader, IPC::Channel& channel);
void SetInputOwners(IPC::Reader reader, IPC::Channel& channel);
void SetMouseMode(IPC::Reader reader, IPC::Channel& channel);

} // namespace CGameSyscalls
