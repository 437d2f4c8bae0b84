/*
 * Decides which moment of server time the cgame draws, by adding a slowly corrected offset to the
 * client's own clock. CL_SetCGameTime waits in the Primed state for a usable snapshot, enters the
 * Active state and from then on derives the render time. For a live connection, newly arrived
 * snapshots then correct the offset; for a demo, messages are read until the snapshot is ahead of
 * the render time. The snapshotArrived flag passes a new snapshot to whichever step consumes it.
 */
#include "engine/client/cgame/CGameTime.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <strings.h>

#include "engine/client/records/ClientFrame.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/cgame/MumbleLink.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/Format.h"

namespace {

using Client::ConnState;

constexpr int kMaxTimeNudge = 30;
constexpr int kResetDelta = 500;
constexpr int kFastDelta = 100;

// The server's clock comes from outside: sums with it are taken in 64 bits, and a time that
// the cgame's 32-bit clock cannot hold ends the connection instead of wrapping around.
int32_t CheckedTime(int64_t time)
{
    if (time < std::numeric_limits<int32_t>::min() || time > std::numeric_limits<int32_t>::max())
        Sys::Drop("CL_SetCGameTime: server time %d out of range", Client::Game().snap.serverTime);
    return static_cast<int32_t>(time);
}

// The snapshot's server time less the client's clock.
int64_t SnapshotOffset()
{
    return int64_t {Client::Game().snap.serverTime} - Client::Static().clientTime;
}

bool ShowTimeDelta()
{
    return Cvar_VariableValue("cl_showTimeDelta") != 0.0f;
}

bool IsLoopbackServer()
{
    return strcasecmp(Client::Static().serverText.c_str(), "loopback") == 0;
}

void AdjustTimeOffset()
{
    Client::ClientGame& cl = Client::Game();
    const int64_t newOffset = SnapshotOffset();
    // The size of the error picks the cure: above 500 the offset jumps, from 101 to 500 it moves
    // halfway, and up to 100 it creeps by one or two.
    const int64_t delta = std::abs(newOffset - cl.timeOffset);
    if (delta > kResetDelta) {
        cl.timeOffset = CheckedTime(newOffset);
        // Both times must move together. CL_SetCGameTime never lets the render time fall below
        // lastRenderTime, so an old, larger value would hold the clock still.
        cl.lastRenderTime = cl.renderTime = cl.snap.serverTime;
        if (ShowTimeDelta())
            Log::DefaultLogger().Notice("<RESET> ");
    } else if (delta > kFastDelta) {
        if (ShowTimeDelta())
            Log::DefaultLogger().Notice("<FAST> ");
        cl.timeOffset = CheckedTime((cl.timeOffset + newOffset) >> 1);
    } else {
        const float timescale = Cvar_VariableValue("timescale");
        // Creeping is done at normal speed only. The offset gains 1 per new snapshot until a frame
        // gets too close to the latest one, then loses 2.
        if (timescale == 0.0f || timescale == 1.0f) {
            if (cl.pastLatestSnapshot) {
                cl.pastLatestSnapshot = false;
                cl.timeOffset = CheckedTime(int64_t {cl.timeOffset} - 2);
            } else {
                cl.timeOffset = CheckedTime(int64_t {cl.timeOffset} + 1);
            }
        }
    }
    if (ShowTimeDelta())
        Log::DefaultLogger().Notice("%i ", cl.timeOffset);
}

// False when no demo reader is there to move the demo on.
bool ReadDemoMessage()
{
    const auto& step = Client::GetFrameSteps().readDemoMessage;
    if (!step)
        return false;
    step();
    return true;
}

} // namespace

void CL_EnterActiveState()
{
    Client::ClientGame& cl = Client::Game();
    Client::Static().state = ConnState::Active;
    // From here, client clock plus offset equals the snapshot's server time.
    cl.timeOffset = CheckedTime(SnapshotOffset());
    cl.lastRenderTime = cl.snap.serverTime;
    Client::Connection().timedemoBaseTime = cl.snap.serverTime;
    std::string action = Cvar_VariableString("activeAction");
    if (!action.empty()) {
        // The variable is emptied once its text is queued, so the action runs once and not on a
        // later activation.
        Cmd::BufferCommandText(action);
        Cvar_Set("activeAction", "");
    }
    CL_LinkMumble();
    Cvar::AddChangedFlags(Cvar::UserInfo);
}

void CL_SetCGameTime()
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    Client::ClientGame& cl = Client::Game();

    if (cls.state == ConnState::Primed) {
        if (clc.demoPlaying) {
            if (!clc.demoFirstFrameSkipped)
                clc.demoFirstFrameSkipped = true;
            else
                (void)ReadDemoMessage();
        }
        if (cl.snapshotArrived) {
            cl.snapshotArrived = false;
            // A snapshot flagged as not active is still used up, so the state stays Primed until
            // another arrives.
            if (!(cl.snap.snapFlags & Client::kSnapNotActive))
                CL_EnterActiveState();
        }
    }
    // Tested afresh because the block above may just have made the state Active, in which case
    // this same call goes on.
    if (cls.state != ConnState::Active)
        return;

    if (!cl.snap.valid)
        Sys::Drop("CL_SetCGameTime: !cl.snap.valid");

    // Server time may run backwards only on a loopback server, where activation is repeated to
    // restart the clock.
    if (cl.snap.serverTime < cl.oldFrameServerTime) {
        if (!IsLoopbackServer())
            Sys::Drop("cl.snap.serverTime < cl.oldFrameServerTime");
        if (!(cl.snap.snapFlags & Client::kSnapNotActive))
            CL_EnterActiveState();
    }
    cl.oldFrameServerTime = cl.snap.serverTime;

    const int nudge = std::clamp(static_cast<int>(Cvar_VariableValue("cl_timeNudge")), -kMaxTimeNudge, kMaxTimeNudge);
    const int64_t estimate = int64_t {cls.clientTime} + cl.timeOffset;
    // A positive nudge draws further in the past. The maximum keeps time from running backwards
    // when the nudge or offset changes.
    cl.renderTime = std::max(CheckedTime(estimate - nudge), cl.lastRenderTime);
    cl.lastRenderTime = cl.renderTime;

    // Uses the estimate without the nudge, so the nudge does not influence the drift correction.
    if (estimate >= int64_t {cl.snap.serverTime} - 5)
        cl.pastLatestSnapshot = true;

    // Comes after the render time is set, so a small correction first shows in the next call.
    if (cl.snapshotArrived) {
        cl.snapshotArrived = false;
        if (!clc.demoPlaying)
            AdjustTimeOffset();
    }

    if (!clc.demoPlaying)
        return;
    if (Cvar_VariableValue("demo.timedemo") != 0.0f) {
        if (clc.timedemoStartMsec == 0)
            clc.timedemoStartMsec = Sys::Milliseconds();
        clc.timedemoFrames++;
        // Timedemo frames ignore the real clock: frame 3 is drawn at the base time plus 150.
        cl.renderTime = clc.timedemoBaseTime + clc.timedemoFrames * 50;
    }
    while (cl.renderTime >= cl.snap.serverTime) {
        if (!ReadDemoMessage())
            return;
        // Reading a message can end the Active state, and the snapshot must then no longer be
        // waited on.
        if (cls.state != ConnState::Active) {
            Cvar_Set("timescale", "1");
            return;
        }
    }
}
