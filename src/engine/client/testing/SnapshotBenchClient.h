#pragma once

#include <cstdint>
#include <string>

#include "engine/client/records/ClientRecords.h"

namespace ClientTest {

// An active client whose current snapshot, message kSnapshot, holds kEntities entities and
// is owed the last kCommands of 64 server commands: what the get-snapshot benchmarks ask.
struct SnapshotBenchClient {
    static constexpr int32_t kEntities = 256;
    static constexpr int32_t kCommands = 8;
    static constexpr int32_t kSnapshot = 500;

    static void Prepare()
    {
        Client::Static().state = Client::ConnState::Active;
        Client::Connection() = {};
        Client::Game() = {};
        Client::ClientConnectionState& clc = Client::Connection();
        for (int32_t i = 0; i < 64; ++i) {
            ++clc.lastServerCommand;
            clc.serverCommandRing[static_cast<size_t>(clc.lastServerCommand) % Client::kCommandRingSize]
                = "print \"a line of chat number " + std::to_string(i) + "\"";
        }
        Client::ClientSnapshot snap;
        snap.valid = true;
        snap.messageNum = kSnapshot;
        snap.serverTime = 40000;
        snap.serverCommandNum = clc.lastServerCommand;
        for (int32_t i = 0; i < kEntities; ++i) {
            entityState_t entity {};
            entity.number = i * 7;
            entity.origin[0] = static_cast<float>(i);
            snap.entities.push_back(entity);
        }
        Client::Game().snapshotRing[kSnapshot % Client::kSnapshotRingSize] = snap;
        Client::Game().snap = snap;
    }

    // Each call brings the last kCommands anew.
    static void BringCommandsAnew()
    {
        Client::ClientConnectionState& clc = Client::Connection();
        clc.lastDeliveredServerCommand = clc.lastServerCommand - kCommands;
    }
};

} // namespace ClientTest
