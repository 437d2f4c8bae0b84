// A player following the test game's moving entities through the server's snapshots: the
// Python client rebuilds every entity from the deltas it is sent, and what it holds must be
// what the game wrote, frame after frame.

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/NetChannel.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/GameData.h"
#include "engine/server/game/GameVM.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"
#include "engine/server/clients/Userinfo.h"
#include "engine/server/testing/MapLevel.h"
#include "engine/server/testing/ServerSocketFixture.h"
#include "engine/server/testing/SnapshotClient.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/game/SGame.h"

namespace {

using ServerTest::ReceivedMessage;
using TestModule::SGame;

constexpr int kSlots = 4;
constexpr int kFrames = 200;
// Every this many frames the client loses its acknowledge and is sent everything again.
constexpr int kFullEvery = 40;

class SnapshotFollowTest : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        Cvar::SetValue("vm.sgame.type", "3");
        Cvar::SetValue("test.sgame.scenario", "game-movers");
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar_Set("sv_maxclients", std::to_string(kSlots).c_str());
        Cvar_Get("sv_lanForceRate", "1", 0);
        Cvar_Get("sv_padPackets", "0", 0);
        SV_AllocateClients();
        levelState.state = serverState_t::SS_GAME;
        ServerTest::LoadMapLevel(CollisionTest::kPak085, "hydronex2");
        ServerTest::OpenServerSocket();
        peer = ServerTest::StartServerClient();
        clientPort = ServerTest::PortOf(peer->ReadLine());
        gvm.Start();
        SV_InitGameVM();
    }

    void TearDown() override
    {
        SV_StopGameVM();
        peer.reset();
        ServerTest::CloseServerSocket();
        ServerTest::ClearMapLevel();
        SV_ClearServer();
        SV_ClearServerStatic();
        Cvar_Set("sv_maxclients", "20");
        Cvar::SetValue("test.sgame.events", "");
        Cvar::SetValue("test.sgame.written", "");
        ModuleFixture::TearDown();
    }

    // Ann, the Python client, in slot 0 from qport 7.
    serverClient_t& Ann(clientState_t state)
    {
        EXPECT_EQ(peer->Command(ServerTest::PlayerTableCommand()), "ok");
        serverClient_t& ann = svs.clients[0];
        Netchan_Setup(netSource_t::server, ann.netchan, ServerTest::Address127(1, clientPort), 7);
        SV_SetUserinfo(0, "\\name\\Ann");
        ann.state = state;
        return ann;
    }

    std::unique_ptr<ServerTest::PythonPeer> peer;
    uint16_t clientPort = 0;
};

TEST_F(SnapshotFollowTest, TheClientsEntitiesAreWhatTheGameWroteFor200Snapshots)
{
    serverClient_t& ann = Ann(clientState_t::CS_PRIMED);
    SV_ClientEnterWorld(ann, userCommand_t {});
    // Where the game put her is not inside the map: she stands at a point that is.
    std::mt19937 random(7);
    vec3_t eye;
    ServerTest::FindViewPoint(random, eye);
    std::memcpy(reinterpret_cast<uint8_t*>(SV_GameClientNum(0)) + kPsOrigin, eye, sizeof(eye));

    int fragmented = 0;
    int deltas = 0;
    int removals = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE(frame);
        svs.time += 25;
        levelState.time += 25;
        SV_GameRunFrame(levelState.time);
        SV_SendClientSnapshot(ann);
        while (ann.netchan.unsentFragments)
            Netchan_TransmitNextFragment(ann.netchan);

        const ReceivedMessage message = ServerTest::ReceiveMessage(*peer);
        ASSERT_EQ(message.sequence, frame);
        ASSERT_EQ(message.items.back(), "eof") << message.Text();
        const std::string written = Cvar::GetValue("test.sgame.written");
        ASSERT_FALSE(written.empty());
        ASSERT_EQ(peer->Command("entities"), "entities" + written);
        EXPECT_EQ(peer->Command("playerstate"), "playerstate " + ServerTest::Hex(SV_GameClientNum(0), ServerTest::kTestPlayerStateSize));

        fragmented += message.fragments > 0 ? 1 : 0;
        deltas += message.Item("snap:").starts_with("snap:" + std::to_string(levelState.time) + ":1:") ? 1 : 0;
        removals += message.Item("removed=") != "removed=-" ? 1 : 0;
        ann.deltaMessage = frame % kFullEvery == 0 ? -1 : message.sequence;
    }
    // Full snapshots of all movers need fragments; the deltas between them do not.
    EXPECT_GE(fragmented, kFrames / kFullEvery);
    EXPECT_LT(fragmented, kFrames / 2);
    EXPECT_GE(deltas, kFrames - kFrames / kFullEvery - 1);
    EXPECT_GT(removals, kFrames / 2);
}

TEST_F(SnapshotFollowTest, TheGameMovesThePlayerByItsMovesAndTheNextSnapshotsShowIt)
{
    serverClient_t& ann = Ann(clientState_t::CS_CONNECTED);
    SV_SendClientGameState(ann);
    while (ann.netchan.unsentFragments)
        Netchan_TransmitNextFragment(ann.netchan);
    ASSERT_THAT(ServerTest::ReceiveMessage(*peer).Item("gamestate:"), ::testing::StartsWith("gamestate:"));

    // Each packet carries the last command again and two new ones; the game steps the
    // player once for each command it is given.
    float x = 0.0f;
    for (int packet = 1; packet <= 5; ++packet) {
        SCOPED_TRACE(packet);
        const int time = 100 * packet;
        const std::string line = "packet 7 id=0 ack=" + std::to_string(ann.netchan.outgoingSequence - 1)
            + " rel=0 move=" + std::to_string(time - 50) + "/" + std::to_string(time - 25) + "/" + std::to_string(time) + " eof";
        ASSERT_THAT(peer->Command(line), ::testing::StartsWith("sent"));
        ServerTest::DeliverPackets();
        ASSERT_EQ(ann.state, clientState_t::CS_ACTIVE);
        // The first packet brought her into the world with its first command.
        x += SGame::kStep * static_cast<float>(packet == 1 ? 2 : 3);
        svs.time += 25;
        levelState.time += 25;
        SV_SendClientSnapshot(ann);
        while (ann.netchan.unsentFragments)
            Netchan_TransmitNextFragment(ann.netchan);
        const ReceivedMessage message = ServerTest::ReceiveMessage(*peer);
        ASSERT_THAT(message.Item("snap:"), ::testing::StartsWith("snap:")) << message.Text();
        const std::string playerstate = peer->Command("playerstate");
        float seen = 0.0f;
        const std::string hex = playerstate.substr(std::string("playerstate ").size(), 8);
        uint32_t bits = 0;
        for (int i = 3; i >= 0; --i)
            bits = bits << 8 | static_cast<uint32_t>(std::stoul(hex.substr(static_cast<size_t>(2 * i), 2), nullptr, 16));
        std::memcpy(&seen, &bits, sizeof(seen));
        EXPECT_EQ(seen, x);
    }
}

} // namespace
