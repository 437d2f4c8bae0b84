#pragma once

// Messages of the IPC tests, shared by the engine's tests and the test module.

#include <cstdint>
#include <string>

#include "engine/vmhost/Message.h"

namespace IPCTest {

// Engine to module.
using GameInitMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 0), int32_t>>;
using RunFrameMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 5), int32_t>, IPC::Reply<int32_t>>;
using ShutdownMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 6)>>;
using CvarChangedMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 0), std::string, std::string>,
    IPC::Reply<bool, std::string>>;
using ExitMsg = IPC::Message<IPC::kExitId>;

// Module to engine.
using EchoMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 1), std::string>, IPC::Reply<std::string>>;
using GetCvarMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 1), std::string>, IPC::Reply<std::string>>;
using SetCvarMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 2), std::string, std::string>>;
using PrintMsg = IPC::Message<IPC::MessageId(5, 0), std::string>;

} // namespace IPCTest
