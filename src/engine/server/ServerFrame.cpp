/*
 * Runs the server's frame: engine time is added to a residual, and whole game frames of 1000 /
 * sv_fps milliseconds are taken out of it, so the game's step stays the same however long the
 * engine's frames are. Around the game frames SV_Frame publishes changed info strings, works out
 * pings, drops silent clients, sends to the clients that are due and calls the heartbeat. The
 * file-level timing and bandwidth records carry measurements from frame to frame until
 * SV_ResetFrameTiming clears them. When the application has no client, the frame sleeps on the
 * sockets until the next game frame is due.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <poll.h>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/os/Syscalls.h"
#include "engine/network/NetConfig.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/game/Configstrings.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/ServerMain.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/SnapshotFrameStats.h"
#include "engine/server/snapshots/Snapshots.h"
#include "engine/server/records/MaxClients.h"

namespace {

// Server time is restarted well before it could wrap, about 23 days in.
constexpr int32_t kLastServerTime = 0x78000000;
// One below the largest int32_t. The running index nextSnapshotEntities must not pass it; a new
// map starts that index at 0 again.
constexpr int32_t kSnapshotEntitiesLimit = 2147483646;
constexpr int kUnmeasuredPing = 999;
constexpr int kTimeoutFrames = 5; // frames in a row past sv_timeout before the drop
constexpr int kLoadWindowFrames = 600;
constexpr int kLoadSamples = 6;
constexpr int kCpuWindowFrames = 100;
constexpr int kBandwidthHistory = 20;

// The load samples form a ring: loadSampleCount keeps counting past six, and its remainder picks
// the slot to overwrite.
struct frameTiming_t {
    std::array<int, kLoadSamples> loadSamples {};
    int loadSampleCount = 0;
    int busyMilliseconds = 0;
    int loadFrames = 0;
    double busySeconds = 0.0;
    double idleSeconds = 0.0;
    int windowFrames = 0;
    int frameStart = 0;
    int frameEnd = 0;
    int gameMilliseconds = 0;
};

// The two arrays slide by one with each counted frame, oldest first, while the peaks and the sum
// of ratios run on until the next reset.
struct bandwidthStats_t {
    std::array<int, kBandwidthHistory> bytes {};
    std::array<int, kBandwidthHistory> uncompressedBytes {};
    int maxBytes = 0;
    int maxUncompressedBytes = 0;
    int frames = 0;
    double ratioSum = 0.0;
    int windows = 0;
};

frameTiming_t timing;
bandwidthStats_t bandwidth;

// The engine's start registers the frame's cvars; registering again in every frame would
// cost an idle server more than its frame does, so only a missing one is registered here.
LegacyCvar* FrameCvar(const char* name, const char* value, int flags = 0)
{
    LegacyCvar* cvar = Cvar_FindVar(name);
    return cvar ? cvar : Cvar_Get(name, value, flags);
}

// A frame cvar's view, found on first use and kept: a view lives as long as the program, and
// finding a dozen views by name was a good part of an idle server's frame.
class FrameCvarView {
public:
    // Does no lookup, so the file-level views below need nothing from the cvar registry until they
    // are first used.
    constexpr FrameCvarView(const char* name, const char* value, int flags = 0)
        : m_name(name)
        , m_value(value)
        , m_flags(flags)
    {
    }
    LegacyCvar* operator->()
    {
        if (!m_view)
            m_view = FrameCvar(m_name, m_value, m_flags);
        return m_view;
    }

private:
    const char* m_name;
    const char* m_value;
    int m_flags;
    LegacyCvar* m_view = nullptr;
};

FrameCvarView sv_maxclients {kMaxClientsCvar.name, kMaxClientsCvar.value};
FrameCvarView sv_timeout {"sv_timeout", "240"};
FrameCvarView sv_zombietime {"sv_zombietime", "2"};
FrameCvarView sv_showAverageBPS {"sv_showAverageBPS", "0"};
FrameCvarView sv_killserver {"sv_killserver", "0"};
FrameCvarView sv_fps {"sv_fps", "40", Cvar::Temporary};
FrameCvarView com_speeds {"com_speeds", "0"};

int MaxClients()
{
    // The cvar can change while the slots stay as they are until the next map, so the smaller
    // number keeps every loop inside svs.clients.
    return std::min(sv_maxclients->intValue, static_cast<int>(svs.clients.size()));
}

// A dedicated server with nothing to run waits on its sockets, so that a packet wakes it.
void WaitForPackets(int milliseconds)
{
    std::array<pollfd, 2> fds {};
    size_t count = 0;
    for (int fd : {Net::IpSocketFd(), Net::Ip6SocketFd()}) {
        if (fd >= 0)
            fds[count++] = pollfd {fd, POLLIN, 0};
    }
    if (count == 0)
        return;
    // A failed wait only shortens the frame: the next one waits again.
    (void)Sys::Poll(fds.data(), count, milliseconds);
}

void RestartMap(const char* reason)
{
    // Buffered before the drop, because the drop leaves the frame at once; the map command runs
    // when the buffer is next executed. Escaping keeps a map name with spaces one argument.
    Cmd::BufferCommandText("map " + Cmd::Escape(Cvar_VariableString("mapname")));
    Sys::Drop(reason);
}

void UpdateInfoConfigstrings()
{
    // Configstring 0 holds the server info and 1 the system info. Each flag is cleared once its
    // string is rebuilt, so an unchanged set of cvars costs nothing in later frames.
    const uint32_t changed = Cvar::ChangedFlags();
    if (changed & Cvar::ServerInfo) {
        SV_SetConfigstring(0, Cvar::InfoString(Cvar::ServerInfo, Cvar::InfoSize::Normal));
        Cvar::ClearChangedFlags(Cvar::ServerInfo);
    }
    if (changed & Cvar::SystemInfo) {
        SV_SetConfigstring(1, Cvar::InfoString(Cvar::SystemInfo, Cvar::InfoSize::Big));
        Cvar::ClearChangedFlags(Cvar::SystemInfo);
    }
}

int AveragePing(const serverClient_t& client)
{
    int total = 0;
    int count = 0;
    for (const clientSnapshot_t& frame : client.frames) {
        // Only acknowledged snapshots count. Two of them, answered after 50 and 70 milliseconds,
        // give a ping of 60; with none the result is 999, which also caps slow clients.
        if (frame.messageAcked <= 0)
            continue;
        total += frame.messageAcked - frame.messageSent;
        count++;
    }
    if (count == 0)
        return kUnmeasuredPing;
    return std::min(total / count, kUnmeasuredPing);
}

void CalcPings()
{
    for (int i = 0; i < MaxClients(); i++) {
        serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        if (client.state != clientState_t::CS_ACTIVE || !client.gentity) {
            client.ping = kUnmeasuredPing;
            continue;
        }
        if (SV_IsActiveBot(client)) {
            client.ping = 0;
            continue;
        }
        client.ping = AveragePing(client);
        // The game's player state is written by byte offset, so kPsPing must match the layout the
        // game module uses.
        std::memcpy(reinterpret_cast<uint8_t*>(SV_GameClientNum(i)) + kPsPing, &client.ping, sizeof(client.ping));
    }
}

// Measured in server time: at svs.time 300000 with sv_timeout 240 the drop point is 60000, and a
// client last heard at 59999 is late. Bots are passed over, as they send no packets.
void CheckTimeouts()
{
    const int dropPoint = svs.time - 1000 * sv_timeout->intValue;
    const int zombiePoint = svs.time - 1000 * sv_zombietime->intValue;
    for (int i = 0; i < MaxClients(); i++) {
        serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        // A map restart sets the server time back.
        if (client.lastPacketTime > svs.time)
            client.lastPacketTime = svs.time;
        if (SV_IsActiveBot(client))
            continue;
        if (client.state == clientState_t::CS_ZOMBIE && client.lastPacketTime < zombiePoint) {
            SV_SetClientState(client, clientState_t::CS_FREE);
            continue;
        }
        // Also reached by zombies whose time is not up yet, since they rank below CS_CONNECTED.
        if (client.state < clientState_t::CS_CONNECTED) {
            client.timeoutCount = 0;
            continue;
        }
        if (client.lastPacketTime >= dropPoint) {
            client.timeoutCount = 0;
            continue;
        }
        // The sixth late frame in a row drops the client; one frame in time sets the count back to
        // 0. The drop leaves a zombie, which is freed here at once instead of waiting for
        // sv_zombietime.
        if (++client.timeoutCount > kTimeoutFrames) {
            SV_DropClientIfConnected(client, "timed out");
            SV_SetClientState(client, clientState_t::CS_FREE, StateChangeLog::Quiet);
        }
    }
}

// Sends the client the rest of a long message, then the whole messages that waited for it.
void SendQueuedMessages(serverClient_t& client)
{
    netChannel_t& channel = client.netchan;
    // Worked out before the transmit moves unsentStart on, so the wait covers everything still
    // unsent at this point, including the fragment sent next.
    client.nextSnapshotTime = svs.time + SV_RateMsec(client, channel.unsentLength - channel.unsentStart);
    Netchan_TransmitNextFragment(channel);
    // Stops as soon as a queued message is itself split: its remaining fragments must go out
    // before the next message starts.
    while (!channel.unsentFragments && !client.messageQueue.empty()) {
        const std::vector<uint8_t> message = std::move(client.messageQueue.front());
        client.messageQueue.pop_front();
        Netchan_Transmit(channel, static_cast<int32_t>(message.size()), message.data());
    }
}

int SendClientMessages()
{
    int served = 0;
    for (int i = 0; i < MaxClients(); i++) {
        serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        // Zombies are served too, so what was queued for a dropped client still reaches it. A
        // client whose time equals svs.time is due.
        if (client.state == clientState_t::CS_FREE || SV_IsActiveBot(client) || client.nextSnapshotTime > svs.time)
            continue;
        served++;
        if (client.netchan.unsentFragments)
            SendQueuedMessages(client);
        else
            SV_SendClientSnapshot(client);
    }
    return served;
}

void UpdateBandwidthStats(int served)
{
    if (sv_showAverageBPS->intValue == 0 || served == 0)
        return;
    std::move(bandwidth.bytes.begin() + 1, bandwidth.bytes.end(), bandwidth.bytes.begin());
    std::move(bandwidth.uncompressedBytes.begin() + 1, bandwidth.uncompressedBytes.end(), bandwidth.uncompressedBytes.begin());
    bandwidth.bytes.back() = snapshotFrameStats.bytesSent;
    bandwidth.uncompressedBytes.back() = snapshotFrameStats.uncompressedBytes;
    bandwidth.maxBytes = std::max(bandwidth.maxBytes, snapshotFrameStats.bytesSent);
    bandwidth.maxUncompressedBytes = std::max(bandwidth.maxUncompressedBytes, snapshotFrameStats.uncompressedBytes);
    // Averages are worked out on every twentieth counted frame only, when the history holds twenty
    // new entries.
    if (++bandwidth.frames % kBandwidthHistory != 0)
        return;

    double averageBytes = 0.0;
    double averageUncompressed = 0.0;
    for (int i = 0; i < kBandwidthHistory; i++) {
        averageBytes += bandwidth.bytes[static_cast<size_t>(i)];
        averageUncompressed += bandwidth.uncompressedBytes[static_cast<size_t>(i)];
    }
    averageBytes *= 0.05;
    averageUncompressed *= 0.05;
    // The share saved by compression: 400 bytes sent for 1000 uncompressed is 60 percent. The test
    // keeps an empty window from dividing by zero.
    const double ratio = averageUncompressed > 0.0 ? 100.0 * (1.0 - averageBytes / averageUncompressed) : 0.0;
    bandwidth.ratioSum += ratio;
    bandwidth.windows++;
    Log::Logger& log = Log::DefaultLogger();
    if (log.Admits(Log::Level::DEBUG)) {
        log.Debug("bpspc(%2.0f) bps(%2.0f) pk(%i) ubps(%2.0f) upk(%i) cr(%2.2f) acr(%2.2f)", averageBytes / served,
            averageBytes, bandwidth.maxBytes, averageUncompressed, bandwidth.maxUncompressedBytes, ratio,
            bandwidth.ratioSum / bandwidth.windows);
    }
}

// Each sample is the mean busy time of 600 frames in whole milliseconds. The figure first appears
// after the seventh window, whose sample has by then replaced the first, so it averages windows
// two to seven. At 40 frames a second that takes 105 seconds.
void MeasureLoad(int busyStart, int frameMsec)
{
    timing.busyMilliseconds += Sys::Milliseconds() - busyStart;
    if (++timing.loadFrames < kLoadWindowFrames)
        return;
    timing.loadSamples[static_cast<size_t>(timing.loadSampleCount % kLoadSamples)] = timing.busyMilliseconds / kLoadWindowFrames;
    timing.loadSampleCount++;
    if (timing.loadSampleCount > kLoadSamples) {
        int total = 0;
        for (int sample : timing.loadSamples)
            total += sample;
        svs.serverLoad = SV_LoadPercent(total / kLoadSamples, frameMsec);
    }
    timing.busyMilliseconds = 0;
    timing.loadFrames = 0;
}

void EndFrame()
{
    timing.frameEnd = Sys::Milliseconds();
    timing.busySeconds += (timing.frameEnd - timing.frameStart) * 0.001;
    if (++timing.windowFrames < kCpuWindowFrames)
        return;
    // Kept with the server's records, which "status" reads and a shut-down clears.
    svs.lastBusySeconds = timing.busySeconds;
    svs.lastIdleSeconds = timing.idleSeconds;
    timing.busySeconds = 0.0;
    timing.idleSeconds = 0.0;
    timing.windowFrames = 0;
}

} // namespace

void SV_Frame(int msec)
{
    const int start = Sys::Milliseconds();
    timing.frameStart = start;
    timing.idleSeconds += (start - timing.frameEnd) * 0.001;

    // Tested before the running check, so a request made while no server runs is cleared as well
    // and cannot kill the next one.
    if (sv_killserver->intValue != 0) {
        SV_Shutdown("Server was killed.");
        Cvar_Set("sv_killserver", "0");
        return;
    }
    if (!Com_ServerRunning())
        return;

    const int busyStart = Sys::Milliseconds();
    // Keeps the division below from meeting zero; the view then reads the new value, giving frames
    // of 100 milliseconds.
    if (sv_fps->intValue < 1)
        Cvar_Set("sv_fps", "10");
    const int frameMsec = 1000 / sv_fps->intValue;
    levelState.timeResidual += msec;

    if (!SV_ApplicationHasClient() && levelState.timeResidual < frameMsec) {
        // With 7 of 25 milliseconds gathered this waits up to 18, less if a packet arrives.
        WaitForPackets(frameMsec - levelState.timeResidual);
        return;
    }

    if (svs.time > kLastServerTime)
        RestartMap("Restarting server due to time wrapping");
    // Written as a subtraction because adding the pool size to an index near the limit would
    // overflow.
    if (svs.nextSnapshotEntities >= kSnapshotEntitiesLimit - svs.numSnapshotEntities)
        RestartMap("Restarting server due to numSnapshotEntities wrapping");

    UpdateInfoConfigstrings();

    const bool speeds = com_speeds->intValue != 0;
    const int gameStart = speeds ? Sys::Milliseconds() : 0;
    CalcPings();
    // Catches up after a long engine frame: 60 milliseconds at 40 frames a second run two game
    // frames of 25 and leave 10 for later.
    while (levelState.timeResidual >= frameMsec) {
        levelState.timeResidual -= frameMsec;
        svs.time += frameMsec;
        levelState.time += frameMsec;
        SV_GameRunFrame(levelState.time);
    }
    if (speeds)
        timing.gameMilliseconds = Sys::Milliseconds() - gameStart;

    CheckTimeouts();
    // Emptied before the sends so that the figures cover this frame alone. SendClientMessages runs
    // as an argument below, so it has finished before UpdateBandwidthStats reads them.
    snapshotFrameStats = {};
    SV_UpdateConfigstrings();
    UpdateBandwidthStats(SendClientMessages());
    SV_MasterHeartbeat(kHeartbeatGameName);

    MeasureLoad(busyStart, frameMsec);
    EndFrame();

    // An idle dedicated server waits for its next game frame here, rather than in an empty
    // engine frame of its own after this one: half the wake-ups.
    if (!SV_ApplicationHasClient()) {
        // With 6 milliseconds in the residual and 2 spent since the start, 17 of 25 are left.
        // Waiting after MeasureLoad and EndFrame keeps this sleep out of the busy time.
        const int left = frameMsec - levelState.timeResidual - (Sys::Milliseconds() - start);
        if (left > 0)
            WaitForPackets(left);
    }
}

// Not capped: 40 milliseconds of work in a frame of 25 give 160. frameMsec must not be 0.
float SV_LoadPercent(int busyMsec, int frameMsec)
{
    // In floating point: an integer quotient of the two is 0 for any server that keeps up.
    // Scaled first, so that whole percentages are not lost to rounding (12 of 25 is 48).
    return std::trunc(static_cast<float>(busyMsec) * 100.0f / static_cast<float>(frameMsec));
}

// Measured only while com_speeds is on; otherwise it keeps the last measured value, or 0 after a
// reset. The time includes the ping calculation.
int SV_GameModuleTime()
{
    return timing.gameMilliseconds;
}

void SV_ResetFrameTiming()
{
    timing = {};
    bandwidth = {};
}

double SV_LastBusySeconds()
{
    return svs.lastBusySeconds;
}

double SV_LastIdleSeconds()
{
    return svs.lastIdleSeconds;
}
