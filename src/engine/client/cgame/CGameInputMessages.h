#pragma once

// The cgame's system calls (major 0) for its buttons, key bindings and key states, with the
// key record they carry. The handlers are in CGameInputServices.h.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/event/KeyboardKey.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"

// A key travels as int32 kind, then int32 id.
static_assert(sizeof(Keyboard::Key) == 8, "a key is two int32 on the wire");

namespace CGameInputMessages {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;
using Keyboard::Key;

using RegisterButtonsMsg = Message<MessageId(0, 10), std::string>; // names separated by commas
using SetBindingTeamMsg = SyncMessage<Message<MessageId(0, 12), int32_t>>;
using RegisterReleaseCommandMsg = SyncMessage<Message<MessageId(0, 13)>>;
// Team, commands; one list of keys per command.
using KeysBoundToCommandsMsg = SyncMessage<Message<MessageId(0, 74), int32_t, std::vector<std::string>>,
    Reply<std::vector<std::vector<Key>>>>;
using GetConsoleKeysMsg = SyncMessage<Message<MessageId(0, 75)>, Reply<std::vector<Key>>>;
using SetConsoleKeysMsg = Message<MessageId(0, 76), std::vector<Key>>;
using ScancodeToCharMsg = SyncMessage<Message<MessageId(0, 77), int32_t>, Reply<int32_t>>;
using SetBindingMsg = Message<MessageId(0, 78), Key, int32_t, std::string>; // key, team, command
using ClearKeyStatesMsg = Message<MessageId(0, 79)>;
using ReleaseButtonsMsg = Message<MessageId(0, 80)>;
using KeyStatesMsg = SyncMessage<Message<MessageId(0, 81), std::vector<Key>>, Reply<std::vector<bool>>>;

} // namespace CGameInputMessages
