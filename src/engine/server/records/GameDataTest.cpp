/*
 * Checks where the game module's records are placed and how they are looked up, using memory
 * regions sized to the byte. Calls that may be refused go through DropMessage, whose result is
 * compared with the expected drop text, or with an empty string when the call must succeed. The
 * results are read from the global levelState, so a location left by one step is still there for
 * the next until SV_ClearGameData removes it.
 */
#include "engine/server/records/GameData.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/ErrorsTesting.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/testing/ServerFixture.h"
#include "engine/vmhost/SharedMemory.h"

namespace {

using ServerTest::ServerFixture;
using Sys::detail::DropMessage;

using GameDataTest = ServerFixture;

constexpr const char* kInvalid = "SV_LocateGameData: Invalid game data parameters";
constexpr const char* kTooSmall = "SV_LocateGameData: Shared memory region too small";

// The bytes 8192 entities and the fixture's client slots need.
uint64_t Needed(int32_t entitySize, int32_t clientSize)
{
    // Widened before multiplying, so the products are taken in 64 bits. With the fixture's four
    // slots, Needed(500, 64) is 4096000 + 256 = 4096256.
    return uint64_t { 8192 } * static_cast<uint64_t>(entitySize) + static_cast<uint64_t>(ServerTest::kSlots) * static_cast<uint64_t>(clientSize);
}

// Walks a table of parameter sets, each with its own region, and checks both the drop text and
// what is left in levelState.
TEST_F(GameDataTest, LocateChecksTheParametersAndTheRegionSize)
{
    struct Case {
        const char* name;
        int32_t numEntities, entitySize, clientSize;
        uint64_t regionSize;
        const char* drop; // "" when accepted
    };
    // Cases that must fail on a parameter get a region large enough for valid sizes, so the size
    // check cannot be what refuses them. 444 is the size of sharedEntity and the smallest entity
    // size accepted; 440 is the next lower multiple of 4.
    const Case cases[] = {
        { "exactly the size needed", 10, 500, 64, Needed(500, 64), "" },
        { "one byte less", 10, 500, 64, Needed(500, 64) - 1, kTooSmall },
        { "all 8192 entities in use", 8192, 444, 0, Needed(444, 0), "" },
        { "more than 8192 entities", 8193, 500, 64, Needed(500, 64), kInvalid },
        { "a negative count", -1, 500, 64, Needed(500, 64), kInvalid },
        { "an entity size not a multiple of 4", 10, 502, 64, Needed(502, 64), kInvalid },
        { "entities without the whole server part", 10, 440, 64, Needed(500, 64), kInvalid },
        { "a negative entity size", 10, -4, 64, Needed(500, 64), kInvalid },
        { "a negative client size", 10, 500, -1, Needed(500, 64), kInvalid },
        // 0x7ffffffc * 8192 and 0x40000000 * 4 are both 0 in 32 bits.
        { "sizes whose products wrap in 32 bits", 10, 0x7ffffffc, 0x40000000, Needed(500, 64), kTooSmall },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPC::SharedMemory region = IPC::SharedMemory::CreateMapped(c.regionSize);
        EXPECT_EQ(DropMessage([&] { SV_LocateGameData(region, c.numEntities, c.entitySize, c.clientSize); }), c.drop);
        if (*c.drop) {
            // A refused location leaves none behind.
            EXPECT_EQ(levelState.gameEntities, nullptr);
            continue;
        }
        auto* base = static_cast<uint8_t*>(region.Base());
        EXPECT_EQ(levelState.gameEntities, base);
        EXPECT_EQ(levelState.numEntities, c.numEntities);
        EXPECT_EQ(levelState.gentitySize, c.entitySize);
        // The clients follow room for all 8192 entities, whatever the count in use.
        EXPECT_EQ(levelState.gameClients, base + 8192 * int64_t { c.entitySize });
        EXPECT_EQ(levelState.gameClientSize, c.clientSize);
        // A refused location changes nothing, so one left over from this case would break the null
        // check of a refused case after it.
        SV_ClearGameData();
    }
}

// The client record size and the netcode table may arrive in either order, so both orders are
// tried.
TEST_F(GameDataTest, ClientRecordsMustHoldThePlayerState)
{
    // Sized for 128-byte client records, so below only the player state size can cause a refusal.
    IPC::SharedMemory region = IPC::SharedMemory::CreateMapped(Needed(500, 128));
    // A table first: later locations are held to its player state.
    SV_SetGamePlayerStateSize(128);
    EXPECT_EQ(DropMessage([&] { SV_LocateGameData(region, 10, 500, 124); }), kInvalid);
    EXPECT_EQ(DropMessage([&] { SV_LocateGameData(region, 10, 500, 128); }), "");

    // A location first: a table with a larger player state is refused when it comes.
    SV_SetGamePlayerStateSize(0);
    SV_ClearGameData();
    // With the table's size back at 0, nothing is demanded of the client records, and 64 bytes are
    // accepted.
    SV_LocateGameData(region, 10, 500, 64);
    EXPECT_EQ(DropMessage([] { SV_SetGamePlayerStateSize(68); }), kInvalid);
    // Equal sizes pass: 68 bytes do not fit a 64-byte record, 64 do.
    EXPECT_EQ(DropMessage([] { SV_SetGamePlayerStateSize(64); }), "");
}

TEST_F(GameDataTest, LookupsAcceptTheLastNumberAndDropPastIt)
{
    // Without a location even number 0, valid otherwise, has to drop.
    EXPECT_EQ(DropMessage([] { (void)SV_GentityNum(0); }), "SV_GentityNum: bad num 0");
    EXPECT_EQ(DropMessage([] { (void)SV_GameClientNum(0); }), "SV_GameClientNum: bad num");

    IPC::SharedMemory region = IPC::SharedMemory::CreateMapped(Needed(500, 64));
    // Fewer entities in use than the table has room for: the table's end still counts.
    SV_LocateGameData(region, 3, 500, 64);
    auto* base = static_cast<uint8_t*>(region.Base());
    // Entity 8191 starts at byte 4095500 and ends at 4096000, where the client records begin.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(SV_GentityNum(8191)), base + 8191 * 500);
    EXPECT_EQ(DropMessage([] { (void)SV_GentityNum(8192); }), "SV_GentityNum: bad num 8192");
    EXPECT_EQ(DropMessage([] { (void)SV_GentityNum(-1); }), "SV_GentityNum: bad num -1");

    EXPECT_EQ(reinterpret_cast<uint8_t*>(SV_GameClientNum(ServerTest::kSlots - 1)), base + 8192 * 500 + 3 * 64);
    // Record 4 would start at 4096000 + 4 * 64 = 4096256, the very size the region was created
    // with.
    EXPECT_EQ(DropMessage([] { (void)SV_GameClientNum(ServerTest::kSlots); }), "SV_GameClientNum: bad num");
    EXPECT_EQ(DropMessage([] { (void)SV_GameClientNum(-1); }), "SV_GameClientNum: bad num");
    // More slots than the region was found to hold.
    Cvar_Set("sv_maxclients", "8");
    EXPECT_EQ(DropMessage([] { (void)SV_GameClientNum(ServerTest::kSlots); }), "SV_GameClientNum: bad num");

    sharedEntity* entity = SV_GentityNum(8191);
    entity->s.number = 8191;
    // The lookup goes by the number stored in the record, not by the record's address, so the
    // number is set first.
    EXPECT_EQ(SV_SvEntityForGentity(entity), &levelState.svEntities[8191]);
    // The number lies in memory the module writes, so a bad one must drop before it is used as an
    // index into svEntities.
    for (int32_t number : { 8192, -1 }) {
        entity->s.number = number;
        EXPECT_EQ(DropMessage([&] { (void)SV_SvEntityForGentity(entity); }), "SV_SvEntityForGentity: bad gEnt");
    }
    EXPECT_EQ(DropMessage([] { (void)SV_SvEntityForGentity(nullptr); }), "SV_SvEntityForGentity: bad gEnt");
}

} // namespace
