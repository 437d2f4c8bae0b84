#pragma once

// The engine's messages to the cgame module (major 0) and the records they carry. The
// module's system calls and its command-buffer entries have ids of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/records/ClientRecords.h"
#include "engine/sys/GLimp.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/Writer.h"

// What the module draws its screens from (message 10). Each text is zero-terminated and
// zero-filled to the end of its field.
struct CGameClientState {
    int32_t connState = 0;
    int32_t connectPacketCount = 0;
    // The int32 at byte 84 of the snapshot's player state; the engine gives it no meaning.
    int32_t snapPlayerValue = 0;
    char serverName[1024] {};
    char infoText[1024] {};
    char serverMessage[1024] {};
};
static_assert(sizeof(CGameClientState) == 3084, "the module reads the record as these bytes");
static_assert(sizeof(glconfig_t) == 3120, "the module reads the GL configuration as these bytes");

namespace CGameMessages {

// The map's configstrings in index order, each a string, with no count before them.
struct ConfigstringList {
    std::vector<std::string> strings;
};

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

using StartupMsg = SyncMessage<Message<MessageId(0, 0), int32_t>>; // engine milliseconds
// Last message sequence, client number, GL configuration, configstrings.
using InitMsg = SyncMessage<Message<MessageId(0, 1), int32_t, int32_t, glconfig_t, ConfigstringList>>;
using ShutdownMsg = SyncMessage<Message<MessageId(0, 2)>>;
using DrawActiveFrameMsg = SyncMessage<Message<MessageId(0, 3), int32_t, bool>>; // render time, demo
// Key kind, key id, repeat; the reply says whether the module took the key.
using KeyEventMsg = SyncMessage<Message<MessageId(0, 4), int32_t, int32_t, bool>, Reply<bool>>;
using KeyUpEventMsg = SyncMessage<Message<MessageId(0, 5), int32_t, int32_t>>;
using MouseMotionMsg = SyncMessage<Message<MessageId(0, 6), int32_t, int32_t>>;
using MousePositionMsg = SyncMessage<Message<MessageId(0, 7), int32_t, int32_t>>;
using CharEventMsg = SyncMessage<Message<MessageId(0, 8), int32_t>>;
using GLConfigMsg = SyncMessage<Message<MessageId(0, 9), glconfig_t>>;
using DrawScreenMsg = SyncMessage<Message<MessageId(0, 10), CGameClientState>>;
using ConsoleLineMsg = SyncMessage<Message<MessageId(0, 11), std::string>>;
using FocusEventMsg = SyncMessage<Message<MessageId(0, 12), bool>>;

} // namespace CGameMessages

template <>
struct IPC::SerializeTraits<CGameMessages::ConfigstringList> {
    static constexpr size_t kMinSize = 4 * Client::kMaxConfigstrings;
    static void Write(Writer& writer, const CGameMessages::ConfigstringList& value)
    {
        // Exactly this many, whatever the list holds: the module reads no count.
        for (size_t i = 0; i < static_cast<size_t>(Client::kMaxConfigstrings); i++)
            writer.WriteString(i < value.strings.size() ? value.strings[i] : std::string());
    }
    static CGameMessages::ConfigstringList Read(Reader& reader)
    {
        CGameMessages::ConfigstringList list;
        list.strings.reserve(Client::kMaxConfigstrings);
        for (int i = 0; i < Client::kMaxConfigstrings; i++)
            list.strings.push_back(reader.ReadString());
        return list;
    }
};
