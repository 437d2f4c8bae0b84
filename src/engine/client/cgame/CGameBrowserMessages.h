#pragma once

// The cgame's system calls on the server browser (minors 83 to 91), served by the functions
// of ServerListCalls.h.

#include <cstdint>
#include <string>

#include "engine/vmhost/Message.h"

namespace CGameBrowserMessages {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

using ServerListCountMsg = SyncMessage<Message<MessageId(0, 83), int32_t>, Reply<int32_t>>;
using ServerListInfoMsg = SyncMessage<Message<MessageId(0, 84), int32_t, int32_t, int32_t>, Reply<std::string>>;
using ServerListPingMsg = SyncMessage<Message<MessageId(0, 85), int32_t, int32_t>, Reply<int32_t>>;
using MarkServerVisibleMsg = Message<MessageId(0, 86), int32_t, int32_t, bool>;
using ServerListVisibleMsg = SyncMessage<Message<MessageId(0, 87), int32_t, int32_t>, Reply<bool>>;
using UpdateVisiblePingsMsg = SyncMessage<Message<MessageId(0, 88), int32_t>, Reply<bool>>;
using ResetServerPingsMsg = Message<MessageId(0, 89), int32_t>;
using ServerStatusMsg = SyncMessage<Message<MessageId(0, 90), std::string, int32_t>, Reply<std::string, bool>>;
using ResetServerStatusRequestsMsg = Message<MessageId(0, 91)>;

} // namespace CGameBrowserMessages
