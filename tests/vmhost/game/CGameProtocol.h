#pragma once

// The cgame protocol as the test cgame sees it, written down from the protocol's own tables
// rather than taken from the engine's headers: the engine's messages with their payloads,
// the module's command-buffer calls, and the shared memory of the ring.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"

namespace TestCGameProtocol {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

inline constexpr size_t kGLConfigSize = 3120;
inline constexpr size_t kClientStateSize = 3084;
inline constexpr size_t kClientStateTextSize = 1024;
inline constexpr int kConfigstrings = 1024;

// Engine to module, major 0, by minor.
inline constexpr uint16_t kStartUp = 0;
inline constexpr uint16_t kInit = 1;
inline constexpr uint16_t kShutdown = 2;
inline constexpr uint16_t kDrawActiveFrame = 3;
inline constexpr uint16_t kKeyEvent = 4;
inline constexpr uint16_t kKeyUp = 5;
inline constexpr uint16_t kMouseMotion = 6;
inline constexpr uint16_t kMousePosition = 7;
inline constexpr uint16_t kCharEvent = 8;
inline constexpr uint16_t kGLConfig = 9;
inline constexpr uint16_t kDrawScreen = 10;
inline constexpr uint16_t kConsoleLine = 11;
inline constexpr uint16_t kFocus = 12;
using NetcodeTableMsg = SyncMessage<Message<MessageId(2, 0)>,
    Reply<std::vector<std::tuple<int32_t, int32_t, std::string>>, int32_t>>;

// Module to engine, in the command buffer, by minor.
inline constexpr uint16_t kScissorEnable = 31; // bool
inline constexpr uint16_t kScissorSet = 32; // x, y, w, h
inline constexpr uint16_t kClearScene = 39;
inline constexpr uint16_t kSetColor = 49; // 4 floats
inline constexpr uint16_t kSetClipRegion = 50; // left, top, right, bottom
inline constexpr uint16_t kClearClipRegion = 51;
inline constexpr uint16_t kStretchPic = 52; // x, y, w, h, s1, t1, s2, t2, shader
inline constexpr uint16_t kRotatedPic = 53; // ... then the angle

// Module to engine.
using HandOverMsg = SyncMessage<Message<MessageId(7, 0), IPC::SharedMemory>>;
using HandOverNoHandleMsg = SyncMessage<Message<MessageId(7, 0)>>;
using ConsumeMsg = SyncMessage<Message<MessageId(7, 1)>>;
using LogMsg = Message<MessageId(5, 0), std::string, int32_t>;
inline constexpr int32_t kAllLogTargets = 7;

// The shared memory of the ring: reader offset, writer offset, then the ring.
inline constexpr size_t kReaderOffset = 0;
inline constexpr size_t kWriterOffset = 64;
inline constexpr size_t kRingStart = 128;

// The player-state layout the test cgame answers with.
inline constexpr int32_t kPsOrigin = 0; // 3 floats
inline constexpr int32_t kPsValue = 84;
inline constexpr int32_t kPsViewAngles = 100; // 3 floats
inline constexpr int32_t kPsCommandTime = 112;
// The int32 pitch of the delta angles; the test server module leaves these bytes free too.
inline constexpr int32_t kPsDeltaPitch = 116;
inline constexpr int32_t kPlayerStateSize = 128;

// How the test cgame reports a raw record it received: FNV-1a of its bytes, 8 hex digits.
inline std::string RecordDigest(const void* data, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", hash);
    return text;
}

} // namespace TestCGameProtocol
