/*
 * Checks portal counting, flood results, area bit masks and rejected area numbers on maps loaded
 * from a real package. The fixture loads its map afresh for each of its tests, so portal changes
 * do not carry over from one to the next. The last test uses a modified map instead, to reach the
 * highest area count.
 */
#include "engine/collision/Areas.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "engine/collision/CollisionCvars.h"
#include "engine/collision/CollisionModel.h"
#include "engine/collision/LoadMap.h"
#include "engine/collision/testing/MapTestSupport.h"
#include "engine/core/cvar/CvarRegistry.h"

namespace {

using namespace CollisionTest;

// A real map of seven areas, 0 to 6; its portals start closed.
class AreasTest : public MapTest {
protected:
    void SetUp() override
    {
        LoadLegacyPak(kPak085);
        CM_LoadMap("hydronex2");
        ASSERT_EQ(cm.numAreas, 7);
    }
};

// The steps run in order on one map, each building on the counts left by those before. Portal 0-1
// goes to 1, then 2 on the second opening, back to 1 (still joined) and to 0 (apart).
TEST_F(AreasTest, PortalsCountOpeningsAndClosings)
{
    // Which of these pairs are joined after each step.
    constexpr std::pair<int, int> kPairs[] = {{0, 1}, {1, 2}, {0, 2}, {2, 3}};
    struct Step {
        const char* what;
        int area1;
        int area2;
        bool open;
        // Expected answers in the order of kPairs, so the third entry is 0 to 2, which have no
        // portal of their own here and join only through area 1.
        std::array<bool, 4> joined;
    };
    const Step steps[] = {
        {"open 0-1", 0, 1, true, {true, false, false, false}},
        {"open 1-2 joins 0 to 2 through 1", 1, 2, true, {true, true, true, false}},
        {"close 1-2", 1, 2, false, {true, false, false, false}},
        {"open 0-1 a second time", 0, 1, true, {true, false, false, false}},
        {"close 0-1 once: still open", 0, 1, false, {true, false, false, false}},
        {"close 0-1 again", 0, 1, false, {false, false, false, false}},
        {"close 2-3, never opened", 2, 3, false, {false, false, false, false}},
        {"close 0-1 past zero changes nothing", 0, 1, false, {false, false, false, false}},
        {"open 2-3", 2, 3, true, {false, false, false, true}},
        {"a negative area is ignored", -1, 2, true, {false, false, false, true}},
        {"so is a negative second area", 3, -5, false, {false, false, false, true}},
    };
    for (const auto& [area1, area2] : kPairs)
        EXPECT_FALSE(CM_AreasConnected(area1, area2));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        CM_AdjustAreaPortalState(step.area1, step.area2, step.open);
        for (size_t i = 0; i < std::size(kPairs); i++) {
            EXPECT_EQ(CM_AreasConnected(kPairs[i].first, kPairs[i].second), step.joined[i]) << i;
            // The same pair the other way round: being joined must not depend on the order of the
            // arguments.
            EXPECT_EQ(CM_AreasConnected(kPairs[i].second, kPairs[i].first), step.joined[i]) << i;
        }
        // An area is joined to itself with no portal open, while a negative area is joined to
        // nothing.
        EXPECT_TRUE(CM_AreasConnected(4, 4));
        EXPECT_FALSE(CM_AreasConnected(-1, 4));
    }
    CM_LoadMap("hydronex2");
    EXPECT_FALSE(CM_AreasConnected(2, 3)) << "a new load closes every portal";
}

TEST_F(AreasTest, AreaBitsMarkTheJoinedAreas)
{
    CM_AdjustAreaPortalState(0, 1, true);
    CM_AdjustAreaPortalState(5, 6, true);
    struct Case {
        int area;
        uint8_t bits;
    };
    // Bit n stands for area n. Areas 0 and 1 give 0x01 + 0x02 = 0x03, area 2 alone gives 0x04, and
    // 5 with 6 gives 0x20 + 0x40 = 0x60. Area -1 fills the whole byte, including bit 7, which no
    // area of this map has.
    for (Case c : {Case {0, 0x03}, Case {1, 0x03}, Case {2, 0x04}, Case {6, 0x60}, Case {-1, 0xFF}}) {
        SCOPED_TRACE(c.area);
        std::array<uint8_t, kMaxMapAreaBytes> buffer {};
        EXPECT_EQ(CM_AreaBits(buffer, c.area), 1);
        EXPECT_EQ(buffer[0], c.bits);
        EXPECT_EQ(buffer[1], 0);
    }
}

// Areas run from 0 to 6, so 7 is the first number past the end, tried in both positions. The mask
// is asked for -2 because -1 is the request for all areas.
TEST_F(AreasTest, BadAreaNumbersDrop)
{
    std::array<uint8_t, kMaxMapAreaBytes> buffer {};
    EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(0, 7, true); }), "CM_AdjustAreaPortalState: bad area number");
    EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(7, 0, false); }), "CM_AdjustAreaPortalState: bad area number");
    EXPECT_EQ(DropMessage([] { (void)CM_AreasConnected(0, 7); }), "area >= cm.numAreas");
    EXPECT_EQ(DropMessage([] { (void)CM_AreasConnected(7, 0); }), "area >= cm.numAreas");
    EXPECT_EQ(DropMessage([&] { CM_AreaBits(buffer, 7); }), "CM_AreaBits: bad area number");
    EXPECT_EQ(DropMessage([&] { CM_AreaBits(buffer, -2); }), "CM_AreaBits: bad area number");
}

TEST_F(AreasTest, NoAreasJoinsEverything)
{
    // cm_noAreas is a cheat setting, so cheats are allowed before it is set, and the assertion
    // confirms that the value took. The earlier permission is put back at the end.
    bool cheats = Cvar::CheatsAllowed();
    Cvar::SetCheatsAllowed(true);
    cm_noAreas.Set(true);
    ASSERT_TRUE(cm_noAreas.Get());
    EXPECT_TRUE(CM_AreasConnected(0, 6));
    EXPECT_TRUE(CM_AreasConnected(-1, 3));
    std::array<uint8_t, kMaxMapAreaBytes> buffer {};
    EXPECT_EQ(CM_AreaBits(buffer, 2), 1);
    EXPECT_EQ(buffer[0], 0xFF);
    // Switched off while cheats are still allowed, before the permission is restored.
    cm_noAreas.Set(false);
    Cvar::SetCheatsAllowed(cheats);
    // The setting only bypasses the flood numbers, so the closed portals count again without a
    // reflood.
    EXPECT_FALSE(CM_AreasConnected(0, 6));
}

TEST_F(MapTest, AreaBitsStayInsideTheBuffer)
{
    // Area 255 on one leaf: the largest map, whose bits fill 32 bytes.
    MapFixtures fixtures(kPak085, "ps37ctf2", "areas leafs.int=0,1,255\n");
    fixtures.Load();
    CM_LoadMap("areas");
    ASSERT_EQ(cm.numAreas, 256);
    std::array<uint8_t, 40> buffer {};
    EXPECT_EQ(CM_AreaBits(buffer, -1), kMaxMapAreaBytes);
    EXPECT_EQ(buffer[kMaxMapAreaBytes - 1], 0xFF);
    EXPECT_EQ(buffer[kMaxMapAreaBytes], 0);

    std::array<uint8_t, 40> small {};
    EXPECT_EQ(CM_AreaBits(std::span(small).first(8), -1), 8);
    EXPECT_EQ(small[7], 0xFF);
    EXPECT_EQ(small[8], 0);
    // Area 255 has its bit in byte 31, beyond the 4 bytes offered, so the loop stops after area 31
    // and that bit is never written.
    EXPECT_EQ(CM_AreaBits(std::span(small).first(4), 255), 4);
    EXPECT_EQ(small[31], 0);
}

} // namespace
