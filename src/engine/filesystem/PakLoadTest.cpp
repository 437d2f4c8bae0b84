/*
 * Checks package loading end to end with real archives and folders on disk. A typical test writes
 * source folders into the fixture's tree, zips them into pkg/, and hands a PakInfo to
 * FS::PakPath::LoadPak, either filled in directly through ZipPak or DirPak or found by a scan
 * through Available. The outcome is read from the globals FS::loadedPaks and FS::fileMap, from the
 * error code or exception, and from captured log text. Those globals keep their contents between
 * loads, so a test calls ClearPaks before it loads something afresh, and the fixture clears them
 * after the test.
 */
#include "engine/filesystem/LoadedPaks.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/string/Format.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

using FS::Test::Quote;
using FS::Test::RunCommand;
using FS::Test::TestTree;
using ::testing::HasSubstr;
using ::testing::Not;

class PakLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to write
        // files without a root folder.
        ASSERT_FALSE(tree.Root().empty());
        tree.MakeDir("pkg");
        // The assignment replaces the whole list, so entries set earlier in the process do not
        // carry over into this test.
        FS::pakSearchPaths = {tree.Path("pkg")};
    }
    void TearDown() override
    {
        // gtest runs TearDown before it destroys the fixture, so the globals drop their packages
        // while the files in tree still exist.
        FS::pakSearchPaths.clear();
        FS::PakPath::ClearPaks();
    }

    // Zips the folder src/<name> into pkg/<name>.kzp, with zip's options.
    std::string MakePak(const std::string& name, std::string_view options = "")
    {
        std::string archive = tree.Path("pkg/" + name + ".kzp");
        // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void.
        // After a failure the path is still returned and the caller carries on.
        EXPECT_TRUE(FS::Test::MakeZip(archive, tree.Path("src/" + name), options));
        return archive;
    }

    // The checksum as the independent helper computes it.
    static uint32_t HelperChecksum(const std::string& archive, std::string_view prefix = "")
    {
        std::string script = std::string(VEXMOR_SOURCE_DIR) + "/src/engine/filesystem/testdata/pak_checksum.py";
        int status = -1;
        // The prefix is quoted even when empty, so the script still receives it as an argument of
        // its own.
        std::string out = RunCommand("python3 " + Quote(script) + " " + Quote(archive) + " " + Quote(prefix), &status);
        EXPECT_EQ(status, 0) << out;
        // Parses the output as hexadecimal; stoul stops at the trailing newline. Output that
        // doesn't start with a number makes it throw, which gtest reports as a failure.
        return static_cast<uint32_t>(std::stoul(out, nullptr, 16));
    }

    // The available package of that name (after a scan).
    static FS::PakInfo Available(std::string_view name)
    {
        // Scans on each call, so a package made just before the call can be found.
        FS::RefreshPaks();
        const FS::PakInfo* pak = FS::FindPak(name);
        EXPECT_NE(pak, nullptr) << name;
        // Returned by value, so the caller's PakInfo doesn't depend on the scan results, which the
        // next call refreshes. A missing package is recorded as a failure and yields an empty
        // PakInfo instead of a null dereference.
        return pak ? *pak : FS::PakInfo{};
    }

    // Counts by name alone, so records of the same package with another version or prefix would be
    // counted too.
    static size_t RecordsOf(std::string_view name)
    {
        return static_cast<size_t>(std::count_if(FS::loadedPaks.begin(), FS::loadedPaks.end(),
            [&](const FS::LoadedPakInfo& pak) { return pak.name == name; }));
    }

    // gtest builds a new fixture object for each test, so each one starts with its own tree.
    TestTree tree;
};

TEST_F(PakLoadTest, ChecksumMatchesIndependentComputation)
{
    tree.Write("src/plain_1/a.txt", "alpha");
    tree.Write("src/plain_1/maps/m.bsp", "map");
    // An empty DEPS names no dependencies but is still an entry of the archive, so both
    // computations have to treat it alike.
    tree.Write("src/plain_1/DEPS", "");
    tree.Write("src/linked_1/c.txt", "target");
    tree.Link("c.txt", "src/linked_1/link");
    tree.Write("src/stored_1/x/y/z.dat", std::string(5000, 'z'));
    struct Case {
        std::string name;
        std::string options;
        std::string prefix;
    };
    // The cases vary what could change the sum: a prefix that selects part of the archive, a link
    // stored as a link or followed to its target, and data stored without compression (-0).
    const Case cases[] = {
        {"plain_1", "-9", ""},
        {"plain_1", "-9", "maps/"},
        {"linked_1", "--symlinks", ""},
        {"linked_1", "", ""},
        {"stored_1", "-0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.options + " " + c.prefix);
        std::string archive = MakePak(c.name, c.options);
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, c.name), std::nullopt, c.prefix, FS::PakPath::Dependencies::Skip);
        // The size is asserted first, because the lines below index element 0 and dereference its
        // optional checksum.
        ASSERT_EQ(FS::loadedPaks.size(), 1u);
        ASSERT_TRUE(FS::loadedPaks[0].realChecksum);
        EXPECT_EQ(*FS::loadedPaks[0].realChecksum, HelperChecksum(archive, c.prefix));
        // plain_1 and linked_1 each appear twice and map to the same archive path. Removing the
        // file makes zip start anew with the next options, and clearing the records makes the next
        // package element 0 again.
        FS::PakPath::ClearPaks();
        std::remove(archive.c_str());
    }

    // The game data package, read as a versioned package so that its contents are summed.
    FS::PakPath::LoadPak(FS::Test::ZipPak(FS::Test::kGameDataPak, "pak6"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    // The last round of the loop cleared the records, so element 0 is the game data package.
    EXPECT_EQ(*FS::loadedPaks[0].realChecksum, HelperChecksum(FS::Test::kGameDataPak));
}

TEST_F(PakLoadTest, SymlinkEntryCountsWithItsTopBitInverted)
{
    tree.Write("src/l_1/c.txt", "target");
    tree.Link("c.txt", "src/l_1/link");
    // Builds, loads and removes the same package under different zip options, so the two sums
    // differ only through the way the link is stored.
    auto checksumOf = [&](std::string_view options) {
        std::string archive = MakePak("l_1", options);
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "l"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        // Copied out before ClearPaks, which drops the record that holds it.
        uint32_t sum = *FS::loadedPaks.back().realChecksum;
        FS::PakPath::ClearPaks();
        std::remove(archive.c_str());
        return sum;
    };
    // With --symlinks zip stores the link itself, whose data is the path c.txt; without it zip
    // follows the link and stores the text "target". Only inequality is checked here; the exact
    // values are compared with the helper in the linked_1 cases above.
    EXPECT_NE(checksumOf("--symlinks"), checksumOf(""));
}

TEST_F(PakLoadTest, ChecksumInTheNameOrExpected)
{
    tree.Write("src/good_1/a.txt", "alpha");
    std::string archive = MakePak("good_1");
    uint32_t real = HelperChecksum(archive);
    // Flipping the lowest bit gives a value that is sure to differ from the real checksum.
    uint32_t wrong = real ^ 1;
    std::string rightName = tree.Path("pkg/" + FS::MakePakName("right", "1", real));
    std::string wrongName = tree.Path("pkg/" + FS::MakePakName("wrong", "1", wrong));
    // Both copies hold the same bytes as good_1, so the real checksum is the same for all three
    // and only the names differ.
    std::filesystem::copy_file(archive, rightName);
    std::filesystem::copy_file(archive, wrongName);

    // The right checksum is given twice, in the PakInfo as the one from the file name and as the
    // expected argument, so neither comparison may complain.
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(FS::Test::ZipPak(rightName, "right", "1", real), real, "", FS::PakPath::Dependencies::Skip); });
    EXPECT_THAT(log, Not(HasSubstr("checksum")));
    FS::PakPath::ClearPaks();

    // A wrong name only warns; the files are served.
    log = CapturedLog([&] { FS::PakPath::LoadPak(FS::Test::ZipPak(wrongName, "wrong", "1", wrong), std::nullopt, "", FS::PakPath::Dependencies::Skip); });
    // The wrong value came only through the PakInfo, with no expected checksum passed, so the load
    // warns and carries on.
    EXPECT_THAT(log, HasSubstr("^3Warn: [FS] Pak checksum doesn't match filename: " + wrongName));
    EXPECT_TRUE(FS::PakPath::FileExists("a.txt"));
    FS::PakPath::ClearPaks();

    // A wrong expectation fails; the package never serves a file, and a second load says so.
    std::error_code err;
    // This PakInfo carries no checksum from a name, so the error can come only from the expected
    // argument. This overload reports through err; the one without it, used below, throws.
    FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "good"), wrong, "", FS::PakPath::Dependencies::Skip, err);
    EXPECT_EQ(err, FS::filesystem_error::wrong_pak_checksum);
    EXPECT_EQ(err.message(), "Pak checksum incorrect");
    EXPECT_FALSE(FS::PakPath::FileExists("a.txt"));
    try {
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "good"), wrong, "", FS::PakPath::Dependencies::Skip);
        ADD_FAILURE() << "no exception";
    } catch (const FS::filesystem_exception& e) {
        // The exception's text adds the archive path in brackets to the plain message of the error
        // code.
        EXPECT_EQ(std::string(e.what()), "Pak checksum incorrect [" + archive + "]");
    }
    // The failed load left a record, and the second attempt did not add another.
    EXPECT_EQ(FS::loadedPaks.size(), 1u);

    // A directory has no checksum to meet.
    tree.Write("pkg/d_1.kzpdir/f.txt", "f");
    FS::PakPath::LoadPak(FS::Test::DirPak(tree.Path("pkg/d_1.kzpdir"), "d"), 1234u, "", FS::PakPath::Dependencies::Skip, err);
    EXPECT_EQ(err, FS::filesystem_error::wrong_pak_checksum);
    EXPECT_FALSE(FS::PakPath::FileExists("f.txt"));
}

TEST_F(PakLoadTest, MutualDependenciesLoadOnce)
{
    tree.Write("src/a_1/DEPS", "b\n");
    tree.Write("src/a_1/a.txt", "a");
    // The blank first line, the doubled and leading spaces and the CR before the LF are all
    // accepted here: the line still reads as package a, version 1.
    tree.Write("src/b_1/DEPS", "\n  a  1\r\n");
    tree.Write("src/b_1/b.txt", "b");
    MakePak("a_1");
    MakePak("b_1");
    std::error_code err;
    // Loading a brings in b, which asks for a again. The cycle has to end there, without an error
    // and with one record for each package.
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(Available("a"), std::nullopt, "", FS::PakPath::Dependencies::Load, err); });
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(RecordsOf("a"), 1u);
    EXPECT_EQ(RecordsOf("b"), 1u);
    EXPECT_TRUE(FS::PakPath::FileExists("b.txt"));
    // In a versioned package DEPS is read as a control file and not served as content.
    EXPECT_FALSE(FS::PakPath::FileExists("DEPS"));

    // Loading again does nothing and says nothing.
    log = CapturedLog([&] { FS::PakPath::LoadPak(Available("a"), std::nullopt, "", FS::PakPath::Dependencies::Load, err); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(FS::loadedPaks.size(), 2u);
}

TEST_F(PakLoadTest, DependencyLinesAndVersions)
{
    tree.Write("src/main_1/DEPS", "lib\nlib 1.0 extra\nold 1\n");
    tree.Write("src/lib_1.0/v.txt", "1.0");
    tree.Write("src/lib_2.0/v.txt", "2.0");
    tree.Write("src/old_1/o.txt", "1");
    tree.Write("src/old_2/o.txt", "2");
    for (const char* name : {"main_1", "lib_1.0", "lib_2.0", "old_1", "old_2"})
        MakePak(name);
    std::error_code err;
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(Available("main"), std::nullopt, "", FS::PakPath::Dependencies::Load, err); });
    EXPECT_FALSE(err) << err.message();
    EXPECT_THAT(log, HasSubstr("Invalid dependency specification on line 2 in " + tree.Path("pkg/main_1.kzp") + "/DEPS"));
    EXPECT_EQ(FS::PakPath::ReadFile("v.txt"), "2.0");
    EXPECT_EQ(FS::PakPath::ReadFile("o.txt"), "1");
}

TEST_F(PakLoadTest, LongDependencyChainLoadsWhole)
{
    // Each package names the next: deep enough that one stack frame per level overflows.
    constexpr int kChain = 10000;
    // Package folders instead of archives, so no zip run is needed for each of them. p0 names p1
    // and so on up to p9999, which names a package that doesn't exist.
    for (int i = 0; i < kChain; i++) {
        std::string folder = Str::Format("pkg/p%d_1.kzpdir/", i);
        tree.Write(folder + "DEPS", i + 1 < kChain ? Str::Format("p%d\n", i + 1) : "gone\n");
    }
    // Only the last package holds a content file, so finding it shows that the chain was followed
    // to its end.
    tree.Write("pkg/p9999_1.kzpdir/f9999.txt", "x");
    std::error_code err;
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(Available("p0"), std::nullopt, "", FS::PakPath::Dependencies::Load, err); });
    EXPECT_EQ(err, FS::filesystem_error::missing_dependency);
    // For a package folder the message shows the path with its trailing slash.
    const std::string missing = "Could not find pak 'gone' required by '" + tree.Path("pkg/p9999_1.kzpdir/") + "'";
    // Searching with find keeps a failure short: gtest prints the missing text and not the whole
    // log.
    EXPECT_NE(log.find(missing), std::string::npos) << missing;
    EXPECT_EQ(FS::loadedPaks.size(), static_cast<size_t>(kChain));
    EXPECT_TRUE(FS::PakPath::FileExists("f9999.txt"));
    // The failure at the far end is every package's on the way: none reads as loaded.
    err.clear();
    // p5000 already has a record from the first load, so this asks for the remembered outcome of a
    // package in the middle of the chain.
    FS::PakPath::LoadPak(Available("p5000"), std::nullopt, "", FS::PakPath::Dependencies::Load, err);
    EXPECT_EQ(err, FS::filesystem_error::missing_dependency);

    // Failures are remembered with the records, so without clearing them the repaired chain would
    // still be reported as broken.
    FS::PakPath::ClearPaks();
    tree.Write("pkg/p9999_1.kzpdir/DEPS", "");
    (void)CapturedLog([&] { FS::PakPath::LoadPak(Available("p0"), std::nullopt, "", FS::PakPath::Dependencies::Load, err); });
    // err still held missing_dependency from the load of p5000, so this also shows that a
    // successful load resets it.
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(FS::loadedPaks.size(), static_cast<size_t>(kChain));
    // Records are in load order, with a package ahead of the dependency it names, so the end of
    // the chain comes last.
    EXPECT_EQ(FS::loadedPaks.back().name, "p9999");
}

TEST_F(PakLoadTest, MissingDependencyFails)
{
    tree.Write("src/main_1/DEPS", "gone\n");
    tree.Write("src/main_1/m.txt", "m");
    // Asks for a version as well, which changes the wording of the message checked at the end.
    tree.Write("src/other_1/DEPS", "gone 3\n");
    MakePak("main_1");
    MakePak("other_1");
    std::error_code err;
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(Available("main"), std::nullopt, "", FS::PakPath::Dependencies::Load, err); });
    EXPECT_EQ(err, FS::filesystem_error::missing_dependency);
    EXPECT_EQ(err.message(), "Missing dependency");
    EXPECT_THAT(log, HasSubstr("Could not find pak 'gone' required by '" + tree.Path("pkg/main_1.kzp") + "'"));
    // Its own files came first and stay.
    EXPECT_TRUE(FS::PakPath::FileExists("m.txt"));
    // The failure is reported again, not turned into success.
    err.clear();
    FS::PakPath::LoadPak(Available("main"), std::nullopt, "", FS::PakPath::Dependencies::Load, err);
    EXPECT_EQ(err, FS::filesystem_error::missing_dependency);

    // The throwing overload is checked inside the lambda, so the exception is caught there and the
    // log is still returned.
    log = CapturedLog([&] { EXPECT_THROW(FS::PakPath::LoadPak(Available("other"), std::nullopt, "", FS::PakPath::Dependencies::Load), std::system_error); });
    EXPECT_THAT(log, HasSubstr("Could not find pak 'gone' with version '3' required by '" + tree.Path("pkg/other_1.kzp") + "'"));
}

TEST_F(PakLoadTest, DeletedHidesOnlyWhatLaterPackagesServe)
{
    tree.Write("src/top_1/DEPS", "base\n");
    tree.Write("src/top_1/DELETED", "base textures/old.png\n\nbase\nbase has space.txt\n");
    tree.Write("src/base_1/textures/old.png", "old");
    tree.Write("src/base_1/textures/new.png", "new");
    tree.Write("src/crlf_1/DELETED", "base textures/new.png\r\n");
    for (const char* name : {"top_1", "base_1", "crlf_1"})
        MakePak(name);

    // top is loaded before its dependency base, so its list is already known when base's files are
    // indexed.
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(Available("top"), std::nullopt, "", FS::PakPath::Dependencies::Load); });
    EXPECT_THAT(log, HasSubstr("Invalid deleted file list specification on line 3 in " + tree.Path("pkg/top_1.kzp") + "/DELETED"));
    EXPECT_FALSE(FS::PakPath::FileExists("textures/old.png"));
    EXPECT_TRUE(FS::PakPath::FileExists("textures/new.png"));
    // The entry is recorded although base has no such file.
    EXPECT_TRUE(FS::PakPath::IsDeleted("base", "has space.txt"));
    FS::PakPath::ClearPaks();

    // Loaded before the declaring package, base keeps its file.
    FS::PakPath::LoadPak(Available("base"), std::nullopt, "", FS::PakPath::Dependencies::Load);
    // base is already loaded at this point, so top's list comes too late to take old.png away.
    FS::PakPath::LoadPak(Available("top"), std::nullopt, "", FS::PakPath::Dependencies::Load);
    EXPECT_TRUE(FS::PakPath::FileExists("textures/old.png"));
    FS::PakPath::ClearPaks();

    // A CR before the LF is part of the path, which then names no file.
    FS::PakPath::LoadPak(Available("crlf"), std::nullopt, "", FS::PakPath::Dependencies::Load);
    FS::PakPath::LoadPak(Available("base"), std::nullopt, "", FS::PakPath::Dependencies::Load);
    EXPECT_TRUE(FS::PakPath::FileExists("textures/new.png"));
    // The recorded path keeps the CR, unlike a DEPS line, where it is dropped.
    EXPECT_TRUE(FS::PakPath::IsDeleted("base", "textures/new.png\r"));
}

TEST_F(PakLoadTest, PrefixIndexesPartThenTheRest)
{
    tree.Write("src/p_1/maps/a.bsp", "a");
    tree.Write("src/p_1/other.txt", "o");
    std::string archive = MakePak("p_1");
    FS::PakInfo pak = FS::Test::ZipPak(archive, "p");
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(pak, std::nullopt, "maps/", FS::PakPath::Dependencies::Skip); });
    EXPECT_TRUE(FS::PakPath::FileExists("maps/a.bsp"));
    EXPECT_FALSE(FS::PakPath::FileExists("other.txt"));
    // The same package with the same prefix is already loaded, so no second record appears.
    FS::PakPath::LoadPak(pak, std::nullopt, "maps/", FS::PakPath::Dependencies::Skip);
    EXPECT_EQ(FS::loadedPaks.size(), 1u);
    // An empty prefix covers the whole package, so it is a different load and gets its own record.
    FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    ASSERT_EQ(FS::loadedPaks.size(), 2u);
    // The first record to supply a path keeps it: maps/a.bsp stays with record 0, and the full
    // load adds only other.txt, under record 1.
    EXPECT_EQ(FS::fileMap.find("maps/a.bsp")->second.pakIndex, 0u);
    EXPECT_EQ(FS::fileMap.find("other.txt")->second.pakIndex, 1u);
}

TEST_F(PakLoadTest, LegacyPackageServesControlFilesAsFiles)
{
    tree.Write("src/old/DEPS", "missing\n");
    std::string archive = tree.Path("pkg/old.pk3");
    ASSERT_TRUE(FS::Test::MakeZip(archive, tree.Path("src/old")));
    std::error_code err;
    // The empty version makes the package legacy. Dependencies are requested, so if DEPS were read
    // as a control file, its line "missing" would fail this load.
    FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "old", ""), std::nullopt, "", FS::PakPath::Dependencies::Load, err);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(FS::PakPath::ReadFile("DEPS"), "missing\n");
    // The optional holds a value, and it is zero: an empty optional would not compare equal to 0u.
    EXPECT_EQ(FS::loadedPaks[0].realChecksum, 0u);
}

TEST_F(PakLoadTest, InvalidEntryNameIsWarnedAndNotCounted)
{
    std::string archive = tree.Path("pkg/bad_1.kzp");
    // Python's zipfile writes the entry name as given, which zipping a folder would not produce.
    ASSERT_TRUE(FS::Test::RunPython("import zipfile\nz=zipfile.ZipFile(" + Quote(archive) + ",'w')\n"
                                    "z.writestr('ok.txt','ok')\nz.writestr('a/../b','sneaky')\nz.close()\n"));
    std::string log = CapturedLog([&] { FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "bad"), std::nullopt, "", FS::PakPath::Dependencies::Skip); });
    EXPECT_THAT(log, HasSubstr("Invalid filename 'a/../b' in pak '" + archive + "'"));
    // Only ok.txt is indexed; one bad name doesn't make the rest of the archive unusable.
    EXPECT_EQ(FS::fileMap.size(), 1u);
    EXPECT_EQ(*FS::loadedPaks[0].realChecksum, HelperChecksum(archive));
}

TEST_F(PakLoadTest, DamagedArchivesAreBadZipFiles)
{
    tree.Write("src/t_1/a.txt", std::string(20000, 'a'));
    std::string good = MakePak("t_1");
    std::string contents = tree.Read("pkg/t_1.kzp");
    // The zip end record is 22 bytes long when it has no comment, so cutting 30 bytes removes it
    // and the last 8 bytes of the central directory.
    tree.Write("pkg/truncated_1.kzp", contents.substr(0, contents.size() - 30));
    tree.Write("pkg/garbage_1.kzp", "this is no zip file at all");
    // A folder under a plain .kzp name, handed over as if it were an archive.
    tree.MakeDir("pkg/dir_1.kzp");
    struct Case {
        const char* name;
        std::error_code error;
    };
    // Unreadable contents give an error in the minizip category, while a folder or a missing file
    // gives the matching errno-style error.
    const Case cases[] = {
        {"truncated_1", std::error_code(-103, FS::minizip_category())},
        {"garbage_1", std::error_code(-103, FS::minizip_category())},
        {"dir_1", std::make_error_code(std::errc::is_a_directory)},
        {"none_1", std::make_error_code(std::errc::no_such_file_or_directory)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FS::PakInfo pak = FS::Test::ZipPak(tree.Path(std::string("pkg/") + c.name + ".kzp"), c.name);
        std::error_code err;
        FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip, err);
        EXPECT_EQ(err, c.error);
        // A later load reports the same failure instead of success.
        err.clear();
        // ClearPaks is not called in between, so this load meets whatever the failed one left
        // behind.
        FS::PakPath::LoadPak(pak, std::nullopt, "", FS::PakPath::Dependencies::Skip, err);
        EXPECT_EQ(err, c.error);
    }
    EXPECT_EQ(std::error_code(-103, FS::minizip_category()).message(), "Bad zip file");
    // None of the four failures may leave an entry in the file map.
    EXPECT_TRUE(FS::fileMap.empty());
}

TEST_F(PakLoadTest, Zip64ArchiveIndexesEveryEntry)
{
    std::string archive = tree.Path("pkg/many_1.kzp");
    // 70000 is more than the 65535 that the 16-bit entry count of a plain zip end record can hold,
    // so the archive needs the Zip64 records.
    ASSERT_TRUE(FS::Test::MakeManyEntryZip(archive, 70000));
    FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "many"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    EXPECT_EQ(FS::fileMap.size(), 70000u);
    EXPECT_EQ(*FS::loadedPaks[0].realChecksum, HelperChecksum(archive));
    // Each file holds its own number. This one is above 65535, so it is missing if the count is
    // cut to 16 bits.
    EXPECT_EQ(FS::PakPath::ReadFile("d7/f69847.txt"), "69847");
}

TEST_F(PakLoadTest, DirectoryClaimingMoreEntriesThanItHoldsIsBadZip)
{
    // Both counts of the end record say three; the central directory holds two.
    std::string archive = tree.Path("pkg/short_1.kzp");
    // The script looks for the last end-record signature. The two 16-bit counts start 8 bytes in,
    // after the 4-byte signature and two 2-byte disk numbers.
    ASSERT_TRUE(FS::Test::RunPython("import zipfile,struct\n"
                                    "p=" + Quote(archive) + "\n"
                                    "with zipfile.ZipFile(p,'w') as z:\n"
                                    "    z.writestr('a.txt','a')\n    z.writestr('b.txt','b')\n"
                                    "b=bytearray(open(p,'rb').read())\n"
                                    "e=b.rfind(b'PK\\x05\\x06')\n"
                                    "struct.pack_into('<HH',b,e+8,3,3)\n"
                                    "open(p,'wb').write(b)\n"));
    std::error_code err;
    FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "short"), std::nullopt, "", FS::PakPath::Dependencies::Skip, err);
    EXPECT_EQ(err, std::error_code(-103, FS::minizip_category()));
    EXPECT_EQ(err.message(), "Bad zip file");
}

} // namespace
