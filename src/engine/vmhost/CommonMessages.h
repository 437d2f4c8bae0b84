#pragma once

// The messages of the services both game modules share (majors 1 to 6), as the engine and
// a module write them. The engine's calls into a module use ids of their own.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"

namespace VM {

// Engine to module.
using ExecuteCommandMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(3, 0), std::string>>;
using CompleteCommandMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(3, 1), int32_t, std::string, std::string>,
    IPC::Reply<std::vector<std::pair<std::string, std::string>>>>;
using CvarOnValueChangedMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 0), std::string, std::string>,
    IPC::Reply<bool, std::string>>;

// Module to engine: miscellaneous and legacy files (major 1).
using ErrorMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 0), std::string>>;
using SendConsoleCommandMsg = IPC::Message<IPC::MessageId(1, 1), std::string>;
using FSFOpenFileMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 2), std::string, bool, int32_t>,
    IPC::Reply<int32_t, int32_t>>;
using FSOpenPakFileMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 3), std::string>, IPC::Reply<int32_t, int32_t>>;
using FSReadMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 4), int32_t, int32_t>, IPC::Reply<std::string, int32_t>>;
using FSWriteMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 5), int32_t, std::string>, IPC::Reply<int32_t>>;
using FSSeekMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 6), int32_t, int32_t, int32_t>, IPC::Reply<int32_t>>;
using FSTellMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 7), int32_t>, IPC::Reply<int32_t>>;
using FSFileLengthMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 8), int32_t>, IPC::Reply<int32_t>>;
using FSCloseMsg = IPC::Message<IPC::MessageId(1, 9), int32_t>;
using FSGetFileListMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 10), std::string, std::string, int32_t>,
    IPC::Reply<int32_t, std::string>>;
using FSGetFileListRecursiveMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 11), std::string, std::string, int32_t>,
    IPC::Reply<int32_t, std::string>>;
using FSFindPakMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 12), std::string>, IPC::Reply<bool>>;
using FSLoadPakMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(1, 13), std::string, std::string>, IPC::Reply<bool>>;

// Commands (major 3).
using AddCommandMsg = IPC::Message<IPC::MessageId(3, 0), std::string, std::string>;
using RemoveCommandMsg = IPC::Message<IPC::MessageId(3, 1), std::string>;
using EnvPrintMsg = IPC::Message<IPC::MessageId(3, 2), std::string>;
using EnvExecuteAfterMsg = IPC::Message<IPC::MessageId(3, 3), std::string, bool>;

// Cvars (major 4).
using RegisterCvarMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 0), std::string, std::string, int32_t, std::string>>;
using GetCvarMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 1), std::string>, IPC::Reply<std::string>>;
using SetCvarMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 2), std::string, std::string>>;
using AddCvarFlagsMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(4, 3), std::string, int32_t>, IPC::Reply<bool>>;

// Log (major 5).
using DispatchLogEventMsg = IPC::Message<IPC::MessageId(5, 0), std::string, int32_t>;

// Command buffer (major 7): the module hands over the shared memory of its ring once, then
// asks the engine to consume what it wrote.
using CommandBufferHandOverMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(7, 0), IPC::SharedMemory>>;
using CommandBufferConsumeMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(7, 1)>>;

} // namespace VM
