#pragma once

// The messages between the server and the sgame module that belong to the sgame host: the
// engine's calls into the module and the module's system calls of major 0. The common
// services' messages are in vmhost's CommonMessages.h.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"

namespace GameMessages {

// Engine to module; every one is a call, answered when the module has done its part.
using StaticInitMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 0), int32_t>>; // engine time
// Level time, random seed, cheats allowed, a client runs in this process.
using InitMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 1), int32_t, int32_t, bool, bool>>;
using ShutdownMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 2), bool>>; // restart
// Client number, first connection, bot; the reply says whether the module refuses and why.
using ClientConnectMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 3), int32_t, bool, bool>,
    IPC::Reply<bool, std::string>>;
using ClientBeginMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 4), int32_t>>;
using ClientUserinfoChangedMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 5), int32_t>>;
using ClientDisconnectMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 6), int32_t>>;
using ClientCommandMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 7), int32_t, std::string>>;
using ClientThinkMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 8), int32_t>>;
using RunFrameMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 9), int32_t>>; // level time

// One player-state row as the module reports it: bit count, byte offset, field name.
using NetcodeFieldRecord = std::tuple<int32_t, int32_t, std::string>;
// The module's player-state table and the size of its player state in bytes.
using GetNetcodeTablesMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(2, 0)>,
    IPC::Reply<std::vector<NetcodeFieldRecord>, int32_t>>;

// Module to engine (major 0): where the module keeps its entities and player states. Entity
// count, entity size and client size follow the region, or stand alone for the current one.
using LocateGameDataNewRegionMsg = IPC::Message<IPC::MessageId(0, 0), IPC::SharedMemory, int32_t, int32_t, int32_t>;
using LocateGameDataMsg = IPC::Message<IPC::MessageId(0, 1), int32_t, int32_t, int32_t>;

} // namespace GameMessages
