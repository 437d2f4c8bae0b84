#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/SharedMemory.h"

namespace TestModule {

class ModuleEnd;

// The small game the test module plays when its scenario begins with "game": it shares a
// region with its entities and player states, spawns a fixed set of entities at game init,
// takes clients in (or refuses them), puts each client's player in the world at begin,
// moves it one step at every think (its player state taking the command time of the usercmd
// the think ran) and moves the other entities at every frame. Every event
// is added to the engine's cvar "test.<name>.events" as "<event> <arguments>", entries
// separated by "; ", except the frames and thinks, which show in the shared records.
//
// Scenarios:
//   "game"               the above
//   "game-deny"          refuses every connect with kDenyReason
//   "game-denylong"      refuses with a reason of kLongReasonLength characters
//   "game-dropshutdown"  reports a module error while it is being shut down
//   "game-short"         shares a region one byte too small for what it locates
//   "game-badsize"       locates entities of 502 bytes
//   "game-smallclients"  locates client records smaller than its player state
//   "game-entities"      at game init also reads the map's entity text to its end and
//                        reports "entities <count> first=<first token>", the count being
//                        that of the opening braces
//   "game-walk"          moves the player at each think by its last usercmd's forward move
//                        / 16 instead of one step, and prints "testsgame usercmd <client>
//                        forward=<f> buttons=<b>" (b the first button byte) whenever either
//                        changes for that client since its begin, and "testsgame yaw
//                        <client> <yaw>" (the usercmd's yaw word) whenever that changes
//   "game-movers"        also spawns kMovers entities that every client is sent; each frame
//                        moves them by fractional steps, takes a few out of the world and
//                        puts earlier ones back, then writes the movers in the world to the
//                        cvar "test.<name>.written" as " <number>:<hex of the 248-byte
//                        entity state>" each, ascending
//   "game-spawn"         at game init finds the map's first info_player_deathmatch (else its
//                        first info_player_start); a client's player begins there, facing the
//                        point's "angle" as its yaw, and stays there
class SGame {
public:
    static constexpr int32_t kEntitySize = 448; // the server's part, then 4 bytes of the game's
    static constexpr int32_t kPlayerStateSize = 128;
    static constexpr int32_t kClientSize = 136;
    static constexpr int kSpawnedEntities = 3;
    static constexpr float kStep = 8.0f; // a think moves the player this far along x
    static constexpr int32_t kViewHeight = 26;
    static constexpr const char* kDenyReason = "The test game takes nobody today";
    static constexpr size_t kLongReasonLength = 2000;
    static constexpr int kMovers = 60;

    SGame(ModuleEnd& engine, std::string eventsCvar, std::string scenario);

    // The start-up call, which created the game.
    void StartUp(int32_t engineTime);
    // Serves a call of the sgame protocol; false for any other message, left unread.
    bool Handle(uint32_t id, IPC::Reader& reader, IPC::Channel& channel);

private:
    void Init(int32_t levelTime, int32_t seed, bool cheats, bool isClient);
    void ReadEntities();
    // The spawn point of "game-spawn": the first of the map's entities of the class, if any.
    void FindSpawnPoint();
    void Begin(int32_t clientNum);
    void Think(int32_t clientNum);
    // The step of a think in "game-walk".
    float Walk(int32_t clientNum, const std::vector<uint8_t>& command);
    void RunFrame(int32_t levelTime);
    void MoveMovers(int32_t levelTime);
    void Report(const std::string& event);

    [[nodiscard]] uint8_t* Entity(int number) const;
    [[nodiscard]] uint8_t* Client(int clientNum) const;

    ModuleEnd& m_engine;
    std::string m_eventsCvar;
    std::string m_writtenCvar;
    std::string m_scenario;
    std::string m_events;
    IPC::SharedMemory m_region;
    int32_t m_maxClients = 0;
    int32_t m_numEntities = 0;
    int32_t m_firstMover = 0;
    // The forward move and first button byte last printed in "game-walk", and the yaw, by
    // client.
    struct ReportedUsercmd {
        int32_t forward = 0;
        int32_t buttons = 0;
        int32_t yaw = 0;
    };
    std::vector<ReportedUsercmd> m_reported;
    struct SpawnPoint {
        float origin[3] {};
        float yaw = 0.0f;
    };
    SpawnPoint m_spawn;
};

} // namespace TestModule
