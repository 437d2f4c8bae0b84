#pragma once

// The setting of the server's own tests: a few client slots, a running level and the log.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/network/NetChannel.h"
#include "engine/server/records/ApplicationSeams.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/clients/Userinfo.h"

namespace ServerTest {

inline constexpr int kSlots = 4;

// Drops are spaced a second apart by the test main, so a test may drop many times.
class ServerFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Cvar_Get("sv_maxclients", "20", 0);
        Cvar_Set("sv_maxclients", std::to_string(kSlots).c_str());
        Cvar_Get("sv_fps", "40", 0);
        Cvar_Get("sv_lanForceRate", "1", 0);
        Cvar::SetValue("logs.level.default", "debug");
        // A test may make the server public; its heartbeats must never look up the real
        // masters' names, which would ask the system's resolver, another machine.
        for (int i = 1; i <= 5; ++i)
            Cvar::SetValue("sv_master" + std::to_string(i), "");
        SV_AllocateClients();
        levelState.state = serverState_t::SS_GAME;
    }

    void TearDown() override
    {
        SV_ClearServer();
        SV_ClearServerStatic();
        gameClientMessages = {};
        SV_SetIsClientFunction(nullptr);
        Cvar_Set("sv_maxclients", "20");
        Cvar_Set("sv_fps", "40");
        Cvar_Set("sv_lanForceRate", "1");
        Cvar::SetValue("server.private", "3");
        Cvar::SetValue("logs.level.default", "notice");
    }

    static serverClient_t& Slot(int clientNum) { return svs.clients[static_cast<size_t>(clientNum)]; }

    // A player over the loopback in the given state.
    static serverClient_t& Human(int clientNum, const char* name, clientState_t state = clientState_t::CS_ACTIVE)
    {
        serverClient_t& client = Slot(clientNum);
        netAddress_t loopback;
        loopback.type = Net::AddressType::Loopback;
        Netchan_Setup(netSource_t::server, client.netchan, loopback, 1000 + clientNum);
        SV_SetUserinfo(clientNum, Str::Format("\\name\\%s", name).c_str());
        client.state = state;
        return client;
    }

    static serverClient_t& Bot(int clientNum, const char* name)
    {
        serverClient_t& client = Slot(clientNum);
        SV_SetUserinfo(clientNum, Str::Format("\\name\\%s", name).c_str());
        client.state = clientState_t::CS_ACTIVE;
        return client;
    }

    // The commands queued and not yet confirmed, oldest first.
    static std::vector<std::string> Pending(const serverClient_t& client)
    {
        std::vector<std::string> commands;
        for (int i = client.reliableAcknowledge + 1; i <= client.reliableSequence; ++i)
            commands.emplace_back(client.reliableCommands[i % kMaxReliableCommands]);
        return commands;
    }

    // The captured log lines that end with text (the level's prefix comes first).
    [[nodiscard]] int CountLogged(std::string_view text) const
    {
        return static_cast<int>(std::count_if(capture.lines.begin(), capture.lines.end(),
            [&](const std::string& line) { return std::string_view(line).ends_with(text); }));
    }

    CvarCapture capture;
};

} // namespace ServerTest
