#pragma once

// The sgame protocol as the test game sees it, written down from the protocol's own tables
// rather than taken from the engine's headers, so that the engine is checked against an
// independent reading: the engine's calls, the game's system calls, and the byte positions
// of the records the game shares.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"

namespace TestGameProtocol {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

// Engine to game.
using StartUpMsg = SyncMessage<Message<MessageId(0, 0), int32_t>>;
using InitMsg = SyncMessage<Message<MessageId(0, 1), int32_t, int32_t, bool, bool>>;
using ShutdownMsg = SyncMessage<Message<MessageId(0, 2), bool>>;
using ConnectMsg = SyncMessage<Message<MessageId(0, 3), int32_t, bool, bool>, Reply<bool, std::string>>;
using BeginMsg = SyncMessage<Message<MessageId(0, 4), int32_t>>;
using UserinfoChangedMsg = SyncMessage<Message<MessageId(0, 5), int32_t>>;
using DisconnectMsg = SyncMessage<Message<MessageId(0, 6), int32_t>>;
using CommandMsg = SyncMessage<Message<MessageId(0, 7), int32_t, std::string>>;
using ThinkMsg = SyncMessage<Message<MessageId(0, 8), int32_t>>;
using RunFrameMsg = SyncMessage<Message<MessageId(0, 9), int32_t>>;
using NetcodeTableMsg = SyncMessage<Message<MessageId(2, 0)>,
    Reply<std::vector<std::tuple<int32_t, int32_t, std::string>>, int32_t>>;

// Game to engine.
using LocateNewRegionMsg = Message<MessageId(0, 0), IPC::SharedMemory, int32_t, int32_t, int32_t>;
using LocateMsg = Message<MessageId(0, 1), int32_t, int32_t, int32_t>;
// A client's last usercmd: its 24 bytes, the yaw's 32 bits at byte 8, the forward move at byte
// 16, the buttons at 22 and 23.
using GetUsercmdMsg = SyncMessage<Message<MessageId(0, 11), int32_t>, Reply<std::vector<uint8_t>>>;
inline constexpr size_t kUsercmdSize = 24;
inline constexpr size_t kUsercmdYaw = 8;
inline constexpr size_t kUsercmdForward = 16;
inline constexpr size_t kUsercmdButtons = 22;
// The server time of the command, its first 4 bytes.
inline constexpr size_t kUsercmdServerTime = 0;
// The next token of the map's entity text: more, token.
using GetEntityTokenMsg = SyncMessage<Message<MessageId(0, 12)>, Reply<bool, std::string>>;

inline constexpr int kEntityTableSize = 8192;

// Byte positions in an entity record: the entity state, then the server's part.
inline constexpr size_t kNumber = 0;
inline constexpr size_t kEType = 4;
inline constexpr size_t kTime = 84;
inline constexpr size_t kOrigin = 92;
inline constexpr size_t kOrigin2 = 104; // then angles and angles2
inline constexpr size_t kModelIndex = 160;
inline constexpr size_t kFrame = 172;
inline constexpr size_t kEntityStateSize = 248;
inline constexpr size_t kInWorld = 248;
inline constexpr size_t kSvFlags = 256;
inline constexpr int32_t kSfAlwaysSent = 0x20;
inline constexpr size_t kClusterCount = 360;
inline constexpr size_t kArea = 436;
inline constexpr size_t kArea2 = 440;
// Where the server's part ends and the game's own bytes begin.
inline constexpr size_t kServerPartEnd = 444;

// Byte positions in a player state, which begins each client record.
inline constexpr int32_t kPsOrigin = 0;
inline constexpr int32_t kPsScore = 16;
inline constexpr int32_t kPsStats = 20; // 16 slots
inline constexpr int32_t kPsViewHeight = 80;
inline constexpr int32_t kPsClientNum = 84;
inline constexpr int32_t kPsViewAngles = 100; // pitch, yaw, roll
inline constexpr int32_t kPsCommandTime = 112;

} // namespace TestGameProtocol
