/*
 * Checks module crash dumps from NaclCrashDump down to the files on disk, and
 * CrashDumpFile::Create by itself. The fixture points the process-wide crash paths at a scratch
 * directory, and tests compare the file names, contents and captured log lines found there. The
 * dump clock is shared state too, so a test that replaces it relies on TearDown to put it back.
 */
#include "engine/core/crash/Crash.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/core/crash/CrashDumpFile.h"
#include "engine/core/testing/CrashTesting.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

// Sorted because directory iteration has no specified order, and the tests compare whole lists.
std::vector<std::string> FileNames(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int64_t FixedNow()
{
    return 1700000000123;
}

// Module dumps go into a crash-dump directory under a scratch home path.
class NaclCrashDumps : public testing::Test {
protected:
    void SetUp() override
    {
        // With an empty scratch path, the paths below would start at the file system's root.
        ASSERT_FALSE(m_home.Path().empty());
        m_dumps = m_home.Path() + "/crashdump/";
        // Passed without the final slash that m_dumps has, so the tests also depend on
        // SetCrashPaths adding it.
        Sys::SetCrashPaths(m_home.Path() + "/crashdump", "crash_server");
        fs::create_directory(m_dumps);
    }
    // Null selects the system clock again; otherwise a fixed time would carry over into later
    // tests.
    void TearDown() override { Sys::detail::SetCrashDumpClock(nullptr); }

    ScratchDir m_home;
    std::string m_dumps;
};

TEST_F(NaclCrashDumps, CrashDumpPathEndsWithASlash)
{
    EXPECT_EQ(Sys::GetCrashDumpPath(), m_dumps);
    // A path that already ends with a slash must not get a second one.
    Sys::SetCrashPaths(m_dumps, "crash_server");
    EXPECT_EQ(Sys::GetCrashDumpPath(), m_dumps);
}

TEST_F(NaclCrashDumps, WritesTheDumpUnderTheModuleNameAndWallClockMilliseconds)
{
    struct Case {
        const char* module;
        size_t size;
    };
    // The sizes include both ends of the accepted range: exactly the limit passes, since only
    // larger dumps are refused, and an empty dump still produces a file.
    const Case cases[] = {{"CGame", 1}, {"SGame", 4096}, {"CGame", Sys::kMaxNaclCrashDumpSize}, {"SGame", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.size));
        // Each case starts with an empty directory, because the check below expects exactly one
        // file.
        fs::remove_all(m_dumps);
        fs::create_directory(m_dumps);
        std::vector<uint8_t> dump(c.size);
        // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, all 256 values appear before
        // the pattern repeats, so lost or shifted bytes show up in the comparison.
        for (size_t i = 0; i < dump.size(); ++i)
            dump[i] = static_cast<uint8_t>(i * 7 + 3);

        CaptureTarget capture;
        // The real clock is read before and after the call, so the time in the file name must lie
        // between the two readings.
        int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
        Sys::NaclCrashDump(c.module, dump);
        int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();

        std::vector<std::string> names = FileNames(m_dumps);
        ASSERT_EQ(names.size(), 1u);
        std::smatch match;
        // The whole name must match, so a "-1" suffix after the milliseconds would fail here.
        ASSERT_TRUE(std::regex_match(names[0], match, std::regex(std::string("crash-nacl-") + c.module + "-([0-9]+)\\.dmp")))
            << names[0];
        int64_t time = std::stoll(match[1]);
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
        std::string contents = ReadFile(m_dumps + names[0]);
        EXPECT_EQ(contents, std::string(dump.begin(), dump.end()));
        EXPECT_EQ(capture.lines, std::vector<std::string>{"Wrote crash dump to " + m_dumps + names[0]});
    }
}

TEST_F(NaclCrashDumps, RefusesADumpOverTheLimit)
{
    CaptureTarget capture;
    std::vector<uint8_t> dump(Sys::kMaxNaclCrashDumpSize + 1, 1);
    Sys::NaclCrashDump("CGame", dump);
    EXPECT_TRUE(FileNames(m_dumps).empty());
    EXPECT_EQ(capture.lines, std::vector<std::string>{"^3Warn: Ignoring NaCl crash dump request: size too large"});
}

TEST_F(NaclCrashDumps, DumpsOfTheSameMillisecondDoNotOverwriteEachOther)
{
    // With the clock standing still, all three dumps ask for the same name and only the numbering
    // keeps them apart.
    Sys::detail::SetCrashDumpClock(&FixedNow);
    const std::string texts[] = {"first", "second", "third"};
    for (const std::string& text : texts)
        Sys::NaclCrashDump("SGame", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));

    const std::string stem = m_dumps + "crash-nacl-SGame-1700000000123";
    // '-' sorts before '.', so the numbered names come ahead of the plain one although that was
    // created first.
    EXPECT_EQ(FileNames(m_dumps), (std::vector<std::string>{"crash-nacl-SGame-1700000000123-1.dmp",
                                      "crash-nacl-SGame-1700000000123-2.dmp", "crash-nacl-SGame-1700000000123.dmp"}));
    EXPECT_EQ(ReadFile(stem + ".dmp"), "first");
    EXPECT_EQ(ReadFile(stem + "-1.dmp"), "second");
    EXPECT_EQ(ReadFile(stem + "-2.dmp"), "third");
}

TEST_F(NaclCrashDumps, UnwritableDirectoryIsAWarning)
{
    // Without the directory the open fails with ENOENT; that is not a name clash, so Create gives
    // up at the first attempt.
    fs::remove_all(m_dumps);
    CaptureTarget capture;
    const uint8_t dump[] = {1, 2, 3};
    Sys::NaclCrashDump("CGame", dump);
    EXPECT_EQ(capture.lines, std::vector<std::string>{"^3Warn: Error while writing crash dump: No such file or directory"});
}

TEST(CrashDumpFile, ReportsTheErrnoOfTheFailedCreate)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    int error = 0;
    EXPECT_FALSE(Sys::CrashDumpFile::Create(dir.Path() + "/missing/", "a", ".dmp", error));
    EXPECT_EQ(error, ENOENT);
    // error still holds ENOENT from the call above, so the zero expected below shows that a
    // successful Create resets it.
    std::optional<Sys::CrashDumpFile> file = Sys::CrashDumpFile::Create(dir.Path() + "/", "a", ".dmp", error);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file->Path(), dir.Path() + "/a.dmp");
}

// A dump holds the engine's memory: only its owner may read it, whatever the umask.
TEST(CrashDumpFile, IsReadableByItsOwnerOnly)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // A umask of 0 removes no permission bits, so the file shows exactly the mode that Create
    // asked for. The old mask returns before the next ASSERT, which could leave the function
    // early.
    mode_t oldMask = ::umask(0);
    int error = 0;
    std::optional<Sys::CrashDumpFile> file = Sys::CrashDumpFile::Create(dir.Path() + "/", "a", ".dmp", error);
    ::umask(oldMask);
    ASSERT_TRUE(file);
    struct stat info = {};
    ASSERT_EQ(::stat(file->Path().c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

} // namespace
