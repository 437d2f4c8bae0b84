#include "engine/core/memory/Hunk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Zone.h"

#include "engine/core/testing/DropClockFixture.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"

// Five quick drops in a row are fatal; the fixture's fake clock keeps the drop tests here
// from adding up to such a storm.
using DropTestBase = Sys::detail::DropClockFixture;

// Under AddressSanitizer and ThreadSanitizer an impossible allocation aborts by default; the
// engine's own failure handling is what these tests check, so the sanitizer's allocator must
// return null as libc does.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

constexpr int kTestMegs = 4;
constexpr std::int64_t kTestTotal = std::int64_t{kTestMegs} << 20;

using Sys::detail::DropMessage;

std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

bool SameCounts(const HunkSide& a, const HunkSide& b)
{
    return a.permanent == b.permanent && a.temp == b.temp && a.tempHighwater == b.tempHighwater;
}

class HunkTest : public DropTestBase {
protected:
    void SetUp() override
    {
        DropTestBase::SetUp();
        Hunk_Init(kTestMegs);
        m_base = Hunk_Alloc(0, 1);
    }
    void TearDown() override
    {
        Hunk_Shutdown();
        DropTestBase::TearDown();
    }

    // A size of 0 after a clear returns the low end of the block and uses nothing.
    void* m_base = nullptr;
    std::uintptr_t End() const { return Address(m_base) + kTestTotal; }
};

TEST_F(HunkTest, StartUpSizesTheBlockFromTheCvarAndClears)
{
    const HunkUsage usage = Hunk_Usage();
    EXPECT_EQ(usage.total, kTestTotal);
    EXPECT_EQ(usage.low.permanent, 0);
    EXPECT_EQ(usage.high.tempHighwater, 0);
    EXPECT_EQ(Cvar::GetValue("com_hunkused"), "0");
}

TEST_F(HunkTest, PermanentSizesRoundUpToThirtyTwo)
{
    struct Case {
        int size;
        std::int64_t used;
    };
    constexpr Case kCases[] = {{0, 0}, {1, 32}, {31, 32}, {32, 32}, {33, 64}, {1000, 1024}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        Hunk_Clear();
        void* block = Hunk_Alloc(c.size, 1);
        EXPECT_EQ(block, m_base); // a size of 0 also returns the current end of the permanent side
        EXPECT_EQ(Hunk_Usage().low.permanent, c.used);
        EXPECT_EQ(Hunk_Usage().low.temp, c.used);
    }
}

TEST_F(HunkTest, PermanentAllocationsBalanceTheTwoEnds)
{
    // With no temporary use, the swap rule hands permanent allocations to the end that holds less.
    struct Step {
        std::int64_t low;
        std::int64_t high;
    };
    constexpr Step kSteps[] = {{64, 0}, {64, 64}, {64, 128}, {128, 128}, {192, 128}};
    for (const Step& step : kSteps) {
        SCOPED_TRACE(testing::Message() << step.low << "/" << step.high);
        void* block = Hunk_Alloc(64, 1);
        const HunkUsage usage = Hunk_Usage();
        EXPECT_EQ(usage.low.permanent, step.low);
        EXPECT_EQ(usage.high.permanent, step.high);
        const bool wentHigh = Address(block) > Address(m_base) + kTestTotal / 2;
        EXPECT_EQ(Address(block), wentHigh ? End() - step.high : Address(m_base) + step.low - 64);
        EXPECT_EQ(Address(block) % 32, 0u);
    }
}

TEST_F(HunkTest, PermanentMemoryIsZeroedEvenWhenReused)
{
    auto* first = static_cast<unsigned char*>(Hunk_Alloc(256, 1));
    std::memset(first, 0xAB, 256);
    Hunk_Clear();
    auto* again = static_cast<unsigned char*>(Hunk_Alloc(256, 1));
    ASSERT_EQ(again, first);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(again[i], 0) << i;
}

TEST_F(HunkTest, TempSizesAreEightGranularPlusHeader)
{
    struct Case {
        int size;
        std::int64_t used;
    };
    constexpr Case kCases[] = {{0, 8}, {1, 16}, {8, 16}, {9, 24}, {100, 112}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        Hunk_Clear();
        void* block = Hunk_AllocateTempMemory(c.size);
        // The high end grows down: the header sits `used` bytes below the end of the hunk.
        EXPECT_EQ(Address(block), End() - c.used + 8);
        EXPECT_EQ(Hunk_Usage().high.temp, c.used);
        EXPECT_EQ(Hunk_Usage().high.tempHighwater, c.used);
        Hunk_FreeTempMemory(block);
        EXPECT_EQ(Hunk_Usage().high.temp, 0);
        EXPECT_EQ(Hunk_Usage().high.tempHighwater, c.used);
    }
}

TEST_F(HunkTest, TempBlocksFreedLastInFirstOutReleaseAllSpace)
{
    void* a = Hunk_AllocateTempMemory(100);
    void* b = Hunk_AllocateTempMemory(200);
    void* c = Hunk_AllocateTempMemory(300);
    EXPECT_EQ(Hunk_Usage().high.temp, 112 + 208 + 312);
    Hunk_FreeTempMemory(c);
    EXPECT_EQ(Hunk_Usage().high.temp, 112 + 208);
    Hunk_FreeTempMemory(b);
    Hunk_FreeTempMemory(a);
    EXPECT_EQ(Hunk_Usage().high.temp, 0);
    EXPECT_EQ(Hunk_Usage().high.tempHighwater, 112 + 208 + 312);
}

TEST_F(HunkTest, FreeingOutOfOrderKeepsTheSpaceUntilClear)
{
    void* first = Hunk_AllocateTempMemory(100);
    void* second = Hunk_AllocateTempMemory(50);
    std::string log = CapturedLog([&] { Hunk_FreeTempMemory(first); });
    EXPECT_THAT(log, testing::HasSubstr("Hunk_FreeTempMemory: not the final block"));
    EXPECT_EQ(Hunk_Usage().high.temp, 112 + 64);

    Hunk_FreeTempMemory(second);
    EXPECT_EQ(Hunk_Usage().high.temp, 112);

    // The temp end still holds bytes, so no side swap may happen even though its highwater is larger.
    void* permanent = Hunk_Alloc(32, 1);
    EXPECT_EQ(Hunk_Usage().low.permanent, 32);
    EXPECT_LT(Address(permanent), Address(first));

    Hunk_Clear();
    EXPECT_EQ(Hunk_Usage().high.temp, 0);
}

TEST_F(HunkTest, SidesSwapWhenTheTempEndUsedMore)
{
    void* scratch = Hunk_AllocateTempMemory(4096);
    Hunk_FreeTempMemory(scratch);

    // The high end had the larger temporary use: it now serves permanent allocations.
    void* permanent = Hunk_Alloc(64, 1);
    EXPECT_EQ(Address(permanent), End() - 64);
    EXPECT_EQ(Hunk_Usage().high.permanent, 64);
    EXPECT_EQ(Hunk_Usage().low.permanent, 0);

    // And temporary blocks come from the low end.
    void* temp = Hunk_AllocateTempMemory(16);
    EXPECT_EQ(temp, static_cast<char*>(m_base) + 8);
    EXPECT_EQ(Hunk_Usage().low.temp, 24);
    Hunk_FreeTempMemory(temp);
    EXPECT_EQ(Hunk_Usage().low.temp, 0);

    Hunk_Clear();
    EXPECT_EQ(Hunk_Alloc(32, 1), m_base); // the low end serves permanent memory again
}

struct RefusedCase {
    std::function<void()> action;
    std::string message;
};

// Each case drops with its message and leaves every byte count as it was. At most four cases a
// table: more drops in quick succession would be taken for a drop storm.
void ExpectRefused(const std::vector<RefusedCase>& cases)
{
    void* held = Hunk_AllocateTempMemory(1000);
    (void)Hunk_Alloc(1000, 1);
    const HunkUsage before = Hunk_Usage();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(DropMessage(c.action), c.message);
        const HunkUsage after = Hunk_Usage();
        EXPECT_TRUE(SameCounts(after.low, before.low));
        EXPECT_TRUE(SameCounts(after.high, before.high));
    }
    Hunk_FreeTempMemory(held);
}

TEST_F(HunkTest, PermanentAllocationsThatDoNotFitDropAndChangeNothing)
{
    const int total = static_cast<int>(kTestTotal);
    ExpectRefused({
        {[&] { (void)Hunk_Alloc(total - 1024, 1); }, Str::Format("Hunk_Alloc failed on %i", total - 1024)},
        // Sizes whose rounding would wrap a 32-bit int, and negative sizes, are refused.
        {[] { (void)Hunk_Alloc(std::numeric_limits<int>::max(), 1); }, "Hunk_Alloc failed on 2147483648"},
        {[] { (void)Hunk_Alloc(-100, 1); }, "Hunk_Alloc failed on -96"},
        {[] { (void)Hunk_Alloc(-1, 1); }, "Hunk_Alloc failed on 0"},
    });
}

TEST_F(HunkTest, TempBlocksThatDoNotFitDropAndChangeNothing)
{
    const int total = static_cast<int>(kTestTotal);
    ExpectRefused({
        {[&] { (void)Hunk_AllocateTempMemory(total - 1024); },
            Str::Format("Hunk_AllocateTempMemory: failed on %i", total - 1016)},
        {[] { (void)Hunk_AllocateTempMemory(std::numeric_limits<int>::max()); },
            "Hunk_AllocateTempMemory: failed on 2147483656"},
        {[] { (void)Hunk_AllocateTempMemory(-64); }, "Hunk_AllocateTempMemory: failed on -56"},
    });
}

TEST_F(HunkTest, FillsExactlyToTheTotal)
{
    void* temp = Hunk_AllocateTempMemory(1024 - 8);
    (void)Hunk_Alloc(static_cast<int>(kTestTotal) - 1024, 1);
    EXPECT_EQ(DropMessage([] { (void)Hunk_Alloc(1, 1); }), "Hunk_Alloc failed on 32");
    EXPECT_EQ(DropMessage([] { (void)Hunk_AllocateTempMemory(0); }), "Hunk_AllocateTempMemory: failed on 8");
    Hunk_FreeTempMemory(temp);
    EXPECT_NE(Hunk_AllocateTempMemory(1024 - 8), nullptr);
}

TEST_F(HunkTest, PublishesHunkUsedInStepsAboveTwoThousandFiveHundred)
{
    for (int i = 0; i < 78; ++i) // 78 × 32 = 2496
        (void)Hunk_Alloc(32, 1);
    EXPECT_EQ(Cvar::GetValue("com_hunkused"), "0");
    (void)Hunk_Alloc(32, 1); // 2528 > 2500
    EXPECT_EQ(Cvar::GetValue("com_hunkused"), "2528");
    (void)Hunk_Alloc(2496, 1); // 5024: 2496 past the published value
    EXPECT_EQ(Cvar::GetValue("com_hunkused"), "2528");
    (void)Hunk_Alloc(32, 1);
    EXPECT_EQ(Cvar::GetValue("com_hunkused"), "5056");
    Hunk_Clear();
    EXPECT_EQ(Cvar::GetValue("com_hunkused"), "0");
}

TEST_F(HunkTest, MemInfoAfterClearHasNoTempLines)
{
    const std::vector<std::string> expected = {
        "  4194304 bytes (  4.00 MB) total hunk",
        "",
        "        0 bytes (  0.00 MB) low permanent",
        "        0 bytes (  0.00 MB) low tempHighwater",
        "",
        "        0 bytes (  0.00 MB) high permanent",
        "        0 bytes (  0.00 MB) high tempHighwater",
        "",
        "        0 bytes (  0.00 MB) total hunk in use",
        "        0 bytes (  0.00 MB) unused highwater",
    };
    EXPECT_EQ(Hunk_MemInfoLines(), expected);

    const std::string logged = CapturedLog([] { Hunk_MemInfo(); });
    for (const std::string& line : expected)
        EXPECT_THAT(logged, testing::HasSubstr(line));
}

TEST_F(HunkTest, MemInfoReportsLiveTempAndHighwater)
{
    (void)Hunk_Alloc(3 << 20, 1);
    // The low end holds permanent bytes and the high end none, so this first temporary block
    // swaps the ends: it lands on the low end, behind the permanent 3 MB.
    void* big = Hunk_AllocateTempMemory(262136); // 256 KiB with the header
    Hunk_FreeTempMemory(big);
    // Now the low end's temporary use is the larger: it serves permanent memory again.
    (void)Hunk_AllocateTempMemory(1016);
    const std::vector<std::string> expected = {
        "  4194304 bytes (  4.00 MB) total hunk",
        "",
        "  3145728 bytes (  3.00 MB) low permanent",
        "  3407872 bytes (  3.25 MB) low tempHighwater",
        "",
        "        0 bytes (  0.00 MB) high permanent",
        "     1024 bytes (  0.00 MB) high temp",
        "     1024 bytes (  0.00 MB) high tempHighwater",
        "",
        "  3145728 bytes (  3.00 MB) total hunk in use",
        "   263168 bytes (  0.25 MB) unused highwater",
    };
    EXPECT_EQ(Hunk_MemInfoLines(), expected);
}

using HunkDeathTest = HunkTest;

TEST_F(HunkDeathTest, FreeingTwiceIsFatal)
{
    void* block = Hunk_AllocateTempMemory(16);
    Hunk_FreeTempMemory(block);
    EXPECT_EXIT(Hunk_FreeTempMemory(block), testing::ExitedWithCode(1), "Hunk_FreeTempMemory: bad magic");
}

TEST_F(HunkDeathTest, FreeingPermanentMemoryIsFatal)
{
    void* block = Hunk_Alloc(64, 1);
    EXPECT_EXIT(Hunk_FreeTempMemory(static_cast<char*>(block) + 32), testing::ExitedWithCode(1),
        "Hunk_FreeTempMemory: bad magic");
}

TEST(HunkStartUpDeathTest, AllocBeforeStartUpIsFatal)
{
    EXPECT_EXIT((void)Hunk_Alloc(16, 1), testing::ExitedWithCode(1), "Hunk_Alloc: Hunk memory system not initialized");
}

TEST(HunkStartUpDeathTest, BlockThatCannotBeReservedIsFatal)
{
    EXPECT_EXIT(Hunk_Init(1000000000), testing::ExitedWithCode(1), "Hunk data failed to allocate 1000000000MB");
    EXPECT_EXIT(Hunk_Init(-5), testing::ExitedWithCode(1), "Hunk data failed to allocate -5MB");
}

TEST(HunkDefaultSize, UnsetSizeMeansTheDefaultOf512Megabytes)
{
    Cvar::SetValue("com_hunkMegs", "");
    Hunk_Init();
    EXPECT_EQ(Hunk_Usage().total, 536870912);
    Hunk_Shutdown();
}

using HunkStartUp = DropTestBase;

TEST_F(HunkStartUp, LargestSizeStillFitsItsByteCount)
{
    Cvar::SetValue("com_hunkMegs", "2047");
    Hunk_Init();
    EXPECT_EQ(Hunk_Usage().total, 2146435072);
    // Every byte up to the 2 GiB boundary is reachable without the counts wrapping. The big block
    // is a temporary one so that the test does not zero 2 GB.
    void* temp = Hunk_AllocateTempMemory(2146435072 - (1 << 20) - 8);
    EXPECT_NE(Hunk_Alloc((1 << 20) - 32, 1), nullptr);
    EXPECT_NE(Hunk_Alloc(32, 1), nullptr);
    EXPECT_EQ(DropMessage([] { (void)Hunk_Alloc(1, 1); }), "Hunk_Alloc failed on 32");
    EXPECT_EQ(Hunk_Usage().high.temp + Hunk_Usage().low.permanent, 2146435072);
    Hunk_FreeTempMemory(temp);
    Hunk_Shutdown();
}

TEST(ZoneDeathTest, OutOfMemoryIsFatal)
{
    EXPECT_EXIT((void)Z_Malloc(std::numeric_limits<std::size_t>::max() / 2), testing::ExitedWithCode(1),
        "Z_Malloc: Out of memory");
    EXPECT_EXIT((void)Z_AllocUninit(std::numeric_limits<std::size_t>::max() / 2), testing::ExitedWithCode(1),
        "Z_AllocUninit: Out of memory");
}

TEST(Zone, MallocIsZeroedAndAlignedAllocIsAligned)
{
    auto* zeroed = static_cast<unsigned char*>(Z_Malloc(4096));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(zeroed[i], 0) << i;
    std::free(zeroed);

    void* aligned = Z_AllocAligned64(1000);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(Address(aligned) % 64, 0u);
    std::free(aligned);
    EXPECT_EQ(Z_AllocAligned64(std::numeric_limits<std::size_t>::max() / 2), nullptr);
}

} // namespace
