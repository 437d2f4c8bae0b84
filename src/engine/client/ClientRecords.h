#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/network/NetAddress.h"
#include "engine/network/NetChannel.h"

// The client's three records: the one that lives as long as the client, the one of the
// current connection, and the one of the current map. All main thread only.
namespace Client {

// The connection state, as the messages print it (cls.state).
enum class ConnState : int32_t {
    Uninitialized = 0,
    Disconnected = 1,
    Connecting = 2,
    Challenging = 3,
    Connected = 4,
    Downloading = 5,
    Loading = 6,
    Primed = 7,
    Active = 8,
};

// Lives as long as the client; only the full shut-down clears it.
struct ClientStatic {
    ConnState state = ConnState::Uninitialized;
    int32_t inputOwners = 0;
    std::string serverText;
    std::string cgameInfoText;
    std::string lastConnectCommand;
    int32_t frameMsec = 0;
    int32_t realFrameMsec = 0;
    int32_t clientTime = 0;
    int32_t frameCount = 0;
    bool rendererStarted = false;
    bool soundStarted = false;
    // Set by the callers of CL_InitCGame, cleared by CL_ShutdownCGameVM.
    bool cgameStarted = false;
};

// One connection; CL_Disconnect clears it as a whole.
struct ClientConnectionState {
    int32_t clientNum = 0;
    int32_t lastSendTime = 0;
    int32_t lastReceiveTime = 0;
    netAddress_t handshakeAddress {};
    std::string lastServerText;
    int32_t lastHandshakeTime = 0;
    int32_t handshakeCount = 0;
    std::string challenge;
    int32_t lastMessageSequence = 0;
    bool webDownloadActive = false;
    bool demoPlaying = false;
    bool demoFirstFrameSkipped = false;
    int32_t timedemoFrames = 0;
    int32_t timedemoStartMsec = 0;
    int32_t timedemoBaseTime = 0;
    netChannel_t channel {};
};

inline constexpr int kMaxConfigstrings = 1024;
// The largest player state a module may lay out.
inline constexpr size_t kMaxPlayerStateSize = 600;
// A snapshot that the server marks so carries a game that is not yet running.
inline constexpr int kSnapNotActive = 2;

struct ClientSnapshot {
    bool valid = false;
    int32_t snapFlags = 0;
    int32_t serverTime = 0;
    // Laid out by the module's netcode table.
    std::array<uint8_t, kMaxPlayerStateSize> playerState {};
};

// One map; CL_ClearGameState clears it as a whole.
struct ClientGame {
    std::vector<std::string> configstrings = std::vector<std::string>(kMaxConfigstrings);
    int32_t lateFrames = 0;
    ClientSnapshot snap;
    int32_t renderTime = 0;
    int32_t lastRenderTime = 0;
    int32_t oldFrameServerTime = 0;
    int32_t timeOffset = 0;
    bool pastLatestSnapshot = false;
    bool snapshotArrived = false;
    int32_t mapServerId = 0;
    // Pitch, yaw and roll in degrees that the user commands carry.
    std::array<float, 3> viewAngles {};
    // "maps/<mapname>.bsp", cut to fit.
    char mapPath[64] {};
};

ClientStatic& Static();
ClientConnectionState& Connection();
ClientGame& Game();

[[nodiscard]] inline bool StateAtLeast(ConnState state)
{
    return static_cast<int32_t>(Static().state) >= static_cast<int32_t>(state);
}

} // namespace Client
