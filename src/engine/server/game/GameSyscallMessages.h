#pragma once

// The sgame module's system calls of major 0 past the two that locate its data
// (GameMessages.h): configstrings, userinfo, server commands, bots and utilities.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vmhost/Message.h"

namespace GameMessages {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

using AdjustAreaPortalStateMsg = Message<MessageId(0, 2), int32_t, bool>; // entity number, open
using DropClientMsg = SyncMessage<Message<MessageId(0, 3), int32_t, std::string>>; // client, reason
using SendServerCommandMsg = SyncMessage<Message<MessageId(0, 4), int32_t, std::string>>; // target, text
using SetConfigStringMsg = Message<MessageId(0, 5), int32_t, std::string>;
using GetConfigStringMsg = SyncMessage<Message<MessageId(0, 6), int32_t, int32_t>, Reply<std::string>>;
using NoOperationMsg = Message<MessageId(0, 7)>;
using SetUserinfoMsg = Message<MessageId(0, 8), int32_t, std::string>;
using GetUserinfoMsg = SyncMessage<Message<MessageId(0, 9), int32_t, int32_t>, Reply<std::string>>;
using GetServerinfoMsg = SyncMessage<Message<MessageId(0, 10), int32_t>, Reply<std::string>>;
using GetUsercmdMsg = SyncMessage<Message<MessageId(0, 11), int32_t>, Reply<std::vector<uint8_t>>>;
using GetEntityTokenMsg = SyncMessage<Message<MessageId(0, 12)>, Reply<bool, std::string>>; // more, token
// Result, clear text, cipher text.
using RSAGenMsgMsg = SyncMessage<Message<MessageId(0, 13), std::string>, Reply<int32_t, std::string, std::string>>;
// Length, data, buffer size.
using MD5Msg = SyncMessage<Message<MessageId(0, 14), int32_t, std::vector<uint8_t>, int32_t>, Reply<std::string>>;
using GetPlayerPubkeyMsg = SyncMessage<Message<MessageId(0, 15), int32_t, int32_t>, Reply<std::string>>;
// Buffer size, format, then seconds, minutes, hours, day of month, month, years since 1900,
// day of week, day of year, daylight saving.
using FormatTimeMsg = SyncMessage<Message<MessageId(0, 16), int32_t, std::string, int32_t, int32_t, int32_t,
                                      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>,
    Reply<std::string>>;
using BotAllocateClientMsg = SyncMessage<Message<MessageId(0, 17)>, Reply<int32_t>>;
using BotFreeClientMsg = Message<MessageId(0, 18), int32_t>;
// Client number, buffer size; the reply says whether a command was there and its text.
using BotGetConsoleMessageMsg = SyncMessage<Message<MessageId(0, 19), int32_t, int32_t>, Reply<int32_t, std::string>>;
using BotDebugDrawMsg = Message<MessageId(0, 20), std::vector<uint8_t>>;

} // namespace GameMessages
