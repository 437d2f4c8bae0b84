#pragma once

// A running level on a real map for the server's tests: the game's records in a region as a
// module would share it, and the Python client as player kAnn over UDP.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetFields.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/Snapshots.h"
#include "engine/server/testing/MapLevel.h"
#include "engine/server/testing/ServerSocketFixture.h"
#include "engine/server/testing/SnapshotClient.h"
#include "engine/vmhost/SharedMemory.h"

namespace ServerTest {

inline constexpr int kAnn = 1;
inline constexpr int kEntities = 700;

// A running level on a real map with the Python client as player kAnn over UDP, the game's
// records in a region as a module would share it.
class LevelFixture : public ServerSocketFixture {
protected:
    static void SetUpTestSuite() { LoadMapLevel(CollisionTest::kPak085, "hydronex2"); }
    static void TearDownTestSuite() { ClearMapLevel(); }

    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        MSG_InitNetcodeTable(TestPlayerTable(), kTestPlayerStateSize);
        m_region = IPC::SharedMemory::CreateMapped(
            uint64_t { sizeof(sharedEntity) } * kMaxGentities + uint64_t { kTestPlayerStateSize } * kSlots);
        SV_LocateGameData(m_region, kEntities, sizeof(sharedEntity), kTestPlayerStateSize);
        SV_SetGamePlayerStateSize(kTestPlayerStateSize);
        for (int number = 0; number < kEntities; ++number)
            SV_GentityNum(number)->s.number = number;
        std::mt19937 random(20261227);
        FindViewPoint(random, m_eye);
        Cvar_Get("sv_padPackets", "0", 0);
        Cvar_Get("sv_maxRate", "0", 0);
        Cvar_Get("sv_dl_maxRate", "42000", 0);
    }
    void TearDown() override
    {
        Cvar_Set("sv_padPackets", "0");
        Cvar_Set("sv_maxRate", "0");
        Cvar_Set("sv_dl_maxRate", "42000");
        ServerSocketFixture::TearDown();
    }

    // Ann over UDP from the Python client, in the given state.
    serverClient_t& Ann(clientState_t state)
    {
        const uint16_t port = StartClient();
        EXPECT_EQ(peer->Command(PlayerTableCommand()), "ok");
        serverClient_t& ann = Human(kAnn, "Ann", state);
        Netchan_Setup(netSource_t::server, ann.netchan, Address127(1, port), 4242);
        return ann;
    }

    // Ann in the world: her entity and her player state at the map's view point.
    serverClient_t& ActiveAnn()
    {
        serverClient_t& ann = Ann(clientState_t::CS_ACTIVE);
        ann.gentity = SV_GentityNum(kAnn);
        ann.deltaMessage = -1;
        playerState_t& ps = *SV_GameClientNum(kAnn);
        std::memcpy(reinterpret_cast<uint8_t*>(&ps) + kPsOrigin, m_eye, sizeof(m_eye));
        ps.slots[kPsClientNum / 4] = kAnn;
        return ann;
    }

    // An entity every viewer is sent, with a few fields set from seed.
    static void Place(int number, int seed)
    {
        sharedEntity& entity = *SV_GentityNum(number);
        entity.r.inWorld = true;
        entity.r.svFlags = SF_ALWAYS_SENT;
        entity.s.eType = 2;
        entity.s.origin[0] = 10.5f * static_cast<float>(seed);
        entity.s.origin[2] = 3.0f * static_cast<float>(number);
        entity.s.time = 1000 + seed;
        entity.s.modelindex = number % 200;
    }

    static void Remove(int number) { SV_GentityNum(number)->r.inWorld = false; }

    static std::vector<entityState_t> States(const std::vector<int>& numbers)
    {
        std::vector<entityState_t> states;
        for (int number : numbers)
            states.push_back(SV_GentityNum(number)->s);
        return states;
    }

    // Sends what the channel still holds in fragments, as the server frame would.
    static void Flush(serverClient_t& client)
    {
        while (client.netchan.unsentFragments)
            Netchan_TransmitNextFragment(client.netchan);
    }

    // One server frame's message to the client, as the Python client read it.
    ReceivedMessage Snapshot(serverClient_t& client)
    {
        svs.time += 25;
        levelState.time += 25;
        SV_SendClientSnapshot(client);
        Flush(client);
        return ReceiveMessage(*peer);
    }

    IPC::SharedMemory m_region;
    vec3_t m_eye {};
};

} // namespace ServerTest
