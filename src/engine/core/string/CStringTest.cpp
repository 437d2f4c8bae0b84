/*
 * Pins the edge behaviour of the C string functions: where text is cut, what is reported and how
 * strings sort. Tables run one loop over many inputs, with SCOPED_TRACE naming the failing case.
 * Drops and log lines are captured as strings and compared by their wording, so a changed message
 * breaks these tests. The limit tests of va build on a ring of exactly 32000 bytes.
 */
#include "engine/core/string/CString.h"

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"

namespace {

using Sys::detail::DropMessage;

TEST(ZkStrncpyz, CopiesAtMostDestsizeMinusOne)
{
    struct Case {
        const char* src;
        int destsize;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 1, ""},
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"", 4, ""},
        {"abcdefgh", 8, "abcdefg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " / " + std::to_string(c.destsize));
        char dest[16];
        // The filler makes untouched bytes visible: with abc and capacity 4 the copy ends at index
        // 3, and index 4 must still hold it.
        std::memset(dest, '#', sizeof(dest));
        Zk_strncpyz(dest, c.src, c.destsize);
        EXPECT_STREQ(dest, c.expected);
        // Nothing is written past the capacity, and the tail is not zero-filled.
        EXPECT_EQ(dest[c.destsize], '#');
        if (std::strlen(c.expected) + 1 < static_cast<size_t>(c.destsize)) {
            EXPECT_EQ(dest[std::strlen(c.expected) + 1], '#');
        }
    }
}

TEST(ZkStrncpyz, DropsOnBadArguments)
{
    char dest[4];
    EXPECT_EQ(DropMessage([] { Zk_strncpyz(nullptr, "a", 4); }), "Zk_strncpyz: NULL dest");
    EXPECT_EQ(DropMessage([&] { Zk_strncpyz(dest, nullptr, 4); }), "Zk_strncpyz: NULL src");
    EXPECT_EQ(DropMessage([&] { Zk_strncpyz(dest, "a", 0); }), "Zk_strncpyz: destsize < 1");
    EXPECT_EQ(DropMessage([&] { Zk_strncpyz(dest, "a", -5); }), "Zk_strncpyz: destsize < 1");
}

TEST(ZkStrcat, CutsWhatDoesNotFit)
{
    char dest[8] = "abc";
    Zk_strcat(dest, sizeof(dest), "de");
    EXPECT_STREQ(dest, "abcde");
    // Five characters are in place, which leaves room for two more and the NUL; hij is lost.
    Zk_strcat(dest, sizeof(dest), "fghij");
    EXPECT_STREQ(dest, "abcdefg");
}

// EXPECT_EXIT runs the block in a child process, since the error ends it. Passing 7 for an
// eight-byte array makes the length equal to the size; with 8 the call would append nothing and
// return.
TEST(ZkStrcatDeathTest, FullBufferIsFatal)
{
    EXPECT_EXIT(
        {
            char dest[8] = "abcdefg";
            Zk_strcat(dest, 7, "x");
        },
        testing::ExitedWithCode(1), "Zk_strcat: already overflowed");
}

// Five characters and the NUL fill the six bytes, the largest text that logs nothing.
TEST(ComSprintf, FitsExactlyWithoutNotice)
{
    char dest[6];
    std::string log = CapturedLog([&] { EXPECT_EQ(Com_sprintf(dest, sizeof(dest), "%s", "abcde"), 5); });
    EXPECT_STREQ(dest, "abcde");
    EXPECT_EQ(log, "");
}

TEST(ComSprintf, CutTextIsReportedAndLengthReturned)
{
    char dest[6];
    // The full text abcde7 has 6 characters and needs 7 bytes, so its last character is cut but
    // still counted in the result.
    int length = 0;
    std::string log = CapturedLog([&] { length = Com_sprintf(dest, sizeof(dest), "%s%d", "abcde", 7); });
    EXPECT_EQ(length, 6);
    EXPECT_STREQ(dest, "abcde");
    EXPECT_NE(log.find("Com_sprintf: Output length 6 too short, 7 bytes required."), std::string::npos) << log;
}

TEST(ComSprintf, SizeBelowOneWritesNothing)
{
    char dest[4] = "xyz";
    // Capacity 0 lets vsnprintf measure without writing, so even the first byte of xyz survives.
    std::string log = CapturedLog([&] { EXPECT_EQ(Com_sprintf(dest, 0, "%s", "abc"), 3); });
    EXPECT_STREQ(dest, "xyz");
    EXPECT_NE(log.find("Com_sprintf: Output length 0 too short, 4 bytes required."), std::string::npos) << log;
}

TEST(Va, KeepsEarlierResultsUntilTheRingWraps)
{
    const char* first = va("%d-%s", 1, "one");
    const char* second = va("%d-%s", 2, "two");
    EXPECT_STREQ(first, "1-one");
    EXPECT_STREQ(second, "2-two");
    EXPECT_NE(first, second);
}

TEST(Va, LongestResultIsPlacedAtTheStartOfTheRing)
{
    (void)va("x");
    // With its NUL this fills the 32000 bytes exactly. The earlier call moved the position off
    // zero, so the placement at the start comes from a wrap.
    std::string longest(31999, 'a');
    const char* result = va("%s", longest.c_str());
    EXPECT_EQ(std::string(result), longest);
    // Nothing fits behind the longest result, so the next one wraps to the same start...
    const char* after = va("b");
    EXPECT_EQ(after, result);
    // ...and the one after that follows it.
    EXPECT_EQ(va("c"), result + 2);
    EXPECT_STREQ(after, "b");
}

TEST(Va, OverrunDrops)
{
    // The shortest text refused. The longer one below is cut to 32000 characters in the scratch
    // buffer and meets the same check.
    std::string tooLong(32000, 'a');
    EXPECT_EQ(DropMessage([&] { (void)va("%s", tooLong.c_str()); }), "Attempted to overrun string in call to va()");
    std::string farTooLong(40000, 'a');
    EXPECT_EQ(DropMessage([&] { (void)va("%s", farTooLong.c_str()); }), "Attempted to overrun string in call to va()");
    // A drop leaves before the ring or its position changes, so later calls work.
    EXPECT_STREQ(va("%s", "still works"), "still works");
}

TEST(VaThreads, EachThreadKeepsItsOwnResults)
{
    constexpr int kThreads = 2;
    // Enough rounds to send each thread's ring around more than ten times, at about 20 bytes a
    // text.
    constexpr int kRounds = 20000;
    std::latch start(kThreads);
    // Each thread writes only its own element, and the main thread reads after the joins, so no
    // lock is needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The latch lets both threads begin together, so their formatting can overlap.
            start.arrive_and_wait();
            const char* previous = va("thread %d round %d", t, -1);
            for (int round = 0; round < kRounds; ++round) {
                const char* current = va("thread %d round %d", t, round);
                // Built without va, so the expected text cannot disturb the ring under test.
                std::string expectedPrevious = "thread " + std::to_string(t) + " round " + std::to_string(round - 1);
                std::string expectedCurrent = "thread " + std::to_string(t) + " round " + std::to_string(round);
                if (expectedPrevious != previous || expectedCurrent != current)
                    ++failures[t];
                previous = current;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(ZkCompare, Table)
{
    struct Case {
        const char* a;
        const char* b;
        int n;
        // Expected results by function; n does not reach Zk_stricmp, so abc and abd with n 2 give
        // 0, -1, 0.
        int strncmp, stricmp, stricmpn;
    };
    const Case cases[] = {
        {"abc", "abc", 10, 0, 0, 0},
        {"abc", "ABC", 10, 1, 0, 0},
        {"abc", "abd", 10, -1, -1, -1},
        {"abc", "abd", 2, 0, -1, 0},
        {"ab", "abc", 10, -1, -1, -1},
        {"abc", "ab", 10, 1, 1, 1},
        // Folding is to upper case, so letters sort before '_' (0x5F) only after folding.
        {"a", "_", 10, 1, -1, -1},
        {"Z", "_", 10, -1, -1, -1},
        // Signed bytes: 0x80 and above sort before ASCII.
        {"\x80", "a", 10, -1, -1, -1},
        {"a", "\xe9", 10, 1, 1, 1},
        {"", "", 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " n=" + std::to_string(c.n));
        EXPECT_EQ(Zk_strncmp(c.a, c.b, c.n), c.strncmp);
        EXPECT_EQ(Zk_stricmp(c.a, c.b), c.stricmp);
        EXPECT_EQ(Zk_stricmpn(c.a, c.b, c.n), c.stricmpn);
    }
}

TEST(ZkCompare, NullStringsSortFirst)
{
    EXPECT_EQ(Zk_stricmp(nullptr, nullptr), 0);
    EXPECT_EQ(Zk_stricmp(nullptr, "a"), -1);
    EXPECT_EQ(Zk_stricmp("a", nullptr), 1);
    EXPECT_EQ(Zk_stricmpn(nullptr, nullptr, 3), 0);
    EXPECT_EQ(Zk_stricmpn(nullptr, "a", 3), -1);
    EXPECT_EQ(Zk_stricmpn("a", nullptr, 3), 1);
}

TEST(ZkStristr, Table)
{
    const char text[] = "The Quick Brown Fox";
    struct Case {
        const char* needle;
        int offset; // -1: not found
    };
    // The x is the last character, where nothing remains to compare; fox! runs into the end of the
    // text and must fail there.
    const Case cases[] = {
        {"", 0},
        {"quick", 4},
        {"QUICK BROWN", 4},
        {"x", 18},
        {"fox!", -1},
        {"q", 4},
        {"cat", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.needle);
        const char* found = Zk_stristr(text, c.needle);
        if (c.offset < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, text + c.offset);
    }
}

TEST(ZkStrlwr, LowersAsciiInPlace)
{
    char text[] = "MiXeD \xC9";
    EXPECT_EQ(Zk_strlwr(text), text);
    EXPECT_STREQ(text, "mixed \xC9");
}

TEST(ComStripExtensionQPath, Table)
{
    struct Case {
        const char* src;
        const char* expected;
    };
    const Case cases[] = {
        {"maps/arena.bsp", "maps/arena"},
        {"a.b.c", "a.b"},
        {"dir.d/file", "dir.d/file"},
        {".hidden", ".hidden"},
        {"dir/.cfg", "dir/"}, // only a leading dot of the whole name is kept
        {"noext", "noext"},
        {"", ""},
        {"trailing.", "trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        char dest[MAX_QPATH];
        COM_StripExtensionQPath(c.src, dest);
        EXPECT_STREQ(dest, c.expected);
    }
    // The copy keeps 63 characters, so the extension is gone before the search for a dot begins.
    std::string longName(100, 'a');
    longName += ".ext";
    char dest[MAX_QPATH];
    COM_StripExtensionQPath(longName.c_str(), dest);
    EXPECT_EQ(std::string(dest), std::string(63, 'a'));
}

} // namespace
