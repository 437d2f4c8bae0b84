/*
 * Starts the file system on real folders in a test tree and checks what comes out: the resolved
 * paths, the list of found packages and the log text. A test lays out its files first and then
 * calls Start, because Initialize ends with a scan; files written later show up only after
 * Refresh. The path globals, the package list and the cvars belong to the whole process, so the
 * fixture resets them after each test. Fatal start-up errors end the process and are therefore run
 * as death tests. The last test needs no tree and looks only at the registered cvars.
 */
#include "engine/filesystem/FileSystem.h"

#include <algorithm>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/detail/FsLog.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using FS::Test::TestTree;
using ::testing::HasSubstr;
using ::testing::Not;

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path makes realpath return null, and building a std::string from null is
        // undefined, so the test has to stop here.
        ASSERT_FALSE(tree.Root().empty());
        // Resolved once, so expectations compare with what realpath gives.
        char* real = ::realpath(tree.Root().c_str(), nullptr);
        root = real;
        // Given a null buffer, realpath allocates its result with malloc; root holds a copy by
        // now.
        std::free(real);
        // Initialize refuses a library path that does not resolve, so this folder must exist. The
        // home folder and lib/pkg are left out on purpose: the first is for Initialize to create,
        // the second is optional.
        tree.MakeDir("lib");
        home = root + "/home";
        lib = root + "/lib";
    }
    void TearDown() override
    {
        FS::availablePaks.clear();
        FS::pakSearchPaths.clear();
        FS::homePath.clear();
        FS::libPath.clear();
        Cvar::SetValue("fs_legacypaks", "");
        Cvar::SetValue("fs_pakprefixes", "");
    }

    // The library's folder has to stay at index 0, the one place where Initialize drops a missing
    // candidate without a warning.
    std::vector<std::string> Candidates(std::vector<std::string> pakPaths = {}) const
    {
        std::vector<std::string> result{lib + "/pkg"};
        result.insert(result.end(), pakPaths.begin(), pakPaths.end());
        result.push_back(home + "/pkg");
        return result;
    }

    // Runs Initialize and returns what it logged.
    std::string Start(const std::vector<std::string>& candidates)
    {
        return CapturedLog([&] { FS::Initialize(home, lib, candidates); });
    }

    // Scans the search paths left by the last Start again, without resolving or creating any path.
    std::string Refresh()
    {
        return CapturedLog([] { FS::RefreshPaks(); });
    }

    // Verbose lines are checked only where the fs logger's level can be lowered.
    static bool VerboseShown()
    {
        // Call this before the scan whose log is checked, since the level is lowered here and does
        // not bring back lines already dropped.
        Cvar::SetValue("logs.level.fs", "verbose");
        return FS::detail::fsLogger.Admits(Log::Level::VERBOSE);
    }

    // Keeps the order of availablePaks, so comparing with a vector checks the sorting too. For
    // example foo_1.kzp gives "foo@1", while a legacy package has no version and gives "bar@".
    static std::vector<std::string> PakNames()
    {
        std::vector<std::string> names;
        for (const auto& pak : FS::availablePaks)
            names.push_back(pak.name + "@" + pak.version);
        return names;
    }

    TestTree tree;
    // Expected paths are built on root, the symlink-free form, whereas the names given to tree are
    // relative to it.
    std::string root, home, lib;
};

TEST_F(StartupTest, LogsPathsAndCreatesPrivateHome)
{
    tree.MakeDir("lib/pkg");
    std::string log = Start(Candidates());
    EXPECT_THAT(log, HasSubstr("[FS] Lib path: " + lib + "\n"));
    EXPECT_THAT(log, HasSubstr("[FS] Home path: " + home + "\n"));
    // Both lines are matched as one string, which also proves that the library folder comes
    // directly before the home folder.
    EXPECT_THAT(log, HasSubstr("[FS] Pak search path: " + lib + "/pkg\n[FS] Pak search path: " + home + "/pkg\n"));
    EXPECT_EQ(FS::homePath, home);
    EXPECT_EQ(FS::libPath, lib);
    EXPECT_EQ(FS::pakSearchPaths, (std::vector<std::string>{lib + "/pkg", home + "/pkg"}));
    struct stat status {};
    ASSERT_EQ(::stat(home.c_str(), &status), 0);
    // The mask removes the file type bits. Both the home folder and pkg inside it are checked,
    // because one CreatePathTo call makes them both.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((home + "/pkg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(StartupTest, MissingPathsAreDroppedWithWarningExceptTheLibraryPkg)
{
    // Two candidates are missing here: lib/pkg at index 0, dropped silently, and this one at index
    // 1, which is warned about. The home folder's pkg resolves because Initialize creates it
    // before it looks at the candidates.
    std::string missing = root + "/nowhere";
    std::string log = Start(Candidates({missing}));
    EXPECT_THAT(log, HasSubstr("Ignoring path " + missing + ": No such file or directory"));
    EXPECT_THAT(log, Not(HasSubstr("Ignoring path " + lib)));
    EXPECT_EQ(FS::pakSearchPaths, std::vector<std::string>{home + "/pkg"});
}

TEST_F(StartupTest, SameFolderTwiceOrThroughLinkIsSearchedOnce)
{
    tree.Write("extra/pkg/shared_1.kzp");
    tree.Link(root + "/extra", "extralink");
    // The three candidates below are the same folder spelled plainly, with a trailing slash and
    // through this link. Duplicates are compared after realpath, so only the first is kept.
    std::string log = Start(Candidates({root + "/extra/pkg", root + "/extra/pkg/", root + "/extralink/pkg"}));
    EXPECT_EQ(FS::pakSearchPaths, (std::vector<std::string>{root + "/extra/pkg", home + "/pkg"}));
    size_t searchLines = 0;
    // Searching on from at + 1 steps past the match just counted. Two are expected, extra/pkg and
    // home/pkg, as lib/pkg does not exist.
    for (size_t at = log.find("Pak search path: "); at != std::string::npos; at = log.find("Pak search path: ", at + 1))
        searchLines++;
    EXPECT_EQ(searchLines, 2u) << log;
    // The record of entered folders lasts for one search path only, so a folder kept twice in
    // pakSearchPaths would list its package twice.
    EXPECT_EQ(FS::availablePaks.size(), 1u);
}

TEST_F(StartupTest, NoSearchPathWarns)
{
    // The home folder's pkg is still created, but it is not searched, as only candidates become
    // search paths.
    std::string log = CapturedLog([&] { FS::Initialize(home, lib, {}); });
    EXPECT_THAT(log, HasSubstr("No pak search paths found"));
    EXPECT_TRUE(FS::availablePaks.empty());
}

using StartupDeathTest = StartupTest;

TEST_F(StartupDeathTest, EmptyHomeIsFatalBeforeCreatingAnything)
{
    // The statement runs in a child process, so chdir leaves the other tests' working directory
    // alone. Exit code 3 differs from the expected 1, so a failed chdir fails the test.
    EXPECT_EXIT(
        {
            if (::chdir(tree.Root().c_str()) != 0)
                std::exit(3);
            FS::Initialize("", lib, {});
        },
        ::testing::ExitedWithCode(1), "Invalid homepath: No such file or directory");
    // With an empty home path the package folder would have been created as "pkg" in the child's
    // working directory, which is the tree's root.
    EXPECT_FALSE(tree.Exists("pkg"));
}

TEST_F(StartupDeathTest, UncreatableHomeAndMissingLibAreFatal)
{
    // A plain file stands where a parent folder is needed, so creating file/home fails with "Not a
    // directory".
    tree.Write("file");
    EXPECT_EXIT(FS::Initialize(root + "/file/home", lib, {}), ::testing::ExitedWithCode(1),
        "Could not create homepath: Not a directory");
    // The home path is good in these two cases, so Initialize gets past it and stops at the
    // library path, first an empty one and then a missing one.
    EXPECT_EXIT(FS::Initialize(home, "", {}), ::testing::ExitedWithCode(1), "Invalid libpath: No such file or directory");
    EXPECT_EXIT(FS::Initialize(home, root + "/nolib", {}), ::testing::ExitedWithCode(1),
        "Invalid libpath: No such file or directory");
}

TEST_F(StartupTest, DiscoveryKeepsSubFolderPrefixes)
{
    tree.Write("home/pkg/maps/foo_1.kzp");
    tree.Write("home/pkg/a_b/c_2.kzp");
    tree.MakeDir("home/pkg/deep/er/res_1.0.kzpdir");
    Start(Candidates());
    // The name includes the folders below pkg, and an underscore in a folder is not taken for the
    // one before the version: a_b/c_2.kzp is "a_b/c" in version 2.
    EXPECT_EQ(PakNames(), (std::vector<std::string>{"a_b/c@2", "deep/er/res@1.0", "maps/foo@1"}));
    ASSERT_NE(FS::FindPak("maps/foo"), nullptr);
    EXPECT_EQ(FS::FindPak("maps/foo")->path, home + "/pkg/maps/foo_1.kzp");
    // A package in a subfolder answers to its full name only, until fs_pakprefixes names that
    // folder.
    EXPECT_EQ(FS::FindPak("foo"), nullptr);
    Cvar::SetValue("fs_pakprefixes", "maps");
    ASSERT_NE(FS::FindPak("foo"), nullptr);
    EXPECT_EQ(FS::FindPak("foo")->name, "maps/foo");
    const FS::PakInfo* dir = FS::FindPak("deep/er/res");
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->type, FS::PAK_DIR);
    // The slash at the end comes from the directory listing, which marks folders that way, and is
    // kept in the path.
    EXPECT_EQ(dir->path, home + "/pkg/deep/er/res_1.0.kzpdir/");
}

TEST_F(StartupTest, EntriesOfTheWrongKindAreIgnoredOrSearched)
{
    bool verbose = VerboseShown();
    // A plain file is listed without a trailing slash, so this one does not match ".kzpdir/" and
    // is ignored. The reverse case is bar_2.kzp, a folder listed as "bar_2.kzp/": it is entered
    // like any folder and becomes part of the name of the package inside.
    tree.Write("home/pkg/foo_1.kzpdir");
    tree.Write("home/pkg/readme.txt");
    tree.Write("home/pkg/bar_2.kzp/inner_3.kzp");
    std::string log = Start(Candidates());
    EXPECT_EQ(PakNames(), std::vector<std::string>{"bar_2.kzp/inner@3"});
    if (verbose) {
        EXPECT_THAT(log, HasSubstr("Ignoring file: foo_1.kzpdir\n"));
        EXPECT_THAT(log, HasSubstr("Ignoring file: readme.txt\n"));
        EXPECT_THAT(log, HasSubstr("Found pak: '" + home + "/pkg/bar_2.kzp/inner_3.kzp'..."));
    }
}

TEST_F(StartupTest, BadNamesAreWarnedAndSkipped)
{
    // Four different faults follow, with one good name among them: a checksum on a folder package,
    // no underscore at all, a last part of seven digits where the good name has eight, and nothing
    // after the underscore.
    tree.MakeDir("home/pkg/foo_1_0a1b2c3d.kzpdir");
    tree.Write("home/pkg/plain.kzp");
    tree.Write("home/pkg/foo_1_0a1b2c3.kzp");
    tree.Write("home/pkg/good_1_0a1b2c3d.kzp");
    tree.Write("home/pkg/name_.kzp");
    std::string log = Start(Candidates());
    EXPECT_THAT(log, HasSubstr("Invalid pak name: '" + home + "/pkg/foo_1_0a1b2c3d.kzpdir/'"));
    EXPECT_THAT(log, HasSubstr("Invalid pak name: '" + home + "/pkg/plain.kzp'"));
    EXPECT_THAT(log, HasSubstr("Invalid pak name: '" + home + "/pkg/foo_1_0a1b2c3.kzp'"));
    EXPECT_THAT(log, HasSubstr("Invalid pak name: '" + home + "/pkg/name_.kzp'"));
    ASSERT_EQ(FS::availablePaks.size(), 1u);
    // The eight digits are read as one hexadecimal number, in the order written.
    EXPECT_EQ(FS::availablePaks[0].checksum, 0x0a1b2c3du);
}

TEST_F(StartupTest, LegacyPaksFollowTheSetting)
{
    bool verbose = VerboseShown();
    tree.Write("home/pkg/bar.pk3");
    // While the setting is off this is an ordinary folder, so the scan goes in and finds
    // inside_1.kzp. Once it is on, the folder is itself a package and is not entered, so the inner
    // package disappears from the list.
    tree.Write("home/pkg/baz.pk3dir/inside_1.kzp");
    std::string log = Start(Candidates());
    EXPECT_EQ(PakNames(), std::vector<std::string>{"baz.pk3dir/inside@1"}) << "off: the folder is searched, the zip ignored";
    if (verbose) {
        EXPECT_THAT(log, HasSubstr("Ignoring file: bar.pk3\n"));
    }

    // Each FindPaksInPath call reads the setting afresh, so a refresh is enough and no new start
    // is needed.
    Cvar::SetValue("fs_legacypaks", "on");
    log = Refresh();
    EXPECT_EQ(PakNames(), (std::vector<std::string>{"bar@", "baz@"}));
    EXPECT_EQ(FS::FindPak("baz")->type, FS::PAK_DIR);
    EXPECT_EQ(FS::FindPak("baz")->path, home + "/pkg/baz.pk3dir/");
    EXPECT_EQ(FS::FindPak("bar")->type, FS::PAK_ZIP);
    if (verbose) {
        EXPECT_THAT(log, HasSubstr("Found legacy pak: '" + home + "/pkg/bar.pk3'..."));
        EXPECT_THAT(log, HasSubstr("Found legacy pakdir: '" + home + "/pkg/baz.pk3dir/'..."));
    }
}

TEST_F(StartupTest, HomeCopyWinsOverLibraryCopy)
{
    tree.Write("lib/pkg/tallowmere_0.54.kzp");
    tree.Write("home/pkg/tallowmere_0.54.kzp");
    tree.Write("lib/pkg/tallowmere_0.53.kzp");
    Start(Candidates());
    // The scan keeps both copies of 0.54 along with 0.53; which copy wins shows only in the
    // lookups below.
    ASSERT_EQ(FS::availablePaks.size(), 3u);
    EXPECT_EQ(FS::FindPak("tallowmere")->path, home + "/pkg/tallowmere_0.54.kzp");
    EXPECT_EQ(FS::FindPakVersion("tallowmere", "0.54")->path, home + "/pkg/tallowmere_0.54.kzp");
    EXPECT_EQ(FS::FindPakVersion("tallowmere", "0.53")->path, lib + "/pkg/tallowmere_0.53.kzp");
}

TEST_F(StartupTest, AvailablePaksAreSortedAndRefreshSeesNewFiles)
{
    tree.Write("home/pkg/z_1.kzp");
    tree.Write("home/pkg/a_1.10.kzp");
    tree.Write("home/pkg/a_1.9.kzp");
    tree.Write("home/pkg/a_1.9_0000ffff.kzp");
    tree.MakeDir("home/pkg/a_1.9.kzpdir");
    tree.Write("home/pkg/m/a_1.kzp");
    Start(Candidates());
    std::vector<std::string> paths;
    // The 5 is the length of "/pkg/", so what remains is the path below the package folder.
    for (const auto& pak : FS::availablePaks)
        paths.push_back(pak.path.substr(home.size() + 5));
    // Names are ordered first, then versions by number: 1.9 precedes 1.10, although as text it
    // would follow. Among the three packages of version 1.9 the one with a checksum comes first,
    // then the folder, then the plain zip.
    EXPECT_EQ(paths,
        (std::vector<std::string>{"a_1.9_0000ffff.kzp", "a_1.9.kzpdir/", "a_1.9.kzp", "a_1.10.kzp", "m/a_1.kzp", "z_1.kzp"}));

    tree.Write("home/pkg/b_1.kzp");
    Refresh();
    EXPECT_NE(FS::FindPak("b"), nullptr);
}

TEST_F(StartupTest, SymlinkLoopUnderPkgEnds)
{
    tree.Write("home/pkg/loop/real_1.kzp");
    // Seen from inside loop, ".." is home/pkg and "." is loop itself. Both have the device and
    // inode of a folder already entered, so the scan turns back and real_1.kzp is listed once.
    tree.Link("..", "home/pkg/loop/up");
    tree.Link(".", "home/pkg/loop/self");
    Start(Candidates());
    EXPECT_EQ(PakNames(), std::vector<std::string>{"loop/real@1"});
}

TEST_F(StartupTest, UnreadableFolderEndsOnlyItsOwnScan)
{
    tree.Write("home/pkg/ok_1.kzp");
    tree.Write("home/pkg/closed/hidden_1.kzp");
    ::chmod(tree.Path("home/pkg/closed").c_str(), 0);
    Start(Candidates());
    ::chmod(tree.Path("home/pkg/closed").c_str(), 0700);
    EXPECT_NE(FS::FindPak("ok"), nullptr);
    // Root can read a folder whatever its mode, so the hidden package is expected to be missing
    // only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(FS::FindPak("closed/hidden"), nullptr);
    }
}

// Typed settings: registered from the start with their defaults and descriptions, and a
// value of the wrong type is refused.
TEST(FileSystemSettings, AreTypedWithTheirDefaultsAndDescriptions)
{
    // In refused stands a value that the setting must reject, or null to skip that check.
    struct Row {
        const char* name;
        const char* defaultValue;
        const char* description;
        const char* refused;
    };
    for (const Row& row : {
             Row {"fs_legacypaks", "off", "also load pk3s, ignoring version", "maybe"},
             Row {"fs_pakprefixes", "", "prefixes to look for paks to load", nullptr},
         }) {
        SCOPED_TRACE(row.name);
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar(row.name, record));
        EXPECT_NE(record.proxy, nullptr);
        EXPECT_EQ(record.defaultValue, row.defaultValue);
        // Only the end is compared, which leaves room for text placed before the description.
        EXPECT_TRUE(record.description.ends_with(row.description)) << record.description;
        if (!row.refused)
            continue;
        // Comparing with the value held just before, not with the default, keeps this check
        // independent of what was set earlier.
        const std::string before = Cvar::GetValue(row.name);
        Cvar::SetValue(row.name, row.refused);
        EXPECT_EQ(Cvar::GetValue(row.name), before);
    }
}

} // namespace
