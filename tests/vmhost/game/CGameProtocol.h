#pragma once

// The cgame protocol as the test cgame sees it, written down from the protocol's own tables
// rather than taken from the engine's headers: the engine's messages with their payloads,
// the module's command-buffer calls, and the shared memory of the ring.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/vmhost/Message.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/SharedMemory.h"

namespace TestCGameProtocol {

using IPC::Message;
using IPC::MessageId;
using IPC::Reply;
using IPC::SyncMessage;

inline constexpr size_t kGLConfigSize = 3120;
// The window's size in glconfig_t (two int32s).
inline constexpr size_t kGLConfigVidWidth = 3108;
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
inline constexpr uint16_t kAddRefEntity = 40; // 144 raw bytes, skeleton header, bones
inline constexpr uint16_t kRenderScene = 45; // 140 raw bytes
inline constexpr uint16_t kAdd2dPolysIndexed = 46; // vertices, count, indexes, count, translation x, y, shader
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
// The system calls of major 0 that the game mode makes; the snapshot reply is read by hand.
using UpdateScreenMsg = SyncMessage<Message<MessageId(0, 1)>>;
// The button names, separated by commas: an empty name leaves its slot free.
using RegisterButtonsMsg = Message<MessageId(0, 10), std::string>;
inline constexpr const char* kButtons = "attack,,use";
// "cgame-input" asks for relative mouse motion and turns at the player's sensitivity alone.
using SetUserCmdValueMsg = Message<MessageId(0, 8), int32_t, int32_t, float>;
using SetMouseModeMsg = Message<MessageId(0, 82), int32_t>;
using CurrentSnapshotMsg = SyncMessage<Message<MessageId(0, 4)>, Reply<int32_t, int32_t>>;
using CurrentCommandMsg = SyncMessage<Message<MessageId(0, 6)>, Reply<int32_t>>;
inline constexpr size_t kUsercmdSize = 24;
using GetUsercmdMsg = SyncMessage<Message<MessageId(0, 7), int32_t>, Reply<bool, std::array<uint8_t, kUsercmdSize>>>;
// The registrations and the world load of the game mode.
using LoadWorldMsg = Message<MessageId(0, 34), std::string>;
using RegisterModelMsg = SyncMessage<Message<MessageId(0, 35), std::string>, Reply<int32_t>>;
using RegisterSkinMsg = SyncMessage<Message<MessageId(0, 36), std::string>, Reply<int32_t>>;
using RegisterShaderMsg = SyncMessage<Message<MessageId(0, 37), std::string, int32_t>, Reply<int32_t>>;
using RegisterAnimationMsg = SyncMessage<Message<MessageId(0, 60), std::string>, Reply<int32_t>>;
// The tone of the "cgame-screens" mode, started on the local emitter through the command buffer.
using RegisterSoundMsg = SyncMessage<Message<MessageId(0, 21), std::string>, Reply<int32_t>>;
inline constexpr uint16_t kStartLocalSound = 15; // sample
inline constexpr const char* kToneSound = "sound/test/tone";
// The renderer's shader and entity-text calls: buffer size; whether a token was read, the token.
using GetEntityTokenMsg = SyncMessage<Message<MessageId(0, 9), int32_t>, Reply<bool, std::string>>;
using SetAltShaderTokensMsg = Message<MessageId(0, 29), std::string>;
using ShaderNameMsg = SyncMessage<Message<MessageId(0, 30), int32_t>, Reply<std::string>>;
// Old name, new name, time offset.
using RemapShaderMsg = Message<MessageId(0, 56), std::string, std::string, std::string>;
// The renderer's entity and view records.
inline constexpr size_t kRefEntityBytes = 144;
inline constexpr size_t kRefEntityModel = 8;
inline constexpr size_t kRefEntityOrigin = 64; // 3 floats
inline constexpr size_t kRefEntitySkin = 100;
inline constexpr size_t kRefEntityShader = 104;
inline constexpr size_t kRefdefBytes = 140;
inline constexpr size_t kRefdefViewOrigin = 24; // 3 floats, after the viewport and the fields of view
inline constexpr size_t kRefdefViewAxis = 36; // 9 floats: forward, left, up
inline constexpr size_t kRefdefTime = 84; // int32, after the motion-blur vector
inline constexpr size_t kRefdefColorGrading = 124; // 4 floats, after the flags and the area mask
// An entity's position, the base of its trajectory.
inline constexpr size_t kEntityNumber = 0;
inline constexpr size_t kEntityOrigin = 24; // 3 floats
// A snapshot's fixed part: flags, ping, server time, areamask, player state.
inline constexpr size_t kSnapshotAreamask = 32;
inline constexpr size_t kSnapshotPlayerState = 600;
inline constexpr size_t kEntityStateSize = 248;
inline constexpr int32_t kAllLogTargets = 7;
// The terminal and the log file: a line the console handed over must not come back to it, or
// every frame would hand it over again, one prefix longer.
inline constexpr int32_t kLogTargetsButConsole = 6;

// The shared memory of the ring: reader offset, writer offset, then the ring.
inline constexpr size_t kReaderOffset = 0;
inline constexpr size_t kWriterOffset = 64;
inline constexpr size_t kRingStart = 128;

// The player-state layout the test cgame answers with.
inline constexpr int32_t kPsOrigin = 0; // 3 floats
inline constexpr int32_t kPsViewHeight = 80; // int32
inline constexpr int32_t kPsValue = 84;
inline constexpr int32_t kPsViewAngles = 100; // 3 floats: pitch, yaw, roll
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

// What the game mode reads of a snapshot reply: the server time, the player state's origin,
// view height and view angles, and the server commands; the entities are counted and skipped.
struct SnapshotReply {
    int32_t serverTime = 0;
    float origin[3] {};
    int32_t viewHeight = 0;
    float viewAngles[3] {};
    uint32_t entities = 0;
    // Number and position of each entity.
    std::vector<std::pair<int32_t, std::array<float, 3>>> positions;
    std::vector<std::string> commands;
};
using GetSnapshotMsg = SyncMessage<Message<MessageId(0, 5), int32_t>, Reply<bool, SnapshotReply>>;

} // namespace TestCGameProtocol

template <>
struct IPC::SerializeTraits<TestCGameProtocol::SnapshotReply> {
    static constexpr size_t kMinSize = 12 + TestCGameProtocol::kSnapshotAreamask + TestCGameProtocol::kSnapshotPlayerState + 8;
    static TestCGameProtocol::SnapshotReply Read(Reader& reader)
    {
        using namespace TestCGameProtocol;
        SnapshotReply snapshot;
        uint8_t skipped[kSnapshotPlayerState];
        reader.ReadData(skipped, 8); // flags, ping
        snapshot.serverTime = reader.Read<int32_t>();
        reader.ReadData(skipped, kSnapshotAreamask);
        uint8_t playerState[kSnapshotPlayerState];
        reader.ReadData(playerState, sizeof(playerState));
        std::memcpy(snapshot.origin, playerState + kPsOrigin, sizeof(snapshot.origin));
        std::memcpy(&snapshot.viewHeight, playerState + kPsViewHeight, sizeof(snapshot.viewHeight));
        std::memcpy(snapshot.viewAngles, playerState + kPsViewAngles, sizeof(snapshot.viewAngles));
        snapshot.entities = reader.Read<uint32_t>();
        for (uint32_t i = 0; i < snapshot.entities; ++i) {
            reader.ReadData(skipped, kEntityStateSize);
            std::pair<int32_t, std::array<float, 3>> position;
            std::memcpy(&position.first, skipped + kEntityNumber, sizeof(position.first));
            std::memcpy(position.second.data(), skipped + kEntityOrigin, sizeof(position.second));
            snapshot.positions.push_back(position);
        }
        snapshot.commands = reader.Read<std::vector<std::string>>();
        return snapshot;
    }
    static void Write(Writer&, const TestCGameProtocol::SnapshotReply&) {}
};
