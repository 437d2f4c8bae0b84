/*
 * Checks the delta coding bit by bit first and by random round trips after that. An exact test
 * writes a delta, compares the message with a stream spelled out as values and widths, and reads
 * it back against the base; the drop tests hand bad counts, numbers and tables to the code and
 * compare the message it drops with. The installed player table, the rows' use counts and
 * cl_shownet outlive a single test, so a player test installs its own table first and small scope
 * classes reset the rest. The last tests capture the log to check the field listing and the trace
 * lines.
 */
#include "engine/network/DeltaState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::TestMessage;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// The test main spaces drops apart, so these may drop as often as they like.
using DeltaEntityDrops = testing::Test;
using NetcodeTable = testing::Test;
using DeltaPlayerstateDrops = testing::Test;

struct Bits {
    int32_t value;
    int32_t bits;
};

// The stream that the given sequence of MSG_WriteBits calls produces.
std::vector<uint8_t> StreamOf(const std::vector<Bits>& sequence, int32_t* bitCount = nullptr)
{
    // The expected bits go through the same MSG_WriteBits as the delta, so a comparison tests
    // which values and widths are written and not how bits are packed.
    TestMessage m;
    for (const Bits& b : sequence)
        MSG_WriteBits(&m.msg, b.value, b.bits);
    if (bitCount)
        *bitCount = m.msg.bitPos;
    return m.Used();
}

// The bit position is compared besides the bytes, since a missing or extra zero bit at the end can
// leave the last byte the same.
void ExpectStream(const TestMessage& m, const std::vector<Bits>& sequence)
{
    int32_t bits = 0;
    const std::vector<uint8_t> expected = StreamOf(sequence, &bits);
    EXPECT_EQ(m.msg.bitPos, bits);
    EXPECT_EQ(m.Used(), expected);
}

// Comparing patterns instead of floats lets a NaN equal itself and keeps -0.0 apart from 0.0.
int32_t FloatBits(float value)
{
    return std::bit_cast<int32_t>(value);
}

entityState_t Entity(int32_t number)
{
    entityState_t state{};
    state.number = number;
    return state;
}

// Reads the entity number as the snapshot parser does, then the delta.
entityState_t ReadEntity(TestMessage& m, const entityState_t& from)
{
    MSG_BeginReading(&m.msg);
    m.msg.usedBytes = std::max(m.msg.usedBytes, 1);
    const int32_t number = MSG_ReadBits(&m.msg, kGentityNumBits);
    entityState_t to;
    // Filled with garbage, so that a slot the reader leaves unwritten cannot pass for a zero.
    std::memset(&to, 0x5A, sizeof(to));
    MSG_ReadDeltaEntity(&m.msg, &from, &to, number);
    return to;
}

// Sets cl_shownet for one scope and puts 0 back at its end, also when a failed assertion leaves
// early. The earlier value is not remembered, so nested scopes would end with 0 in the outer one.
class ShowNet {
public:
    explicit ShowNet(int level) { Cvar::SetValue("cl_shownet", std::to_string(level)); }
    ~ShowNet() { Cvar::SetValue("cl_shownet", "0"); }
};

TEST(DeltaEntity, EqualStatesWriteNothingUnlessForced)
{
    entityState_t state = Entity(42);
    state.origin[1] = 17.5f;
    state.weapon = 3;

    TestMessage quiet;
    MSG_WriteDeltaEntity(&quiet.msg, &state, &state, false);
    EXPECT_EQ(quiet.msg.bitPos, 0);
    EXPECT_EQ(quiet.msg.usedBytes, 0);

    TestMessage forced;
    MSG_WriteDeltaEntity(&forced.msg, &state, &state, true);
    // The number, not removed, not changed: 15 bits and no row count.
    ExpectStream(forced, {{42, 13}, {0, 1}, {0, 1}});

    entityState_t base = state;
    base.weapon = 9; // must be ignored: an unchanged delta copies the base
    EXPECT_EQ(ReadEntity(forced, base).weapon, 9);
}

TEST(DeltaEntity, LastRowChangeSendsFullCountAndZeroBitsBeforeIt)
{
    const entityState_t from = Entity(5);
    entityState_t to = from;
    to.weaponAnim = 0x2A5;

    // Other tests raise this count in the same process, so the test looks at the difference.
    const int32_t useCount = entityStateFields[60].useCount;
    TestMessage m;
    MSG_WriteDeltaEntity(&m.msg, &from, &to, false);
    std::vector<Bits> expected = {{5, 13}, {0, 1}, {1, 1}, {61, 8}};
    // weaponAnim is row 60, so 61 rows are announced. The 60 before it cost one zero bit each,
    // then come the change bit, the bit for a nonzero value and the 10 value bits.
    expected.insert(expected.end(), 60, Bits{0, 1});
    expected.insert(expected.end(), {{1, 1}, {1, 1}, {0x2A5, 10}});
    ExpectStream(m, expected);
    EXPECT_EQ(entityStateFields[60].useCount, useCount + 1);

    const entityState_t back = ReadEntity(m, from);
    // Comparing the whole state also proves that the 60 unchanged rows were copied from the base
    // over the garbage.
    EXPECT_EQ(std::memcmp(&back, &to, sizeof(to)), 0);
}

TEST(DeltaEntity, ChangeToZeroIsOneFlagBit)
{
    entityState_t from = Entity(9);
    from.eType = 7;
    const entityState_t to = Entity(9);
    TestMessage m;
    MSG_WriteDeltaEntity(&m.msg, &from, &to, false);
    // eType is the first row, so the count is 1. Its change bit is followed by a zero bit in place
    // of the 8 value bits, which makes 25 bits in all.
    ExpectStream(m, {{9, 13}, {0, 1}, {1, 1}, {1, 8}, {1, 1}, {0, 1}});
    EXPECT_EQ(ReadEntity(m, from).eType, 0);
}

TEST(DeltaEntity, RemovalWritesNumberAndRemovedBit)
{
    entityState_t from = Entity(300);
    from.eType = 2;
    from.origin[0] = 5.0f;

    TestMessage none;
    // Without either state there is no number to send, so even force writes nothing.
    MSG_WriteDeltaEntity(&none.msg, nullptr, nullptr, true);
    EXPECT_EQ(none.msg.bitPos, 0);

    TestMessage m;
    MSG_WriteDeltaEntity(&m.msg, &from, nullptr, false);
    ExpectStream(m, {{300, 13}, {1, 1}});

    // A removed entity arrives as zeros with kRemovedEntityNum as its number; eType and origin
    // from the base must not survive.
    const entityState_t back = ReadEntity(m, from);
    entityState_t removed{};
    removed.number = kRemovedEntityNum;
    EXPECT_EQ(std::memcmp(&back, &removed, sizeof(back)), 0);
}

TEST(DeltaEntity, FloatCoding)
{
    struct Case {
        const char* name;
        float from;
        float to;
        std::vector<Bits> tail; // after the change bit
        float arrives;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A whole number from -4096 to 4095 travels as itself plus 4096 in 13 bits: 3 gives 4099,
    // -4096 gives 0 and 4095 gives 8191. Anything else nonzero sends its 32 raw bits, and so do
    // 4096 and -4097, the first whole numbers outside the range. The first bit of each tail tells
    // nonzero from zero, the second raw from short.
    const std::vector<Case> cases = {
        {"small whole", 1.5f, 3.0f, {{1, 1}, {0, 1}, {4099, 13}}, 3.0f},
        {"fraction", 1.5f, 3.25f, {{1, 1}, {1, 1}, {FloatBits(3.25f), 32}}, 3.25f},
        {"lowest short", 1.5f, -4096.0f, {{1, 1}, {0, 1}, {0, 13}}, -4096.0f},
        {"highest short", 1.5f, 4095.0f, {{1, 1}, {0, 1}, {8191, 13}}, 4095.0f},
        {"just too high", 1.5f, 4096.0f, {{1, 1}, {1, 1}, {FloatBits(4096.0f), 32}}, 4096.0f},
        {"just too low", 1.5f, -4097.0f, {{1, 1}, {1, 1}, {FloatBits(-4097.0f), 32}}, -4097.0f},
        {"zero", 1.0f, 0.0f, {{0, 1}}, 0.0f},
        {"negative zero", 1.0f, -0.0f, {{0, 1}}, 0.0f},
        {"infinity", 1.0f, -inf, {{1, 1}, {1, 1}, {FloatBits(-inf), 32}}, -inf},
        {"nan", 1.0f, nan, {{1, 1}, {1, 1}, {FloatBits(nan), 32}}, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entityState_t from = Entity(1);
        from.origin[0] = c.from;
        entityState_t to = from;
        to.origin[0] = c.to;

        TestMessage m;
        MSG_WriteDeltaEntity(&m.msg, &from, &to, false);
        // origin[0] is row 22 counted from 0, hence a count of 23 with 22 unchanged rows before
        // it.
        std::vector<Bits> expected = {{1, 13}, {0, 1}, {1, 1}, {23, 8}};
        expected.insert(expected.end(), 22, Bits{0, 1});
        expected.push_back({1, 1});
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        ExpectStream(m, expected);
        EXPECT_EQ(FloatBits(ReadEntity(m, from).origin[0]), FloatBits(c.arrives));
    }
}

TEST_F(DeltaEntityDrops, BadCountsAndNumbersDrop)
{
    const entityState_t base = Entity(0);
    entityState_t to;
    // Thirteen bits hold 0 to 8191, so these numbers are passed to the reader directly instead of
    // being read from a message.
    for (int32_t number : {8192, -1, 100000}) {
        SCOPED_TRACE(number);
        TestMessage m;
        MSG_WriteBits(&m.msg, 0, 1);
        MSG_BeginReading(&m.msg);
        EXPECT_EQ(Sys::detail::DropMessage([&] { MSG_ReadDeltaEntity(&m.msg, &base, &to, number); }),
            "Bad delta entity number: " + std::to_string(number));
    }

    // The table has 61 rows, so 62 is the first count that would lead the reader past its end.
    TestMessage tooMany;
    for (Bits b : std::vector<Bits>{{3, 13}, {0, 1}, {1, 1}, {62, 8}})
        MSG_WriteBits(&tooMany.msg, b.value, b.bits);
    EXPECT_EQ(Sys::detail::DropMessage([&] { (void)ReadEntity(tooMany, base); }), "invalid entityState field count");

    // The count itself runs past the received bytes.
    TestMessage cut;
    // These 15 bits fill two bytes, while the count would reach to bit 23, in a third.
    for (Bits b : std::vector<Bits>{{3, 13}, {0, 1}, {1, 1}})
        MSG_WriteBits(&cut.msg, b.value, b.bits);
    MSG_BeginReading(&cut.msg);
    const int32_t number = MSG_ReadBits(&cut.msg, kGentityNumBits);
    EXPECT_EQ(Sys::detail::DropMessage([&] { MSG_ReadDeltaEntity(&cut.msg, &base, &to, number); }),
        "invalid entityState field count");
}

TEST(DeltaEntityDeathTest, BadNumberOnTheWritingSideIsFatal)
{
    const entityState_t from = Entity(1);
    const entityState_t to = Entity(8192);
    // The exit with 0 is reached if the write returns, and then the expected code of 1 fails the
    // test.
    EXPECT_EXIT(
        {
            TestMessage m;
            MSG_WriteDeltaEntity(&m.msg, &from, &to, true);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "MSG_WriteDeltaEntity: Bad entity number: 8192");
}

// --- player states ---

std::vector<netField_t> SmallTable()
{
    // A row is its name, byte offset, coding and use count. A coding of 0 is a float, a negative
    // one a signed integer of that width, and kArrayFieldBits a block of 16 slots. The block stats
    // fills bytes 8 to 71, so the next row starts at 72.
    return {{"commandTime", 0, 32, 0}, {"origin[0]", 4, 0, 0}, {"stats", 8, kArrayFieldBits, 0},
        {"delta_angles[0]", 72, -16, 0}, {"weapon", 76, 8, 0}};
}

TEST(NetcodeTableDeathTest, DeltasBeforeAnyTableDrop)
{
    // A process of its own, since a table once installed stays.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In this style the child process starts the test program afresh instead of forking with
    // whatever table an earlier test installed. Its exit code is what carries the result of both
    // drops back.
    EXPECT_EXIT(
        {
            playerState_t from{};
            playerState_t to{};
            TestMessage m;
            const std::string write = Sys::detail::DropMessage([&] { MSG_WriteDeltaPlayerstate(&m.msg, &from, &to); });
            const std::string read = Sys::detail::DropMessage([&] { MSG_ReadDeltaPlayerstate(&m.msg, &from, &to); });
            std::exit(write == "no netcode table" && read == "no netcode table" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(NetcodeTable, RefusesBadTablesAndKeepsTheOneInUse)
{
    MSG_InitNetcodeTable(SmallTable(), 200);
    struct Case {
        const char* name;
        std::vector<netField_t> rows;
        int32_t size;
        bool accepted;
    };
    // Sizes are tried at both accepted ends, 116 and 600, and just beyond; 118 lies between them
    // but is no multiple of 4. A row must end within the size: a block takes 64 bytes, so at 536
    // it ends at 600 and fits, while at 540 it would end at 604. The row limit comes from the
    // 8-bit count of a player delta, which can announce at most 255 rows.
    const std::vector<Case> cases = {
        {"size 114", {}, 114, false},
        {"size 602", {}, 602, false},
        {"size 118", {}, 118, false},
        {"size 116", {}, 116, true},
        {"size 600", {}, 600, true},
        {"block at size - 64", {{"a", 600 - 64, kArrayFieldBits, 0}}, 600, true},
        {"block at size - 60", {{"a", 600 - 60, kArrayFieldBits, 0}}, 600, false},
        {"last slot", {{"a", 596, 32, 0}}, 600, true},
        {"slot at size", {{"a", 600, 32, 0}}, 600, false},
        {"unaligned offset", {{"a", 6, 8, 0}}, 600, false},
        {"negative offset", {{"a", -4, 8, 0}}, 600, false},
        {"widest signed", {{"a", 0, -31, 0}}, 600, true},
        {"too wide signed", {{"a", 0, -32, 0}}, 600, false},
        {"too wide", {{"a", 0, 33, 0}}, 600, false},
        {"unknown coding", {{"a", 0, 98, 0}}, 600, false},
        {"more rows than a count holds", std::vector<netField_t>(256, {"a", 0, 8, 0}), 600, false},
        {"most rows a count holds", std::vector<netField_t>(255, {"a", 0, 8, 0}), 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Installed again for each case, because an accepted table replaces it and the checks
        // after a refusal expect its size of 200.
        MSG_InitNetcodeTable(SmallTable(), 200);
        // The text is empty when the call does not drop, which is how acceptance is recognised.
        const std::string drop = Sys::detail::DropMessage([&] { MSG_InitNetcodeTable(c.rows, c.size); });
        if (c.accepted) {
            EXPECT_EQ(drop, "");
            EXPECT_EQ(PlayerStateSize(), c.size);
            EXPECT_EQ(PlayerStateFields().size(), c.rows.size());
            continue;
        }
        // A refusal must come before anything is replaced: the size, the row count and a row's
        // name all still belong to the small table.
        EXPECT_EQ(drop, "bad playerstate netcode table");
        EXPECT_EQ(PlayerStateSize(), 200);
        ASSERT_EQ(PlayerStateFields().size(), SmallTable().size());
        EXPECT_EQ(PlayerStateFields()[2].name, "stats");
    }
}

TEST(DeltaPlayerstate, WritesRowsUpToTheLastChange)
{
    MSG_InitNetcodeTable(SmallTable(), 200);
    playerState_t from{};
    from.slots[0] = 1000;
    playerState_t to = from;
    to.slots[1] = FloatBits(-0.0f);
    // Set after the copy, so the base has 2.0 where the new state has -0.0.
    from.slots[1] = FloatBits(2.0f);
    to.slots[2 + 3] = -2; // stats[3]
    to.slots[2 + 15] = 0x12345; // only the low 16 bits travel

    TestMessage m;
    MSG_WriteDeltaPlayerstate(&m.msg, &from, &to);
    // The last changed row is stats, row 2, so the count is 3 and the two rows after it cost
    // nothing. commandTime is one zero bit. origin[0] is a change bit, the short form and 0 +
    // 4096, with no flag for zero as an entity row would have. The mask then has bits 3 and 15
    // set, and those two slots follow in that order.
    ExpectStream(m,
        {{3, 8}, {0, 1}, {1, 1}, {0, 1}, {4096, 13}, {1, 1}, {(1 << 3) | (1 << 15), 16}, {-2, 16}, {0x2345, 16}});
    // The counts started at 0 with the table. Two slots of stats changed, yet the block counts as
    // one change.
    EXPECT_THAT(std::vector<int32_t>({PlayerStateFields()[0].useCount, PlayerStateFields()[1].useCount,
                    PlayerStateFields()[2].useCount, PlayerStateFields()[3].useCount}),
        ElementsAre(0, 1, 1, 0));

    MSG_BeginReading(&m.msg);
    playerState_t back;
    std::memset(&back, 0x77, sizeof(back));
    MSG_ReadDeltaPlayerstate(&m.msg, &from, &back);
    EXPECT_EQ(back.slots[0], 1000);
    EXPECT_EQ(back.slots[1], FloatBits(0.0f)); // -0.0 is a whole number and takes the short form
    // Block slots arrive sign-extended from 16 bits: 0xFFFE becomes -2 again, while 0x2345 has its
    // top bit clear and stays positive.
    EXPECT_EQ(back.slots[5], -2);
    EXPECT_EQ(back.slots[17], 0x2345);
    EXPECT_EQ(back.slots[199 / 4], 0); // copied from the base up to the size
    EXPECT_EQ(back.slots[200 / 4], 0x77777777); // past the size: untouched
}

TEST_F(DeltaPlayerstateDrops, BadCountDrops)
{
    MSG_InitNetcodeTable(SmallTable(), 200);
    playerState_t to;
    // The table has 5 rows, so 6 is the first bad count, and 255 is the largest that 8 bits can
    // carry.
    for (int32_t count : {6, 255}) {
        SCOPED_TRACE(count);
        TestMessage m;
        MSG_WriteBits(&m.msg, count, 8);
        MSG_BeginReading(&m.msg);
        EXPECT_EQ(Sys::detail::DropMessage([&] { MSG_ReadDeltaPlayerstate(&m.msg, nullptr, &to); }),
            "invalid playerState field count");
    }
    // With no byte received the count cannot be read, and that must end in the same drop.
    TestMessage empty;
    EXPECT_EQ(Sys::detail::DropMessage([&] { MSG_ReadDeltaPlayerstate(&empty.msg, nullptr, &to); }),
        "invalid playerState field count");
}

// --- round trip over random tables and states ---

int32_t RandomValue(std::mt19937& random, int32_t bits)
{
    // Whole numbers from -5000 to 4999 fall on both sides of the short form's range, and the
    // multiples of 1/64 are exact floats that mostly have a fraction, so both float codings get
    // used.
    if (bits == kFloatFieldBits) {
        switch (random() % 4) {
        case 0: return FloatBits(static_cast<float>(static_cast<int32_t>(random() % 10000) - 5000));
        case 1: return FloatBits(static_cast<float>(random() % 100000) / 64.0f);
        case 2: return 0;
        default: return static_cast<int32_t>(random()); // any pattern, NaNs included
        }
    }
    // A wide row would hardly ever draw a zero by itself, and zeros have a coding of their own in
    // entity rows.
    if (random() % 5 == 0)
        return 0;
    const int32_t width = bits < 0 ? -bits : bits;
    // A shift by 32 is undefined for a 32-bit value, so the full width gets its mask separately.
    const uint32_t raw = static_cast<uint32_t>(random()) & (width == 32 ? ~0u : (1u << width) - 1);
    if (bits > 0 || width == 32)
        return static_cast<int32_t>(raw);
    // Sign-extend: signed rows arrive sign-extended.
    const uint32_t sign = 1u << (width - 1);
    // With a width of 5 and raw 30 the sign bit is 16, and (30 ^ 16) - 16 gives 14 - 16 = -2. Raw
    // 3 gives 19 - 16 = 3.
    return static_cast<int32_t>((raw ^ sign) - sign);
}

// -0.0 takes the short form (or the zero flag) and arrives as +0.0.
int32_t Arriving(int32_t slot, int32_t bits)
{
    // In a 32-bit integer row the same pattern is an ordinary value and must arrive as it was
    // sent.
    return bits == kFloatFieldBits && slot == FloatBits(-0.0f) ? 0 : slot;
}

// Redraws about percent of the rows in place. A new value can equal the old one, so a chosen row
// is not sure to change. The state is reached through byte offsets alone, which lets entity and
// player states share the function.
void Mutate(std::mt19937& random, void* state, std::span<const netField_t> fields, unsigned percent)
{
    for (const netField_t& field : fields) {
        if (random() % 100 >= percent)
            continue;
        if (field.bits == kArrayFieldBits) {
            for (int k = 0; k < kArrayFieldSlots; k++) {
                // Redrawing about a third of the slots gives masks with gaps, and sometimes a
                // block in which nothing changed.
                if (random() % 3 == 0) {
                    // Block slots carry 16 bits, so a wider value would lose its high part and
                    // fail the comparison later.
                    const int32_t value = RandomValue(random, -16);
                    std::memcpy(static_cast<uint8_t*>(state) + field.offset + 4 * k, &value, 4);
                }
            }
            continue;
        }
        // RandomValue yields -0.0 only by a rare chance, so it is put in here on purpose.
        const bool negativeZero = field.bits == kFloatFieldBits && random() % 50 == 0;
        const int32_t value = negativeZero ? FloatBits(-0.0f) : RandomValue(random, field.bits);
        std::memcpy(static_cast<uint8_t*>(state) + field.offset, &value, 4);
    }
}

std::vector<netField_t> RandomTable(std::mt19937& random, int32_t size)
{
    // Covers floats, blocks, widths around a whole byte and the extremes of both signs: 1 and 32
    // unsigned, 1 and 31 signed.
    constexpr int32_t kCodings[] = {0, 1, 7, 8, 9, 13, 16, 24, 31, 32, -1, -5, -8, -16, -31, kArrayFieldBits};
    std::vector<netField_t> rows;
    // Each slot belongs to at most one row, as in a real player state.
    std::vector<bool> taken(static_cast<size_t>(size / 4));
    const int tries = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < tries; i++) {
        const int32_t bits = kCodings[random() % std::size(kCodings)];
        const int32_t slots = bits == kArrayFieldBits ? kArrayFieldSlots : 1;
        // The first slot is drawn so that the row ends within the state: a size of 116 has 29
        // slots, so a block may start at slots 0 to 13.
        const int32_t first = static_cast<int32_t>(random() % static_cast<uint32_t>(size / 4 - slots + 1));
        bool free = true;
        for (int32_t k = 0; k < slots; k++)
            free = free && !taken[static_cast<size_t>(first + k)];
        // A row that hits a taken slot is given up, not moved, so the table may have fewer rows
        // than tries. The first try finds every slot free, so at least one row results.
        if (!free)
            continue;
        for (int32_t k = 0; k < slots; k++)
            taken[static_cast<size_t>(first + k)] = true;
        rows.push_back({"f" + std::to_string(i), first * 4, bits, 0});
    }
    return rows;
}

TEST(DeltaRoundTrip, RandomPlayerTablesAndStates)
{
    // The fixed seed repeats the same tables and states in each run, so the table number in a
    // failure is enough to find it again.
    std::mt19937 random(4108);
    for (int table = 0; table < 40; table++) {
        // The sizes run from 116 to 600 in steps of 4, the whole range that MSG_InitNetcodeTable
        // is tested to accept.
        const int32_t size = 116 + 4 * static_cast<int32_t>(random() % 122);
        std::vector<netField_t> rows = RandomTable(random, size);
        MSG_InitNetcodeTable(rows, size);
        SCOPED_TRACE(testing::Message() << "table " << table << " size " << size << " rows " << rows.size());

        // A chain of deltas in one message, each against the previous state.
        std::vector<playerState_t> states(1);
        for (int i = 0; i < 30; i++) {
            playerState_t next = states.back();
            Mutate(random, &next, rows, 1 + random() % 60);
            states.push_back(next);
        }
        TestMessage m;
        // The state before this one is all zeros, so a null base must mean the same as passing it.
        MSG_WriteDeltaPlayerstate(&m.msg, nullptr, &states[1]);
        for (size_t i = 2; i < states.size(); i++)
            MSG_WriteDeltaPlayerstate(&m.msg, &states[i - 1], &states[i]);
        ASSERT_FALSE(m.msg.overflowed);

        MSG_BeginReading(&m.msg);
        playerState_t received{};
        for (size_t i = 1; i < states.size(); i++) {
            // The base needs a copy of its own, as received is about to be overwritten. It holds
            // what arrived and not what was sent, as at a real receiver.
            playerState_t base = received;
            MSG_ReadDeltaPlayerstate(&m.msg, i == 1 ? nullptr : &base, &received);
            for (const netField_t& row : rows) {
                const int32_t slots = row.bits == kArrayFieldBits ? kArrayFieldSlots : 1;
                for (int32_t k = 0; k < slots; k++) {
                    const int32_t index = row.offset / 4 + k;
                    // Changed or not, a sent -0.0 is expected as 0.0. The chain starts from zeros
                    // and a -0.0 is turned into 0.0 when it first arrives, so the receiver has
                    // none to keep in an unchanged row.
                    ASSERT_EQ(received.slots[index], Arriving(states[i].slots[index], row.bits))
                        << "state " << i << " row " << row.name << " slot " << k << " bits " << row.bits;
                }
            }
        }
        // Bytes left over would mean that writer and reader disagree about the length of a delta.
        EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
    }
}

TEST(DeltaRoundTrip, RandomEntities)
{
    std::mt19937 random(61);
    std::vector<netField_t> rows(std::begin(entityStateFields), std::end(entityStateFields));
    TestMessage m;
    std::vector<std::pair<entityState_t, entityState_t>> pairs;
    for (int i = 0; i < 300; i++) {
        entityState_t from = Entity(static_cast<int32_t>(random() % kMaxGentities));
        // Half the rows of the base are redrawn, so the changes after it go from zero to a value,
        // from a value to zero and between values.
        Mutate(random, &from, rows, 50);
        entityState_t to = from;
        Mutate(random, &to, rows, 1 + random() % 30);
        pairs.emplace_back(from, to);
        // Forced, so that a pair without a change also writes its number and the reading loop
        // stays in step with the pairs.
        MSG_WriteDeltaEntity(&m.msg, &from, &to, true);
    }
    ASSERT_FALSE(m.msg.overflowed);
    MSG_BeginReading(&m.msg);
    for (const auto& [from, to] : pairs) {
        const int32_t number = MSG_ReadBits(&m.msg, kGentityNumBits);
        entityState_t back;
        MSG_ReadDeltaEntity(&m.msg, &from, &back, number);
        ASSERT_EQ(back.number, to.number);
        for (const netField_t& row : rows) {
            // Taken as raw slots, whatever the row's type, so that NaNs compare by their pattern.
            int32_t got, want, base;
            std::memcpy(&got, reinterpret_cast<const uint8_t*>(&back) + row.offset, 4);
            std::memcpy(&want, reinterpret_cast<const uint8_t*>(&to) + row.offset, 4);
            std::memcpy(&base, reinterpret_cast<const uint8_t*>(&from) + row.offset, 4);
            // An unchanged slot is the receiver's own copy, even a -0.0.
            ASSERT_EQ(got, want == base ? want : Arriving(want, row.bits)) << row.name;
        }
    }
    EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
}

} // namespace

namespace {

// --- fieldinfo and the traces ---

class SavedEntityCounts {
public:
    // Starts the entity rows' use counts from zero, so that the order of the listing depends on
    // this test's own writes. The destructor puts the former counts back and drops those made in
    // between.
    SavedEntityCounts()
    {
        for (int row = 0; row < kEntityStateFieldCount; row++) {
            m_counts[row] = entityStateFields[row].useCount;
            entityStateFields[row].useCount = 0;
        }
    }
    ~SavedEntityCounts()
    {
        for (int row = 0; row < kEntityStateFieldCount; row++)
            entityStateFields[row].useCount = m_counts[row];
    }

private:
    int32_t m_counts[kEntityStateFieldCount];
};

TEST(FieldInfo, ListsBothTablesBusiestFirst)
{
    SavedEntityCounts saved;
    // A newly installed table brings its own zero counts, so the player rows need no such saving.
    MSG_InitNetcodeTable({{"commandTime", 0, 32, 0}, {"origin[0]", 4, 0, 0}, {"weapon", 8, 8, 0}}, 116);

    // Counts made by the writers: weaponAnim three times, eType once, origin[0] of the
    // player twice, weapon once.
    entityState_t from = Entity(1);
    for (int32_t value : {1, 2, 3}) {
        entityState_t to = from;
        to.weaponAnim = value;
        if (value == 2)
            to.eType = 4;
        TestMessage m;
        MSG_WriteDeltaEntity(&m.msg, &from, &to, false);
    }
    playerState_t base{};
    for (int32_t value : {1, 2}) {
        playerState_t to{};
        to.slots[1] = FloatBits(static_cast<float>(value));
        // In the first round this is 0 like the base and in the second 1, so weapon counts one
        // change against two for origin[0].
        to.slots[2] = value == 2;
        TestMessage m;
        MSG_WriteDeltaPlayerstate(&m.msg, &base, &to);
    }

    CaptureTarget capture;
    SV_FieldInfo_f();
    const std::vector<std::string>& lines = capture.lines;
    // The entity part has two heading lines, 61 rows and a closing line, the player part two, 3
    // and one: 70 lines.
    ASSERT_EQ(lines.size(), 2u + 61 + 1 + 2 + 3 + 1);
    EXPECT_EQ(lines[0], "Entitystate fields in order of priority");
    EXPECT_EQ(lines[1], "netField_t entityStateFields[] = {");
    EXPECT_EQ(lines[2], "{ NETF (weaponAnim), 10 },");
    EXPECT_EQ(lines[3], "{ NETF (eType), 8 },");
    // These are the 59 rows without a change. Nothing is asserted about their order among
    // themselves.
    std::vector<std::string> rest(lines.begin() + 4, lines.begin() + 63);
    EXPECT_THAT(rest, testing::Contains("{ NETF (pos.trBase[ 0 ]), 0 },"));
    EXPECT_THAT(rest, testing::Contains("{ NETF (groundEntityNum), 13 },"));
    EXPECT_EQ(lines[63], "};");
    // commandTime stands first in the table but last here, because it never changed.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 64, lines.end()),
        ElementsAre("Playerstate fields in order of priority", "netField_t playerStateFields[] = {",
            "{ PSF(origin[0]), 0 },", "{ PSF(weapon), 8 },", "{ PSF(commandTime), 32 },", "};"));
}

// What each kind of delta traces at a cl_shownet level.
struct TraceLines {
    std::vector<std::string> entityWrite, entityRead, removeWrite, removeRead, playerWrite, playerRead;
};

TraceLines TracesAt(int level)
{
    MSG_InitNetcodeTable({{"commandTime", 0, 32, 0}, {"origin[0]", 4, 0, 0}, {"stats", 8, kArrayFieldBits, 0}}, 116);
    ShowNet showNet(level);
    TraceLines traces;
    // Each call gets a capture of its own, so a line is credited to the call that logged it.
    auto collect = [](std::vector<std::string>& out, auto call) {
        CaptureTarget capture;
        call();
        out = capture.lines;
    };

    entityState_t from = Entity(7);
    entityState_t to = from;
    // An integer, a fraction and a whole float, since the trace prints each differently: 5,
    // 2.500000 and -3.
    to.eType = 5;
    to.origin[0] = 2.5f;
    to.origin[1] = -3.0f;
    TestMessage entity;
    collect(traces.entityWrite, [&] { MSG_WriteDeltaEntity(&entity.msg, &from, &to, false); });
    // Reads the message just written, so the write has to come first.
    collect(traces.entityRead, [&] { (void)ReadEntity(entity, from); });

    TestMessage removal;
    collect(traces.removeWrite, [&] { MSG_WriteDeltaEntity(&removal.msg, &from, nullptr, false); });
    collect(traces.removeRead, [&] { (void)ReadEntity(removal, from); });

    playerState_t base{};
    playerState_t next{};
    next.slots[0] = 77;
    next.slots[1] = FloatBits(0.25f);
    // Slot 3 is the second slot of stats, which starts at byte 8. This gives the level 4 trace a
    // block to name.
    next.slots[3] = 1;
    TestMessage player;
    collect(traces.playerWrite, [&] { MSG_WriteDeltaPlayerstate(&player.msg, &base, &next); });
    MSG_BeginReading(&player.msg);
    playerState_t back;
    collect(traces.playerRead, [&] { MSG_ReadDeltaPlayerstate(&player.msg, &base, &back); });
    return traces;
}

TEST(DeltaTraces, OnlyForTheDocumentedLevels)
{
    // The levels 0, 1 and -3 select nothing, while 3 and 5 fall under 2 or more.
    for (int level : {0, 1, 3, -3, 5}) {
        SCOPED_TRACE(level);
        const TraceLines t = TracesAt(level);
        const bool entities = level >= 2;
        // A changed entity leaves no line on the writing side at these levels; a removal does.
        EXPECT_EQ(t.entityWrite.size(), 0u);
        EXPECT_EQ(t.entityRead.size(), entities ? 1u : 0u);
        EXPECT_EQ(t.removeWrite.size(), entities ? 1u : 0u);
        EXPECT_EQ(t.removeRead.size(), entities ? 1u : 0u);
        EXPECT_EQ(t.playerWrite.size(), entities ? 1u : 0u);
        EXPECT_EQ(t.playerRead.size(), entities ? 1u : 0u);
    }

    const TraceLines entitiesOnly = TracesAt(-1);
    EXPECT_EQ(entitiesOnly.entityRead.size(), 1u);
    EXPECT_EQ(entitiesOnly.removeRead.size(), 1u);
    EXPECT_EQ(entitiesOnly.playerWrite.size() + entitiesOnly.playerRead.size(), 0u);

    // A level of -2 turns the choice round: both player lines and no entity line.
    const TraceLines playersOnly = TracesAt(-2);
    EXPECT_EQ(playersOnly.entityRead.size() + playersOnly.removeWrite.size() + playersOnly.removeRead.size(), 0u);
    EXPECT_EQ(playersOnly.playerWrite.size(), 1u);
    EXPECT_EQ(playersOnly.playerRead.size(), 1u);
}

TEST(DeltaTraces, Texts)
{
    const TraceLines t = TracesAt(2);
    ASSERT_EQ(t.entityRead.size(), 1u);
    // The read position after the number, the two flags and the count (23 bits).
    EXPECT_THAT(t.entityRead[0], StartsWith("  3: #7   eType:5 origin[ 0 ]:2.500000 origin[ 1 ]:-3  ("));
    EXPECT_THAT(t.entityRead[0], testing::EndsWith(" bits)"));
    // The writer's line is marked W| and gives the position before the delta, 0. The reader has
    // taken the number and the removed bit by then, 14 bits, and so shows 2 bytes.
    EXPECT_THAT(t.removeWrite, ElementsAre("W|  0: #7   remove"));
    EXPECT_THAT(t.removeRead, ElementsAre("  2: #7   remove"));
    ASSERT_EQ(t.playerWrite.size(), 1u);
    EXPECT_THAT(t.playerWrite[0], StartsWith("W|  0: playerstate  ("));
    ASSERT_EQ(t.playerRead.size(), 1u);
    // stats changed as well but is not named at this level. The position is 0 because it is taken
    // before the row count is read.
    EXPECT_THAT(t.playerRead[0], StartsWith("  0: playerstate commandTime:77 origin[0]:0.250000  ("));

    // The names of 16-slot blocks only at level 4.
    const TraceLines four = TracesAt(4);
    ASSERT_EQ(four.playerRead.size(), 1u);
    // The block appears by its name alone, without the values of its slots.
    EXPECT_THAT(four.playerRead[0], HasSubstr("origin[0]:0.250000 stats  ("));
}

} // namespace
