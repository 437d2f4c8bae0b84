#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/client/records/UsercmdInput.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetFields.h"
#include "engine/network/protocol/UserCommand.h"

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

// Bits of inputOwners: who takes the keys, the characters and the mouse. The bit of the
// graphical console is its open state; the cgame may raise it, never clear it.
inline constexpr int32_t kCatchConsole = 0x1;
inline constexpr int32_t kCatchUserInterface = 0x2;
inline constexpr int32_t kCatchCGame = 0x4;

inline constexpr int kCommandRingSize = 256;
// The longest reliable command in either direction, without its terminator.
inline constexpr size_t kMaxCommandChars = 1023;
// The longest download list, redirected list or bad-checksum list.
inline constexpr size_t kMaxDownloadListChars = 1023;

// Lives as long as the client; only the full shut-down clears it.
struct ClientStatic {
    ConnState state = ConnState::Uninitialized;
    // kCatch* bits.
    int32_t inputOwners = 0;
    std::string serverText;
    std::string cgameInfoText;
    std::string lastConnectCommand;
    int32_t frameMsec = 0;
    int32_t realFrameMsec = 0;
    int32_t clientTime = 0;
    int32_t frameCount = 0;
    // Set by the callers of CL_InitCGame, cleared by CL_ShutdownCGameVM.
    bool cgameStarted = false;
    // The file being fetched (its URL while an HTTP download runs) and the one actually
    // written, downloadName + ".tmp"; the temporary name is empty while no download runs.
    std::string downloadName;
    std::string downloadTempName;
    // The local name that a redirect's URL replaced in downloadName.
    std::string savedDownloadName;
    // Something was downloaded since the last gamestate: the packages must be reloaded.
    bool downloadRestart = false;
};

// One connection; CL_Disconnect clears it as a whole.
struct ClientConnectionState {
    int32_t clientNum = 0;
    int32_t lastSendTime = 0;
    int32_t lastReceiveTime = 0;
    // When the server's out-of-band "disconnect" came while it was still talking, so that it
    // could not yet be told from a forged one; -1 when none is pending.
    int32_t pendingDisconnectTime = -1;
    netAddress_t handshakeAddress {};
    std::string lastServerText;
    int32_t lastHandshakeTime = 0;
    int32_t handshakeCount = 0;
    std::string challenge;
    int32_t lastMessageSequence = 0;
    // Reliable client commands, slot = sequence mod 256; those after lastAckedCommand up to
    // lastQueuedCommand are not acknowledged yet.
    int32_t lastQueuedCommand = 0;
    int32_t lastAckedCommand = 0;
    std::vector<std::string> commandRing = std::vector<std::string>(kCommandRingSize);
    // Server commands, slot = number mod 256.
    int32_t lastServerCommand = 0;
    std::vector<std::string> serverCommandRing = std::vector<std::string>(kCommandRingSize);
    // Pairs of '@' remote name '@' local name, still to download.
    std::string downloadList;
    // The legacy handle of the in-band download being written; 0 for none.
    int downloadFile = 0;
    int32_t downloadBlock = 0; // the next block expected
    int32_t downloadCount = 0; // bytes received of the current file
    int32_t downloadSize = 0; // as the server announced it
    // The last server command handed to the cgame; only the snapshot query moves it.
    int32_t lastDeliveredServerCommand = 0;
    bool webDownloadActive = false;
    // The URL of the last redirect taken since the gamestate; its repeats are not new ones.
    std::string followedRedirect;
    // An HTTP download failed; nothing happens until the server's next gamestate.
    bool webDownloadAborting = false;
    // '@' and local name of each file obtained through a redirect, and of each of those that
    // turned out to have a wrong checksum; at most kMaxDownloadListChars each.
    std::string redirectedList;
    std::string badChecksumList;
    bool demoPlaying = false;
    bool demoRecording = false;
    // A recording waits for an uncompressed snapshot.
    bool demoWaitsForFull = false;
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

inline constexpr int kAreamaskBytes = 32;
inline constexpr int kSnapshotRingSize = 32;
inline constexpr int kUsercmdRingSize = 64;
inline constexpr int kSentPacketRingSize = 32;
// The command time of the last usercmd the server executed, in every module's player state.
inline constexpr size_t kCommandTimeOffset = 112;
// The ping of a snapshot that no sent packet explains.
inline constexpr int32_t kUnknownPing = 999;

struct ClientSnapshot {
    // Decoded completely: no delta, or a delta from a valid ring entry.
    bool valid = false;
    int32_t snapFlags = 0;
    int32_t serverTime = 0;
    // The sequence of the message that carried it, and the one it was coded against (-1
    // for none).
    int32_t messageNum = 0;
    int32_t deltaNum = 0;
    int32_t ping = 0;
    std::array<uint8_t, kAreamaskBytes> areamask {};
    // lastServerCommand when the snapshot was parsed.
    int32_t serverCommandNum = 0;
    // Laid out by the module's netcode table.
    playerState_t playerState {};
    // In ascending entity number.
    std::vector<entityState_t> entities;
};

// What one sent packet carried, for the ping and the usercmd repetition.
struct SentPacket {
    int32_t commandNumber = 0;
    int32_t serverTime = 0;
    int32_t clientTime = 0;
};

// One map; CL_ClearGameState clears it as a whole.
struct ClientGame {
    std::vector<std::string> configstrings = std::vector<std::string>(kMaxConfigstrings);
    std::vector<entityState_t> baselines = std::vector<entityState_t>(kMaxGentities);
    int32_t lateFrames = 0;
    ClientSnapshot snap;
    std::array<ClientSnapshot, kSnapshotRingSize> snapshotRing {};
    std::array<userCommand_t, kUsercmdRingSize> commands {};
    int32_t commandNumber = 0;
    std::array<SentPacket, kSentPacketRingSize> sentPackets {};
    int32_t renderTime = 0;
    int32_t lastRenderTime = 0;
    int32_t oldFrameServerTime = 0;
    int32_t timeOffset = 0;
    bool pastLatestSnapshot = false;
    bool snapshotArrived = false;
    int32_t mapServerId = 0;
    // Pitch, yaw and roll in degrees that the user commands carry.
    std::array<float, 3> viewAngles {};
    UsercmdInput usercmdInput;
    CGameUsercmdValues cgameUsercmdValues;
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
