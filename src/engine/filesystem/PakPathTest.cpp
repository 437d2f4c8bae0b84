/*
 * Tests reading, copying, listing and completing files of loaded packages, mostly on files and
 * archives made on the spot, with unzip's output as the reference for zip contents. The fixture
 * holds a file tree and clears the global package state after each test; a derived fixture adds an
 * archive of symbolic links. A typical test writes sources, packs and loads them, then reads
 * through FS::PakPath. Others damage archives, remove files or measure memory to pin down how
 * failures are reported and what a read costs.
 */
#include "engine/filesystem/PakPath.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"

namespace {

using FS::Test::Quote;
using FS::Test::RunCommand;
using FS::Test::TestTree;
using ::testing::HasSubstr;

class PakReadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(tree.Root().empty()); }
    void TearDown() override
    {
        // The index and the setting are global: what one test leaves would answer the lookups of
        // the next. This runs before the tree member is destroyed.
        FS::PakPath::ClearPaks();
        Cvar::SetValue("fs_maxSymlinkDepth", "1");
    }

    // Loads a zip made from the folder src with zip's options; returns its path.
    std::string LoadZip(const std::string& name, std::string_view options, std::string_view src = "src")
    {
        std::string archive = tree.Path(name);
        // EXPECT rather than ASSERT, because gtest's fatal checks can only return from void
        // functions.
        EXPECT_TRUE(FS::Test::MakeZip(archive, tree.Path(src), options));
        std::error_code err;
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, name), std::nullopt, "", FS::PakPath::Dependencies::Skip, err);
        EXPECT_FALSE(err) << err.message();
        return archive;
    }

    // Every file member of the archive read through the pak path and copied out, against
    // unzip's own extraction.
    void ExpectMembersMatchUnzip(const std::string& archive)
    {
        std::string listing = RunCommand("unzip -Z1 " + Quote(archive));
        std::istringstream lines(listing);
        size_t checked = 0;
        for (std::string member; std::getline(lines, member);) {
            if (member.ends_with('/'))
                continue;
            SCOPED_TRACE(member);
            std::string expected = RunCommand("unzip -p " + Quote(archive) + " " + Quote(member));
            std::error_code err;
            std::string got = FS::PakPath::ReadFile(member, err);
            ASSERT_FALSE(err) << err.message();
            // Sizes come first and the contents only as a bool, so that a failure does not print
            // hundreds of thousands of binary bytes.
            ASSERT_EQ(got.size(), expected.size());
            ASSERT_TRUE(got == expected);

            FS::File out = FS::RawPath::OpenMode(tree.Path("copy"), FS::MODE_WRITE);
            FS::PakPath::CopyFile(member, out, err);
            ASSERT_FALSE(err) << err.message();
            out.Close();
            ASSERT_TRUE(tree.Read("copy") == expected);
            checked++;
        }
        // An empty listing, for instance when unzip did not run, would otherwise pass.
        EXPECT_GT(checked, 0u);
    }

    // Covers an empty file, small ones far below the copy block of 65536 bytes and two above it.
    // The noise hardly compresses and needs five reads (four full blocks and 37856 bytes); the
    // text, about two million bytes, compresses well. Arena.BSP is in mixed case for the lookup
    // tests.
    void WriteSources()
    {
        std::mt19937 random(7);
        std::string noise(300000, '\0');
        for (char& c : noise)
            c = static_cast<char>(random());
        std::string text;
        for (int i = 0; i < 60000; i++)
            text += "line " + std::to_string(i) + " of a compressible text\n";
        tree.Write("src/empty.txt", "");
        tree.Write("src/small.cfg", "set a 1\n");
        tree.Write("src/noise.bin", noise);
        tree.Write("src/scripts/long.shader", text);
        tree.Write("src/Maps/Deep/Arena.BSP", "arena");
    }

    TestTree tree;
};

TEST_F(PakReadTest, MembersReadAndCopyLikeUnzip)
{
    WriteSources();
    // -fz writes zip64 size fields, which this system's zip library does not read itself.
    for (std::string_view options : {"-0", "-9", "-fz -0", "-fz -9"}) {
        SCOPED_TRACE(options);
        std::string archive = LoadZip("t_1.kzp", options);
        ExpectMembersMatchUnzip(archive);
        FS::PakPath::ClearPaks();
        // The next round uses the same name, and zip would update an archive it finds instead of
        // starting afresh.
        std::remove(archive.c_str());
    }
}

TEST_F(PakReadTest, GameDataPakReadsLikeUnzip)
{
    FS::PakPath::LoadPak(FS::Test::ZipPak(FS::Test::kGameDataPak, "pak6-patch085", ""), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    ExpectMembersMatchUnzip(FS::Test::kGameDataPak);
}

TEST_F(PakReadTest, LookupIgnoresCaseButListingDoesNot)
{
    WriteSources();
    LoadZip("t_1.kzp", "-9");
    EXPECT_EQ(FS::PakPath::ReadFile("maps/deep/arena.bsp"), "arena");
    EXPECT_EQ(FS::PakPath::ReadFile("MAPS/DEEP/ARENA.bsp"), "arena");
    ASSERT_NE(FS::PakPath::LocateFile("maps/deep/ARENA.BSP"), nullptr);
    EXPECT_EQ(FS::PakPath::LocateFile("maps/deep/ARENA.BSP")->name, "t_1.kzp");
    EXPECT_TRUE(FS::PakPath::FileExists("Scripts/Long.Shader"));
    EXPECT_FALSE(FS::PakPath::FileExists("scripts/long"));

    // Takes the range by value because begin() is not const; the set makes the comparisons
    // independent of the index's order.
    auto listed = [](FS::PakPath::DirectoryRange range) {
        std::set<std::string> names;
        for (const std::string& name : range)
            names.insert(name);
        return names;
    };
    // Nothing is listed because the prefix is compared byte by byte: "maps/deep/" is not the start
    // of "Maps/Deep/Arena.BSP", though a lookup with that spelling succeeds.
    EXPECT_TRUE(listed(FS::PakPath::ListFiles("maps/deep")).empty());
    EXPECT_EQ(listed(FS::PakPath::ListFiles("Maps/Deep")), std::set<std::string>{"Arena.BSP"});
    EXPECT_TRUE(listed(FS::PakPath::ListFiles("Maps")).empty());
    EXPECT_EQ(listed(FS::PakPath::ListFilesRecursive("Maps")), std::set<std::string>{"Deep/Arena.BSP"});
    EXPECT_EQ(listed(FS::PakPath::ListFiles("")), (std::set<std::string>{"empty.txt", "small.cfg", "noise.bin"}));
    EXPECT_EQ(listed(FS::PakPath::ListFilesRecursive("")).size(), 5u);
    EXPECT_EQ(listed(FS::PakPath::ListFiles("scripts/")), std::set<std::string>{"long.shader"});
}

TEST_F(PakReadTest, ReadsGoThroughTheDescriptorKeptOpen)
{
    WriteSources();
    std::string archive = LoadZip("t_1.kzp", "-9");
    std::string expected = RunCommand("unzip -p " + Quote(archive) + " scripts/long.shader");
    // The name is gone, but the package's open descriptor keeps the data readable, as POSIX does
    // for unlinked files. A read that opened the archive by its path again would fail here.
    std::remove(archive.c_str());
    EXPECT_TRUE(FS::PakPath::ReadFile("scripts/long.shader") == expected);
    FS::PakPath::ClearPaks();
    EXPECT_TRUE(FS::loadedPaks.empty());
    EXPECT_FALSE(FS::PakPath::FileExists("scripts/long.shader"));
}

// Both archives hold the wall under spellings that differ only in case. They share one index key,
// and the package loaded first keeps it; a file that only the second has is still added.
TEST_F(PakReadTest, FirstPackageKeepsAPath)
{
    tree.Write("a/textures/wall.png", "from a");
    tree.Write("b/Textures/Wall.png", "from b");
    tree.Write("b/textures/other.png", "other");
    LoadZip("a_1.kzp", "", "a");
    LoadZip("b_1.kzp", "", "b");
    EXPECT_EQ(FS::PakPath::ReadFile("TEXTURES/WALL.PNG"), "from a");
    EXPECT_EQ(FS::PakPath::LocateFile("textures/wall.png")->name, "a_1.kzp");
    EXPECT_EQ(FS::PakPath::LocateFile("textures/other.png")->name, "b_1.kzp");
}

TEST_F(PakReadTest, MissingAndEmptyFiles)
{
    WriteSources();
    LoadZip("t_1.kzp", "-9");
    std::error_code err;
    EXPECT_EQ(FS::PakPath::ReadFile("scripts/x.shader", err), "");
    EXPECT_EQ(err, FS::filesystem_error::no_such_file);
    try {
        (void)FS::PakPath::ReadFile("scripts/x.shader");
        ADD_FAILURE() << "no exception";
    } catch (const FS::filesystem_exception& e) {
        EXPECT_STREQ(e.what(), "No such file [scripts/x.shader]");
    }
    // Empty contents alone do not tell an empty file from a failure, so err decides. It still
    // holds the failure from above and has to come back clear.
    EXPECT_EQ(FS::PakPath::ReadFile("empty.txt", err), "");
    EXPECT_FALSE(err);
}

TEST_F(PakReadTest, CompletionOffersFilesAndFolders)
{
    tree.Write("src/s1.cfg", "");
    tree.Write("src/s2.txt", "");
    tree.Write("src/sub/x.cfg", "");
    tree.Write("src/sub/y.cfg", "");
    tree.Write("src/sub/z.txt", "");
    tree.Write("src/other/w.cfg", "");
    LoadZip("t_1.kzp", "");
    auto names = [](const FS::CompletionList& list) {
        std::multiset<std::string> result;
        for (const auto& [candidate, description] : list) {
            EXPECT_EQ(description, "");
            result.insert(candidate);
        }
        return result;
    };
    // "sub/" comes twice, once for x.cfg and once for y.cfg; z.txt has the wrong extension and
    // "other/" the wrong start. A multiset keeps the repeats visible.
    EXPECT_EQ(names(FS::PakPath::CompleteFilename("s", "", ".cfg")), (std::multiset<std::string>{"s1.cfg", "sub/", "sub/"}));
    EXPECT_EQ(names(FS::PakPath::CompleteFilename("sub/", "", "")), (std::multiset<std::string>{"sub/x.cfg", "sub/y.cfg", "sub/z.txt"}));
    // The root is where the search begins and is not part of the candidate, so x.cfg comes back
    // without "sub/".
    EXPECT_EQ(names(FS::PakPath::CompleteFilename("x", "sub", "")), (std::multiset<std::string>{"x.cfg"}));
}

TEST_F(PakReadTest, DirectoryPakReadsAndFailsOnRemovedFile)
{
    tree.Write("d_1.kzpdir/maps/a.bsp", "bsp");
    tree.Write("d_1.kzpdir/gone.txt", "x");
    FS::PakPath::LoadPak(FS::Test::DirPak(tree.Path("d_1.kzpdir"), "d"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    EXPECT_EQ(FS::PakPath::ReadFile("MAPS/A.BSP"), "bsp");
    // The index was filled at load time, so the lookup still succeeds and the failure comes from
    // opening the file. That is why the error is the system's own and not
    // filesystem_error::no_such_file.
    std::filesystem::remove(tree.Path("d_1.kzpdir/gone.txt"));
    std::error_code err;
    EXPECT_EQ(FS::PakPath::ReadFile("gone.txt", err), "");
    EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

// Two links stay in the package and are read through; three lead out: an absolute target, a
// relative one with dots and a link to a whole folder. The check has to look at the resolved path,
// since "ext/secret.cfg" is a plain file behind a linked folder.
TEST_F(PakReadTest, DirectoryPakLinksStayInsideThePackage)
{
    tree.Write("outside/secret.cfg", "echo secret");
    tree.Write("d_1.kzpdir/real.cfg", "echo real");
    tree.MakeDir("d_1.kzpdir/sub");
    tree.Link("real.cfg", "d_1.kzpdir/inside.cfg");
    tree.Link("../real.cfg", "d_1.kzpdir/sub/up.cfg");
    tree.Link(tree.Path("outside/secret.cfg"), "d_1.kzpdir/p.cfg");
    tree.Link("../outside/secret.cfg", "d_1.kzpdir/dots.cfg");
    tree.Link(tree.Path("outside"), "d_1.kzpdir/ext");
    // The package itself may be reached through a link.
    tree.Link(tree.Path("d_1.kzpdir"), "alias_1.kzpdir");
    FS::PakPath::LoadPak(FS::Test::DirPak(tree.Path("alias_1.kzpdir"), "alias"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    EXPECT_EQ(FS::PakPath::ReadFile("inside.cfg"), "echo real");
    EXPECT_EQ(FS::PakPath::ReadFile("sub/up.cfg"), "echo real");

    // The warning names the resolved target, so links in the test folder's own path must be
    // resolved here too.
    const std::string secret = std::filesystem::canonical(tree.Path("outside/secret.cfg")).string();
    for (const char* path : {"p.cfg", "dots.cfg", "ext/secret.cfg"}) {
        SCOPED_TRACE(path);
        std::error_code err;
        std::string log = CapturedLog([&] { EXPECT_EQ(FS::PakPath::ReadFile(path, err), ""); });
        EXPECT_EQ(err, FS::filesystem_error::no_such_file);
        EXPECT_THAT(log, HasSubstr(std::string("Symlink points outside the pak '") + path + "' → '" + secret + "'"));
        FS::File out = FS::RawPath::OpenMode(tree.Path("copy"), FS::MODE_WRITE);
        (void)CapturedLog([&] { FS::PakPath::CopyFile(path, out, err); });
        EXPECT_EQ(err, FS::filesystem_error::no_such_file);
        out.Close();
        // The refusal comes before the source is opened, so nothing reaches the destination.
        EXPECT_EQ(tree.Read("copy"), "");
    }
}

// Resident memory of the process from /proc/self/status: "VmRSS" now, "VmHWM" the peak since
// the last ResetPeakResident.
uint64_t ResidentBytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel gives kB after the colon: a field of 5120 kB returns 5242880.
        if (line.starts_with(std::string(field) + ":"))
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << "no " << field;
    return 0;
}

void ResetPeakResident()
{
    // Writing 5 sets the peak back to the current resident size on Linux. The temporary stream
    // flushes when it is destroyed at the end of the statement, so the reset is done on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_F(PakReadTest, LargeMemberCostsAboutItsOwnSize)
{
    constexpr uint64_t kSize = 256 << 20;
    std::string archive = tree.Path("large_1.kzp");
    ASSERT_TRUE(FS::Test::RunPython("import zipfile\n"
                                    "with zipfile.ZipFile(" + Quote(archive) + ",'w',zipfile.ZIP_DEFLATED) as z:\n"
                                    "    z.writestr('zeros.bin',bytes(" + std::to_string(kSize) + "))\n"));
    FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "large"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    {
        ResetPeakResident();
        uint64_t before = ResidentBytes("VmRSS");
        std::string data = FS::PakPath::ReadFile("zeros.bin");
        ASSERT_EQ(data.size(), kSize);
        // Allows 320 MiB for a file of 256 MiB. A second full copy of the data would need 512 MiB
        // and fail. The scope frees data before the next measurement.
        EXPECT_LT(ResidentBytes("VmHWM") - before, kSize + kSize / 4);
    }
    // The legacy whole-file read hands out its one buffer, with the NUL after the end.
    ResetPeakResident();
    uint64_t before = ResidentBytes("VmRSS");
    void* buffer = nullptr;
    ASSERT_EQ(FS_ReadFile("zeros.bin", &buffer), static_cast<int>(kSize));
    EXPECT_LT(ResidentBytes("VmHWM") - before, kSize + kSize / 4);
    EXPECT_EQ(static_cast<const char*>(buffer)[kSize], '\0');
    FS_FreeFile(buffer);
}

// Rewrites bytes of a file in place.
void Patch(const std::string& path, size_t offset, std::string_view bytes)
{
    // Opening for reading and writing does not truncate, and the file stays the same one, so the
    // descriptor of a package loaded earlier sees the change.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offset of the first occurrence of needle in the file.
size_t Find(const std::string& contents, std::string_view needle)
{
    size_t at = contents.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return at;
}

TEST_F(PakReadTest, FlippedDataByteGivesCrcError)
{
    tree.Write("src/data.txt", "the stored bytes of this member");
    std::string archive = LoadZip("t_1.kzp", "-0");
    std::string contents = tree.Read("t_1.kzp");
    // The member is stored, not deflated, so its text stands literally in the archive. Changing
    // "stored" to "Stored" keeps the sizes right and leaves the CRC as the only sign of damage.
    Patch(archive, Find(contents, "stored"), "S");
    std::error_code err;
    EXPECT_EQ(FS::PakPath::ReadFile("data.txt", err), "");
    EXPECT_EQ(err, std::error_code(-105, FS::minizip_category()));
    EXPECT_EQ(err.message(), "CRC error");
    FS::File out = FS::RawPath::OpenMode(tree.Path("copy"), FS::MODE_WRITE);
    FS::PakPath::CopyFile("data.txt", out, err);
    EXPECT_EQ(err.message(), "CRC error");
}

// A stored member whose local and central headers both declare another size than it holds.
std::string ForgeDeclaredSize(const TestTree& tree, uint32_t declared)
{
    std::string archive = tree.Path("forged_1.kzp");
    // In the zip format the uncompressed size is at byte 22 of a local header and byte 24 of a
    // central one, which the signature search finds. Both get the declared size, while the member
    // still holds ten bytes.
    std::string script = "import zipfile,struct\n"
                         "z=zipfile.ZipFile('" + archive + "','w',zipfile.ZIP_STORED)\n"
                         "z.writestr('big.bin',b'0123456789')\nz.close()\n"
                         "b=bytearray(open('" + archive + "','rb').read())\n"
                         "struct.pack_into('<I',b,22," + std::to_string(declared) + ")\n"
                         "c=b.find(b'PK\\x01\\x02')\n"
                         "struct.pack_into('<I',b,c+24," + std::to_string(declared) + ")\n"
                         "open('" + archive + "','wb').write(b)\n";
    EXPECT_TRUE(FS::Test::RunPython(script));
    return archive;
}

TEST_F(PakReadTest, DeclaredSizeIsCheckedAgainstTheData)
{
    struct Case {
        uint32_t declared;
        std::error_code error;
        const char* message;
    };
    // Above the limit nothing is allocated, and the refusal says why; below it a member that
    // ends early is no file padded with zeros.
    for (Case c : {Case{1500000000, std::make_error_code(std::errc::file_too_large), "File too large"},
             Case{100, std::error_code(-103, FS::minizip_category()), "Bad zip file"}}) {
        SCOPED_TRACE(c.message);
        std::string archive = ForgeDeclaredSize(tree, c.declared);
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "forged"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        std::error_code err;
        EXPECT_EQ(FS::PakPath::ReadFile("big.bin", err), "");
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(err.message(), c.message);
        // Both archives have the same name and hold big.bin; if the first stayed loaded, it would
        // keep the path and the second would not be read.
        FS::PakPath::ClearPaks();
    }
}

class PakSymlinkTest : public PakReadTest {
protected:
    void SetUp() override
    {
        PakReadTest::SetUp();
        tree.Write("src/a/c", "plain c");
        tree.Write("src/top", "plain top");
        tree.MakeDir("src/a/b");
        tree.Link("../c", "src/a/b/link");
        tree.Link("../../../c", "src/a/climb");
        tree.Link("/etc/hostname", "src/a/absolute");
        tree.Link("C", "src/a/wrongcase");
        // The links three, two and one form a chain that ends at c, which gives walks of three,
        // two and one steps for the depth tests.
        tree.Link("c", "src/a/one");
        tree.Link("one", "src/a/two");
        tree.Link("two", "src/a/three");
        tree.Link("nothing", "src/a/dangling");
        tree.Link("loop2", "src/a/loop1");
        tree.Link("loop1", "src/a/loop2");
        // Without this option zip would store the files that the links lead to.
        LoadZip("t_1.kzp", "--symlinks");
    }
};

TEST_F(PakSymlinkTest, LinksResolveInsideTheArchive)
{
    EXPECT_EQ(FS::PakPath::ReadFile("a/b/link"), "plain c");
    EXPECT_EQ(FS::PakPath::ReadFile("a/one"), "plain c");
    // A copy takes the link as stored.
    FS::File out = FS::RawPath::OpenMode(tree.Path("copy"), FS::MODE_WRITE);
    FS::PakPath::CopyFile("a/b/link", out);
    out.Close();
    EXPECT_EQ(tree.Read("copy"), "../c");
}

TEST_F(PakSymlinkTest, BadTargetsFailWithTheirMessages)
{
    struct Case {
        const char* path;
        FS::filesystem_error error;
        const char* log;
    };
    // Link targets are joined to the link's folder, hence the double slash in 'a//etc/hostname'.
    // They are matched with case, unlike paths given by callers, so 'a/C' does not find a/c. With
    // a depth of 1, a/two may step to a/one but no further. The empty log text of a/climb matches
    // any log.
    const Case cases[] = {
        {"a/climb", FS::filesystem_error::no_such_directory, ""},
        {"a/absolute", FS::filesystem_error::invalid_filename, "Symlink resolved to invalid filename 'a/absolute' → 'a//etc/hostname'"},
        {"a/wrongcase", FS::filesystem_error::no_such_file, "Symlink points to nonexistent file 'a/wrongcase' → 'a/C'"},
        {"a/dangling", FS::filesystem_error::no_such_file, "Symlink points to nonexistent file 'a/dangling' → 'a/nothing'"},
        {"a/two", FS::filesystem_error::no_such_file,
            "Failed to open symlinked zip archive file 'a/one': maximum depth of 1 exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::error_code err;
        std::string log = CapturedLog([&] { EXPECT_EQ(FS::PakPath::ReadFile(c.path, err), ""); });
        EXPECT_EQ(err, c.error);
        EXPECT_THAT(log, HasSubstr(c.log));
    }
}

// Reading path fails as a missing file, with the depth warning.
void ExpectTooDeep(const char* path, const std::string& warning)
{
    SCOPED_TRACE(path);
    std::error_code err;
    std::string log = CapturedLog([&] { (void)FS::PakPath::ReadFile(path, err); });
    EXPECT_EQ(err, FS::filesystem_error::no_such_file);
    EXPECT_THAT(log, HasSubstr(warning));
}

TEST_F(PakSymlinkTest, DepthLimitFollowsTheSetting)
{
    // Two steps are just enough for a/two: to a/one, then to a/c. From a/three they end at a/one,
    // which the warning names. The archive is not loaded again after the setting changes.
    Cvar::SetValue("fs_maxSymlinkDepth", "2");
    EXPECT_EQ(FS::PakPath::ReadFile("a/two"), "plain c");
    ExpectTooDeep("a/three", "Failed to open symlinked zip archive file 'a/one': maximum depth of 2 exceeded");

    Cvar::SetValue("fs_maxSymlinkDepth", "0");
    ExpectTooDeep("a/one", "'a/one': maximum depth of 0 exceeded");
    EXPECT_EQ(FS::PakPath::ReadFile("top"), "plain top");
}

TEST_F(PakSymlinkTest, LoopingLinksFailAtOnceWhateverTheSetting)
{
    // A depth beyond the small maximum is refused and the old one kept; the largest allowed
    // still ends a loop at once.
    std::string log = CapturedLog([] { Cvar::SetValue("fs_maxSymlinkDepth", "2000000000"); });
    EXPECT_EQ(Cvar::GetValue("fs_maxSymlinkDepth"), "1");
    EXPECT_THAT(log, HasSubstr("2000000000 is not between 0 and 16"));
    // The links loop1 and loop2 lead to each other, so it is the step count that ends the walk.
    ExpectTooDeep("a/loop1", "maximum depth of 1 exceeded");

    Cvar::SetValue("fs_maxSymlinkDepth", "16");
    ExpectTooDeep("a/loop1", "maximum depth of 16 exceeded");
}

} // namespace
