/*
 * Plays a small scripted game for the engine to drive, with shared memory as its world. Handle
 * passes each protocol call to a handler, which logs an event through Report, writes into the
 * shared records, or does both. Init creates the region, so it has to run before Begin and Think,
 * which find no records without it. Entity and Client turn numbers into record addresses and raise
 * a drop when a number is out of range. The scenario string is compared at the points where
 * behaviour departs from the plain game.
 */
#include "tests/vmhost/game/SGame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/SyncCall.h"
#include "tests/vmhost/game/GameProtocol.h"
#include "tests/vmhost/game/PlayerTable.h"
#include "tests/vmhost/module/ModuleEnd.h"

namespace TestModule {

namespace {

using namespace TestGameProtocol;

// Copies bytes instead of casting the pointer, so the offset needs no alignment for T. Nothing
// checks bounds here: the caller must leave sizeof(T) bytes after the offset.
template <typename T>
void Put(uint8_t* record, size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof(T));
}

template <typename T>
T Get(const uint8_t* record, size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

std::string Flag(bool value)
{
    return value ? "1" : "0";
}

} // namespace

SGame::SGame(ModuleEnd& engine, std::string eventsCvar, std::string scenario)
    : m_engine(engine)
    , m_eventsCvar(std::move(eventsCvar))
    , m_scenario(std::move(scenario))
{
    // The second cvar keeps the prefix of the first: "test.a.events" gives "test.a.written". A
    // name without the suffix leaves m_writtenCvar empty.
    const std::string suffix = "events";
    if (m_eventsCvar.ends_with(suffix))
        m_writtenCvar = m_eventsCvar.substr(0, m_eventsCvar.size() - suffix.size()) + "written";
}

void SGame::StartUp(int32_t engineTime)
{
    Report("startup " + std::to_string(engineTime));
}

// Each known id moves the reader into HandleMsg, and the lambda's non-const reference parameters
// carry the answer. The default case must not touch the reader, as the caller may still hand it
// on.
bool SGame::Handle(uint32_t id, IPC::Reader& reader, IPC::Channel& channel)
{
    switch (id) {
    case InitMsg::kId:
        IPC::HandleMsg<InitMsg>(channel, std::move(reader),
            [this](int32_t levelTime, int32_t seed, bool cheats, bool isClient) { Init(levelTime, seed, cheats, isClient); });
        return true;
    case ShutdownMsg::kId:
        IPC::HandleMsg<ShutdownMsg>(channel, std::move(reader), [this](bool restart) {
            Report("shutdown restart=" + Flag(restart));
            if (m_scenario == "game-dropshutdown")
                m_engine.SendMsg<VM::ErrorMsg>(std::string("the test game will not stop"));
        });
        return true;
    case ConnectMsg::kId:
        IPC::HandleMsg<ConnectMsg>(channel, std::move(reader),
            [this](int32_t clientNum, bool first, bool bot, bool& denied, std::string& reason) {
                Report("connect " + std::to_string(clientNum) + " first=" + Flag(first) + " bot=" + Flag(bot));
                // The prefix test covers "game-deny" and "game-denylong" alike, so the next line
                // has to ask for the long reason first. An admitted client gets an empty reason.
                denied = m_scenario.starts_with("game-deny");
                reason = m_scenario == "game-denylong" ? std::string(kLongReasonLength, 'x') : denied ? kDenyReason : "";
            });
        return true;
    case BeginMsg::kId:
        IPC::HandleMsg<BeginMsg>(channel, std::move(reader), [this](int32_t clientNum) { Begin(clientNum); });
        return true;
    case UserinfoChangedMsg::kId:
        IPC::HandleMsg<UserinfoChangedMsg>(channel, std::move(reader),
            [this](int32_t clientNum) { Report("userinfo " + std::to_string(clientNum)); });
        return true;
    case DisconnectMsg::kId:
        IPC::HandleMsg<DisconnectMsg>(channel, std::move(reader), [this](int32_t clientNum) {
            Report("disconnect " + std::to_string(clientNum));
            // Without a region Entity would drop, so a disconnect that comes before Init only
            // leaves its event.
            if (m_region.Base())
                Put<uint8_t>(Entity(clientNum), kInWorld, 0);
        });
        return true;
    case CommandMsg::kId:
        IPC::HandleMsg<CommandMsg>(channel, std::move(reader), [this](int32_t clientNum, const std::string& text) {
            Report("command " + std::to_string(clientNum) + " " + text);
        });
        return true;
    case ThinkMsg::kId:
        IPC::HandleMsg<ThinkMsg>(channel, std::move(reader), [this](int32_t clientNum) { Think(clientNum); });
        return true;
    case RunFrameMsg::kId:
        IPC::HandleMsg<RunFrameMsg>(channel, std::move(reader), [this](int32_t levelTime) { RunFrame(levelTime); });
        return true;
    case NetcodeTableMsg::kId:
        IPC::HandleMsg<NetcodeTableMsg>(channel, std::move(reader),
            [this](std::vector<std::tuple<int32_t, int32_t, std::string>>& rows, int32_t& size) {
                Report("netcode");
                rows = PlayerTableRows();
                size = kPlayerStateSize;
            });
        return true;
    default:
        return false;
    }
}

void SGame::Init(int32_t levelTime, int32_t seed, bool cheats, bool isClient)
{
    Report("init " + std::to_string(levelTime) + " " + std::to_string(seed) + " cheats=" + Flag(cheats)
        + " client=" + Flag(isClient));
    std::string maxClients;
    m_engine.SendMsg<VM::GetCvarMsg>(std::string("sv_maxclients"), maxClients);
    m_maxClients = std::stoi(maxClients);
    m_reported.assign(static_cast<size_t>(std::max(m_maxClients, 0)), ReportedUsercmd {});

    // These two sizes are only what the engine is told. The records themselves stay kEntitySize
    // and kClientSize apart in every scenario, so "game-badsize" announces 502 for records 448
    // bytes apart and "game-smallclients" announces 124 for records 136 apart.
    int32_t entitySize = m_scenario == "game-badsize" ? 502 : kEntitySize;
    int32_t clientSize = m_scenario == "game-smallclients" ? kPlayerStateSize - 4 : kClientSize;
    // The whole entity table comes first, then one record per client; 8 clients add 8 * 136 = 1088
    // bytes.
    size_t size = static_cast<size_t>(kEntitySize) * kEntityTableSize + static_cast<size_t>(kClientSize) * static_cast<size_t>(m_maxClients);
    if (m_scenario == "game-short")
        size -= 1;
    m_region = IPC::SharedMemory::CreateMapped(size);

    // The player slots come first, out of the world until their clients begin.
    for (int i = 0; i < kEntityTableSize; ++i) {
        // Every slot is prepared, used or not, because spawning later only raises m_numEntities
        // and relies on the number already being in the record.
        Put<int32_t>(Entity(i), kNumber, i);
        Put<int32_t>(Entity(i), kArea, -1);
        Put<int32_t>(Entity(i), kArea2, -1);
    }
    // Counting starts after the player slots, so client numbers double as entity numbers and the
    // first spawned entity is number m_maxClients.
    m_numEntities = m_maxClients;
    // The engine receives the region while only the player slots count. The LocateMsg below
    // announces the final number without sharing the region again: with 8 clients, 8 here and then
    // 11, or 71 with the movers.
    m_engine.SendMsg<LocateNewRegionMsg>(m_region, m_numEntities, entitySize, clientSize);

    // The fixed set of entities; later the map's entity text picks them.
    for (int i = 0; i < kSpawnedEntities; ++i) {
        uint8_t* entity = Entity(m_numEntities++);
        Put<float>(entity, kOrigin + 0, 100.0f * static_cast<float>(i + 1));
        Put<uint8_t>(entity, kInWorld, 1);
        Put<int32_t>(entity, kClusterCount, 0);
    }
    if (m_scenario == "game-movers") {
        // RunFrame reads zero as "no movers". The fixed entities are spawned before this point, so
        // a real first mover is never number zero.
        m_firstMover = m_numEntities;
        for (int i = 0; i < kMovers; ++i) {
            uint8_t* entity = Entity(m_numEntities++);
            Put<int32_t>(entity, kEType, 1 + i % 5);
            Put<int32_t>(entity, kModelIndex, 1 + i);
            Put<int32_t>(entity, kSvFlags, kSfAlwaysSent);
            Put<uint8_t>(entity, kInWorld, 1);
            // Fields that never change: sent in full snapshots only.
            for (size_t slot = 0; slot < 9; ++slot)
                Put<float>(entity, kOrigin2 + 4 * slot, 0.125f + 0.5f * static_cast<float>(i) + static_cast<float>(slot));
        }
    }
    m_engine.SendMsg<LocateMsg>(m_numEntities, entitySize, clientSize);
    if (m_scenario == "game-entities")
        ReadEntities();
    if (m_scenario == "game-spawn")
        FindSpawnPoint();
}

void SGame::ReadEntities()
{
    int braces = 0;
    std::string first;
    for (;;) {
        bool more = false;
        std::string token;
        m_engine.SendMsg<GetEntityTokenMsg>(more, token);
        if (!more)
            break;
        // Keeps the first token that is not empty; a map without tokens reports "entities 0
        // first=".
        if (first.empty())
            first = token;
        braces += token == "{" ? 1 : 0;
    }
    Report("entities " + std::to_string(braces) + " first=" + first);
}

void SGame::FindSpawnPoint()
{
    // The entity text: "{", then "key" "value" pairs, then "}", for each entity.
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<SpawnPoint> deathmatch;
    std::optional<SpawnPoint> start;
    std::string key;
    // Reads to the end even after a match, since a deathmatch point late in the text still beats
    // an earlier start point.
    for (;;) {
        bool more = false;
        std::string token;
        m_engine.SendMsg<GetEntityTokenMsg>(more, token);
        if (!more)
            break;
        if (token == "{") {
            fields.clear();
            key.clear();
            continue;
        }
        if (token != "}") {
            // An empty key means that the next token is a key; otherwise the token is the value
            // that completes the pair. The tokens origin and "0 64 24" thus become one field.
            if (key.empty()) {
                key = token;
                continue;
            }
            fields.emplace_back(key, token);
            key.clear();
            continue;
        }
        // The entity is judged only at its closing brace, because classname may come after origin
        // or angle. A repeated classname or angle takes the last value, and an origin with fewer
        // than three numbers leaves the other axes as they were, zero at first.
        SpawnPoint point;
        std::string classname;
        for (const auto& [name, value] : fields) {
            if (name == "classname")
                classname = value;
            else if (name == "origin")
                std::sscanf(value.c_str(), "%f %f %f", &point.origin[0], &point.origin[1], &point.origin[2]);
            else if (name == "angle")
                point.yaw = std::strtof(value.c_str(), nullptr);
        }
        if (classname == "info_player_deathmatch" && !deathmatch)
            deathmatch = point;
        if (classname == "info_player_start" && !start)
            start = point;
    }
    // With neither class in the map the player begins at the zero origin with yaw 0, as in the
    // scenarios that never call this method.
    m_spawn = deathmatch.value_or(start.value_or(SpawnPoint {}));
}

void SGame::Begin(int32_t clientNum)
{
    Report("begin " + std::to_string(clientNum));
    uint8_t* entity = Entity(clientNum);
    Put<uint8_t>(entity, kInWorld, 1);
    uint8_t* ps = Client(clientNum);
    // The position is held twice, in the entity and in the player state, and both must agree;
    // Think keeps up the same pairing for x.
    for (size_t axis = 0; axis < 3; ++axis) {
        Put<float>(entity, kOrigin + 4 * axis, m_spawn.origin[axis]);
        Put<float>(ps, kPsOrigin + 4 * axis, m_spawn.origin[axis]);
    }
    Put<float>(ps, kPsViewAngles + 4, m_spawn.yaw);
    Put<int32_t>(ps, kPsViewHeight, kViewHeight);
    Put<int32_t>(ps, kPsClientNum, clientNum);
    // Compared with zeros again, the first usercmd after a begin is printed in "game-walk" only if
    // its move, buttons or yaw is not zero.
    m_reported[static_cast<size_t>(clientNum)] = {};
}

void SGame::Think(int32_t clientNum)
{
    std::vector<uint8_t> command;
    m_engine.SendMsg<GetUsercmdMsg>(clientNum, command);
    // The size must match exactly, because the reads below and in Walk use fixed offsets without
    // checks of their own.
    if (command.size() != kUsercmdSize)
        Sys::Drop("test game: a usercmd of %zu bytes", command.size());
    uint8_t* entity = Entity(clientNum);
    float step = m_scenario == "game-spawn" ? 0.0f : kStep;
    if (m_scenario == "game-walk")
        step = Walk(clientNum, command);
    // The entity's x is the source and the player state gets a copy. In the plain game three
    // thinks take it from 0 to 24.
    float x = Get<float>(entity, kOrigin) + step;
    Put<float>(entity, kOrigin, x);
    uint8_t* ps = Client(clientNum);
    Put<float>(ps, kPsOrigin, x);
    // The command ran: the client's ping is measured from the time it acknowledges.
    Put<int32_t>(ps, kPsCommandTime, Get<int32_t>(command.data(), kUsercmdServerTime));
    // The game's own bytes past the server's part count the thinks.
    Put<int32_t>(entity, kServerPartEnd, Get<int32_t>(entity, kServerPartEnd) + 1);
}

float SGame::Walk(int32_t clientNum, const std::vector<uint8_t>& command)
{
    // The byte is signed: 0x81 is -127, not 129, and gives a step backwards.
    const int32_t forward = static_cast<int8_t>(command[kUsercmdForward]);
    const int32_t buttons = command[kUsercmdButtons];
    if (clientNum < 0 || static_cast<size_t>(clientNum) >= m_reported.size())
        Sys::Drop("test game: no client %d", clientNum);
    // Each client's own: a server with a player of its own thinks for that one too.
    ReportedUsercmd& reported = m_reported[static_cast<size_t>(clientNum)];
    // A change of either value prints both, and the stored pair is updated first, so a held key
    // prints one line and not one per think.
    if (forward != reported.forward || buttons != reported.buttons) {
        reported.forward = forward;
        reported.buttons = buttons;
        m_engine.SendMsg<VM::EnvPrintMsg>("testsgame usercmd " + std::to_string(clientNum)
            + " forward=" + std::to_string(forward) + " buttons=" + std::to_string(buttons));
    }
    // A line of its own, so that turning does not show among the moves.
    int32_t yaw = 0;
    std::memcpy(&yaw, command.data() + kUsercmdYaw, sizeof(yaw));
    if (yaw != reported.yaw) {
        reported.yaw = yaw;
        m_engine.SendMsg<VM::EnvPrintMsg>("testsgame yaw " + std::to_string(clientNum) + " " + std::to_string(yaw));
    }
    // A forward move of 127 gives 7.9375, just under the plain game's step of 8; zero leaves the
    // player where it is.
    return static_cast<float>(forward) / 16.0f;
}

void SGame::RunFrame(int32_t levelTime)
{
    // Players move in Think and movers in MoveMovers, so this loop takes only the fixed entities
    // between them. Before Init both bounds are zero and nothing is touched.
    const int32_t end = m_firstMover != 0 ? m_firstMover : m_numEntities;
    for (int i = m_maxClients; i < end; ++i) {
        uint8_t* entity = Entity(i);
        Put<int32_t>(entity, kTime, levelTime);
        Put<float>(entity, kOrigin + 8, Get<float>(entity, kOrigin + 8) + 1.0f);
    }
    if (m_scenario == "game-movers")
        MoveMovers(levelTime);
}

void SGame::MoveMovers(int32_t levelTime)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Level times within the same 25 units give the same frame number, and with it the same
    // choices below; 1000 gives frame 40.
    const int frame = levelTime / 25;
    std::string written;
    for (int i = 0; i < kMovers; ++i) {
        const int number = m_firstMover + i;
        uint8_t* entity = Entity(number);
        // Most move a little every frame, the others now and then; one in eleven is out of
        // the world on any frame, and comes back on the next.
        if (i % 4 != 0 || frame % 9 == 0)
            Put<float>(entity, kOrigin + 0, Get<float>(entity, kOrigin + 0) + 0.37f * static_cast<float>(i + 1));
        // Each mover has its turn every seventh frame. On frame 40 those are movers 5, 12, 19 and
        // so on, which get y = 640 and animation frame 10.
        if (frame % 7 == i % 7) {
            Put<float>(entity, kOrigin + 4, static_cast<float>(frame % 50) * 16.0f);
            Put<int32_t>(entity, kFrame, frame % 30);
        }
        // On frame 40 movers 4, 15, 26, 37, 48 and 59 are out. They have already been moved above,
        // so they come back at their new place; only their text is skipped.
        const bool inWorld = (frame + i) % 11 != 0;
        Put<uint8_t>(entity, kInWorld, inWorld ? 1 : 0);
        if (!inWorld)
            continue;
        written += " " + std::to_string(number) + ":";
        // Dumps the state after this frame's changes, high digit first, and stops before the parts
        // of the record that follow the entity state.
        for (size_t b = 0; b < kEntityStateSize; ++b) {
            written += kDigits[entity[b] >> 4];
            written += kDigits[entity[b] & 15];
        }
    }
    m_engine.SendMsg<VM::SetCvarMsg>(m_writtenCvar, written);
}

void SGame::Report(const std::string& event)
{
    // The log is kept here and sent whole each time, because setting the cvar replaces its value.
    m_events += (m_events.empty() ? "" : "; ") + event;
    m_engine.SendMsg<VM::SetCvarMsg>(m_eventsCvar, m_events);
}

// Callers write through the result unchecked, so the range and the region are tested here. Entity
// 2 starts at byte 896.
uint8_t* SGame::Entity(int number) const
{
    if (number < 0 || number >= kEntityTableSize || !m_region.Base())
        Sys::Drop("test game: no entity %d", number);
    return static_cast<uint8_t*>(m_region.Base()) + static_cast<size_t>(number) * kEntitySize;
}

// Client records start after the full entity table, not after the entities in use, so their
// addresses stay put while entities spawn.
uint8_t* SGame::Client(int clientNum) const
{
    if (clientNum < 0 || clientNum >= m_maxClients || !m_region.Base())
        Sys::Drop("test game: no client %d", clientNum);
    return static_cast<uint8_t*>(m_region.Base()) + static_cast<size_t>(kEntitySize) * kEntityTableSize
        + static_cast<size_t>(clientNum) * kClientSize;
}

} // namespace TestModule
