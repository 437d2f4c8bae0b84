/*
 * Drives SV_Frame with chosen engine times and checks what it does to the server's clocks, clients
 * and command buffer. A recorder stands in for the game module's frame and notes each level time,
 * so a test can tell how many game frames ran and when. Tests set svs and levelState directly to
 * reach rare states, such as a clock near its limit. Cvars outlast a test, so changed ones are put
 * back.
 */
#include "engine/server/ServerFrame.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/ServerMain.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/testing/ServerSocketFixture.h"

namespace {

using Sys::detail::DropMessage;
using ::testing::ElementsAre;

// Kept outside the fixture so that the captureless recorder set in SetUp can reach it.
std::vector<int> gameFrames;

class ServerFrameTest : public ServerTest::ServerSocketFixture {
protected:
    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        SV_ResetFrameTiming();
        gameFrames.clear();
        gameClientMessages.runFrame = [](int levelTime) { gameFrames.push_back(levelTime); };
        // Registers the cvars before the Cvar_Set calls give them values.
        for (const char* name : {"sv_timeout", "sv_zombietime", "sv_killserver", "mapname"})
            Cvar_Get(name, "", 0);
        Cvar_Set("sv_timeout", "240");
        Cvar_Set("sv_zombietime", "2");
        Cvar_Set("sv_killserver", "0");
    }
    void TearDown() override
    {
        Cvar_Set("sv_fps", "40");
        Cvar_Set("sv_timeout", "240");
        Cvar_Set("sv_zombietime", "2");
        ServerSocketFixture::TearDown();
    }
};

// Each row's engine time equals its game frames plus the residual: eight times 7 is 56, or two
// frames of 25 and 6 left. At 30 frames a second a frame is 1000 / 30, cut to 33, so 80 leaves 14.
TEST_F(ServerFrameTest, GameFramesRunAtSvFpsWhateverTheEngineFramesLast)
{
    struct Row {
        const char* fps;
        std::vector<int> engineFrames;
        std::vector<int> levelTimes;
        int residual;
        const char* fpsAfter;
    };
    const Row rows[] = {
        {"40", {7, 7, 7, 7, 7, 7, 7, 7}, {25, 50}, 6, "40"},
        {"40", {60}, {25, 50}, 10, "40"},
        {"30", {40, 40}, {33, 66}, 14, "30"},
        {"0", {150}, {100}, 50, "10"}, // below 1 reads as 10 frames a second
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fps << " fps, " << row.engineFrames.size() << " frames");
        Cvar_Set("sv_fps", row.fps);
        gameFrames.clear();
        svs.time = 0;
        levelState.time = 0;
        levelState.timeResidual = 0;
        for (int msec : row.engineFrames)
            SV_Frame(msec);
        EXPECT_EQ(gameFrames, row.levelTimes);
        EXPECT_EQ(svs.time, row.levelTimes.back());
        EXPECT_EQ(levelState.timeResidual, row.residual);
        EXPECT_STREQ(Cvar_VariableString("sv_fps"), row.fpsAfter);
    }
}

// Ann is late once the time passes 2000, which frame 40 only reaches; frames 41 to 46 are the six
// late ones. Zed is freed in the first frame past 3000, at 3025.
TEST_F(ServerFrameTest, ASilentClientTimesOutAndAZombieIsFreedAfterItsTime)
{
    Cvar_Set("sv_timeout", "1");
    serverClient_t& ann = Human(0, "Ann", clientState_t::CS_CONNECTED);
    serverClient_t& zed = Human(1, "Zed", clientState_t::CS_ZOMBIE);
    // Sending to Ann and Zed is not what this test looks at: they wait for a long time.
    ann.nextSnapshotTime = zed.nextSnapshotTime = 1 << 30;
    svs.time = 1000;
    ann.lastPacketTime = zed.lastPacketTime = 1000;

    // One second of silence is allowed; then six late frames in a row drop the client.
    int frames = 0;
    // The frame limit ends the loop if the client is never dropped.
    while (ann.state == clientState_t::CS_CONNECTED && frames < 100) {
        SV_Frame(25);
        frames++;
    }
    EXPECT_EQ(ann.state, clientState_t::CS_FREE);
    EXPECT_EQ(svs.time, 1000 + 25 * frames);
    EXPECT_EQ(frames, 40 + 6);
    EXPECT_EQ(CountLogged("Going to CS_ZOMBIE for Ann"), 1);
    EXPECT_EQ(zed.state, clientState_t::CS_ZOMBIE);

    while (zed.state == clientState_t::CS_ZOMBIE && frames < 200) {
        SV_Frame(25);
        frames++;
    }
    EXPECT_EQ(svs.time, 1000 + 2000 + 25);
    EXPECT_EQ(CountLogged("Going from CS_ZOMBIE to CS_FREE for client 1"), 1);
}

TEST_F(ServerFrameTest, NearTheTimeLimitTheFrameRestartsTheMap)
{
    // The real map command would start a map: a recorder takes its place for this test.
    Cmd::test::RecordingCmd recorder("testMapRecorder");
    Cmd::CommandRecord& map = Cmd::GetCommandMap().find("map")->second;
    // The real command must be put back at the end, because the map would otherwise keep a pointer
    // to a recorder that is gone.
    const Cmd::CmdBase* realMap = std::exchange(map.cmd, &recorder);
    Cvar_Set("mapname", "two words");
    // One past the limit, as the frame restarts only when the time is greater than it.
    svs.time = 0x78000001;
    EXPECT_EQ(DropMessage([] { SV_Frame(25); }), "Restarting server due to time wrapping");
    EXPECT_THAT(gameFrames, ::testing::IsEmpty());
    Cmd::ExecuteCommandBuffer();
    ASSERT_EQ(recorder.runs.size(), 1u);
    // Two arguments, not three: the space in the map name survived the command buffer.
    EXPECT_THAT(recorder.runs[0], ElementsAre("map", "two words"));

    // Puts the clock back in range, so that only the entity index can cause the second restart.
    // That index is set exactly to its limit, which is already enough.
    svs.time = 1000;
    svs.nextSnapshotEntities = 2147483646 - svs.numSnapshotEntities;
    EXPECT_EQ(DropMessage([] { SV_Frame(25); }), "Restarting server due to numSnapshotEntities wrapping");
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(recorder.runs.size(), 2u);
    map.cmd = realMap;
    Cvar_Set("mapname", "nomap");
}

TEST_F(ServerFrameTest, TheLoadIsTheShareOfTheFrameSpentBusy)
{
    // No figure until seven windows of 600 frames are measured.
    for (int i = 0; i < 600 * 7 - 1; ++i)
        SV_Frame(25);
    EXPECT_EQ(svs.serverLoad, -1.0f);
    SV_Frame(25);
    // An idle server: its frames take well under a millisecond.
    EXPECT_EQ(svs.serverLoad, 0.0f);

    struct Row {
        int busyMsec;
        int frameMsec;
        float load;
    };
    // Covers truncation, where 1 of 33 is 3.03 and reads 3, and a load above 100.
    for (const Row& row : {Row {12, 25, 48.0f}, Row {25, 25, 100.0f}, Row {1, 33, 3.0f}, Row {40, 25, 160.0f}}) {
        SCOPED_TRACE(testing::Message() << row.busyMsec << " of " << row.frameMsec);
        EXPECT_EQ(SV_LoadPercent(row.busyMsec, row.frameMsec), row.load);
    }
}

TEST_F(ServerFrameTest, ADroppedClientsQueuedMessagesAndFragmentsGoOutAtItsRate)
{
    serverClient_t& ann = Human(0, "Ann");
    Netchan_Setup(netSource_t::server, ann.netchan, ServerTest::Address127(1, 9), 1);
    Cvar_Set("sv_lanForceRate", "0");
    ann.rate = 25000;
    ann.state = clientState_t::CS_ZOMBIE;
    // CheckTimeouts pulls this future time back to svs.time in each frame, so the zombie is not
    // freed while its data is still going out.
    ann.lastPacketTime = 1 << 30;
    // Long enough for three fragments of 1300, 1300 and 400 bytes; the transmit below sends the
    // first.
    std::vector<uint8_t> big(3000, 7);
    Netchan_Transmit(ann.netchan, static_cast<int32_t>(big.size()), big.data());
    ann.messageQueue.push_back({1, 2, 3});
    svs.time = 100;
    ann.nextSnapshotTime = 0;

    SV_Frame(25);
    // The second fragment went out and the next waits for what the third costs.
    EXPECT_TRUE(ann.netchan.unsentFragments);
    EXPECT_EQ(ann.netchan.unsentStart, 2600);
    // The division gives 61 whole milliseconds, so the next send is due at 186.
    EXPECT_EQ(ann.nextSnapshotTime, 125 + (1500 * 1000 + 48000) / 25000);
    EXPECT_EQ(ann.messageQueue.size(), 1u);
    svs.time = ann.nextSnapshotTime;
    // Adding 25 brings the residual to 0, so no game frame runs and the clock stays exactly on the
    // due time, which is enough to send.
    levelState.timeResidual = -25;
    SV_Frame(25);
    EXPECT_FALSE(ann.netchan.unsentFragments);
    EXPECT_TRUE(ann.messageQueue.empty());
    Cvar_Set("sv_lanForceRate", "1");
}

} // namespace
