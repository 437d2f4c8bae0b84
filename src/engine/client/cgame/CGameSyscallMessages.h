#pragma once

// The cgame module's system calls (major 0) that serve snapshots, server commands,
// usercmds and the client's own state, with the records they carry.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/records/ClientRecords.h"
#include "engine/network/NetFields.h"
#include "engine/network/protocol/UserCommand.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Writer.h"

// A snapshot as the module reads it: not the order of the client's own record (the ping
// comes before the server time) and with the server commands that arrived up to it.
struct CGameSnapshot {
    int32_t flags = 0;
    int32_t ping = 0;
    int32_t serverTime = 0;
    std::array<uint8_t, Client::kAreamaskBytes> areamask {};
    playerState_t playerState {};
    std::vector<entityState_t> entities;
    std::vector<std::string> serverCommands;
};

namespace CGameMessages {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

using SendClientCommandMsg = SyncMessage<Message<MessageId(0, 0), std::string>>;
using UpdateScreenMsg = SyncMessage<Message<MessageId(0, 1)>>;
// Snapshot number, then its server time.
using GetCurrentSnapshotNumberMsg = SyncMessage<Message<MessageId(0, 4)>, Reply<int32_t, int32_t>>;
using GetSnapshotMsg = SyncMessage<Message<MessageId(0, 5), int32_t>, Reply<bool, CGameSnapshot>>;
using GetCurrentCmdNumberMsg = SyncMessage<Message<MessageId(0, 6)>, Reply<int32_t>>;
using GetUserCmdMsg = SyncMessage<Message<MessageId(0, 7), int32_t>, Reply<bool, userCommand_t>>;
// Value, flags, sensitivity factor.
using SetUserCmdValueMsg = Message<MessageId(0, 8), int32_t, int32_t, float>;
// Maximum length, text.
using QuoteStringMsg = SyncMessage<Message<MessageId(0, 11), int32_t, std::string>, Reply<std::string>>;
using RegisterSoundMsg = SyncMessage<Message<MessageId(0, 21), std::string>, Reply<int32_t>>;
using GetInputOwnersMsg = SyncMessage<Message<MessageId(0, 72)>, Reply<int32_t>>;
using SetInputOwnersMsg = Message<MessageId(0, 73), int32_t>;
using SetMouseModeMsg = Message<MessageId(0, 82), int32_t>;

} // namespace CGameMessages

template <>
struct IPC::SerializeTraits<CGameSnapshot> {
    static constexpr size_t kMinSize = 12 + Client::kAreamaskBytes + sizeof(playerState_t) + 8;
    static void Write(Writer& writer, const CGameSnapshot& value)
    {
        writer.Write(value.flags);
        writer.Write(value.ping);
        writer.Write(value.serverTime);
        writer.Write(value.areamask);
        writer.Write(value.playerState);
        // One block: the entities travel as their bytes, one after the other.
        writer.Write(static_cast<uint32_t>(value.entities.size()));
        writer.WriteData(value.entities.data(), value.entities.size() * sizeof(entityState_t));
        writer.Write(value.serverCommands);
    }
    static CGameSnapshot Read(Reader& reader)
    {
        CGameSnapshot value;
        value.flags = reader.Read<int32_t>();
        value.ping = reader.Read<int32_t>();
        value.serverTime = reader.Read<int32_t>();
        value.areamask = reader.Read<std::array<uint8_t, Client::kAreamaskBytes>>();
        value.playerState = reader.Read<playerState_t>();
        value.entities = reader.Read<std::vector<entityState_t>>();
        value.serverCommands = reader.Read<std::vector<std::string>>();
        return value;
    }
};
