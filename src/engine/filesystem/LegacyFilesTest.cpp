/*
 * Exercises the numbered file handles against a directory tree on disk and small zip packages:
 * opening, reading, seeking, writing, replacing through a temporary file, listing and opening for
 * a module. The tests arrange files in the fixture's tree, call the FS_ functions and then look at
 * the tree again, so what reached the disk is checked apart from what the call returned. Misuse is
 * expected as a drop message, an I/O failure as a failure value, with a log line where one is
 * promised. The handle table is shared by all callers, so tests that expect a particular number
 * rely on starting with every handle free.
 */
#include "engine/filesystem/LegacyFiles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/detail/FsLog.h"
#include "engine/filesystem/testing/PakSetFixture.h"

namespace {

using Sys::detail::DropMessage;
using ::testing::HasSubstr;
using ::testing::Not;

// Adds two helpers to the package fixture, one to put files in a loaded package and one to drain a
// handle. The inherited tree holds the home path under "home/".
class LegacyFilesTest : public FS::Test::PakSetFixture {
protected:
    // Loads a zip holding the files, as the only package.
    void LoadPakWith(FS::Test::Files files)
    {
        std::string archive = MakePak("data_1.kzp", files);
        // No checksum is expected, the prefix is empty so every file joins the map, and a DEPS
        // file would not be followed.
        FS::PakPath::LoadPak(FS::Test::ZipPak(archive, "data"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    }

    // Reads from the handle's current position to the end, not from the start of the file, so a
    // test can seek first and compare the tail.
    static std::string ReadAll(int handle)
    {
        std::string data;
        // Deliberately small, so that longer data takes several reads: 10 remaining bytes arrive
        // as 7, then 3, then 0, which ends the loop.
        char buffer[7];
        for (int got; (got = FS_Read(buffer, sizeof buffer, handle)) > 0;)
            data.append(buffer, static_cast<size_t>(got));
        return data;
    }
};

// Fills the whole table, shows that the next open drops, then frees one handle and shows that
// exactly that one is given out again.
TEST_F(LegacyFilesTest, SixtyThreeHandlesThenNoneFree)
{
    tree.Write("home/f.txt", "x");
    std::set<int> handles;
    // The same file is opened each time and nothing is closed, so only the number of handles
    // limits the loop.
    for (int i = 0; i < 63; i++) {
        int handle = -1;
        ASSERT_EQ(FS_FOpenFileRead("f.txt", &handle), 1);
        ASSERT_GT(handle, 0);
        handles.insert(handle);
    }
    // A set of 63 distinct positive numbers whose largest is 63 can only be 1 to 63 without a gap.
    EXPECT_EQ(handles.size(), 63u);
    EXPECT_EQ(*handles.rbegin(), 63);
    int handle = -1;
    EXPECT_EQ(DropMessage([&] { FS_FOpenFileRead("f.txt", &handle); }), "FS_AllocHandle: none free");
    EXPECT_EQ(DropMessage([&] { (void)FS_FOpenFileWrite("g.txt"); }), "FS_AllocHandle: none free");
    // The handle is allocated before the file is created, so an open that drops for want of a
    // handle leaves no empty file behind.
    EXPECT_FALSE(tree.Exists("home/g.txt"));
    // With every other handle in use, 17 is the only one the next open can get.
    EXPECT_EQ(FS_FCloseFile(17), 0);
    EXPECT_EQ(FS_FOpenFileRead("f.txt", &handle), 1);
    EXPECT_EQ(handle, 17);
}

// Each misuse must drop with its own message and leave the open handles as they were, which the
// read at the end confirms.
TEST_F(LegacyFilesTest, MisusedHandlesDrop)
{
    LoadPakWith({{"p.txt", "pak"}});
    int pakHandle = 0;
    // An engine handle on a package file; the 3 is the length of "pak".
    ASSERT_EQ(FS_FOpenFileRead("p.txt", &pakHandle), 3);
    // A handle on a disk file that belongs to a module, needed for the ownership cases and for a
    // seek on something other than a package file.
    int sgameHandle = FS_Game_FOpenFileByMode("s.txt", true, 1, FS_OWNER_SGAME).handle;
    ASSERT_GT(sgameHandle, 0);
    char buffer[4];
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    };
    // Only two handles are open here, so 40 is in range but closed, while 64 and -1 lie outside
    // the range. Handle 0 counts as closed, not invalid. The bad origins are tried on both kinds
    // of file, one above the valid 0 to 2 and one below.
    const Case cases[] = {
        {"read 0", [&] { FS_Read(buffer, 1, 0); }, "FS_CheckHandle: closed handle"},
        {"read 64", [&] { FS_Read(buffer, 1, 64); }, "FS_CheckHandle: invalid handle"},
        {"read -1", [&] { FS_Read(buffer, 1, -1); }, "FS_CheckHandle: invalid handle"},
        {"read free", [&] { FS_Read(buffer, 1, 40); }, "FS_CheckHandle: closed handle"},
        {"close free", [&] { FS_FCloseFile(40); }, "FS_CheckHandle: closed handle"},
        {"write pak", [&] { FS_Write("x", 1, pakHandle); }, "FS_CheckHandle: writing to file in pak"},
        {"negative length", [&] { FS_Read(buffer, -1, pakHandle); }, "FS_Read: invalid length"},
        {"bad origin", [&] { FS_Seek(pakHandle, 0, 3); }, "Bad origin in FS_Seek"},
        {"bad origin disk", [&] { FS_Seek(sgameHandle, 0, -1); }, "Bad origin in FS_Seek"},
        {"other owner", [&] { FS_CheckHandleOwner(sgameHandle, FS_OWNER_CGAME); }, "VM 1 tried to access file handle it doesn't own"},
        {"engine owner", [&] { FS_CheckHandleOwner(pakHandle, FS_OWNER_SGAME); }, "VM 2 tried to access file handle it doesn't own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DropMessage(c.action), c.message);
    }
    // Handle 0 means no file, so closing it succeeds and any owner may pass it, unlike the reads
    // of handle 0 above, which drop.
    EXPECT_EQ(FS_FCloseFile(0), 0);
    FS_CheckHandleOwner(0, FS_OWNER_CGAME);
    FS_CheckHandleOwner(sgameHandle, FS_OWNER_SGAME);
    EXPECT_EQ(FS_Read(buffer, 3, pakHandle), 3); // the drops changed nothing
}

// Runs the same seeks over a package file and a disk file of equal content, so the two kinds of
// handle must agree on positions and on the end of the file.
TEST_F(LegacyFilesTest, PackageCopyWinsAndSeeksWithTheThreeOrigins)
{
    // The byte at position n is the digit n % 10, so a byte read tells where the position really
    // was.
    std::string hundred;
    for (int i = 0; i < 100; i++)
        hundred += static_cast<char>('0' + i % 10);
    LoadPakWith({{"both.txt", hundred}});
    // Shorter than the package's 100 bytes, so the length returned by the open shows which copy
    // was chosen.
    tree.Write("home/both.txt", "home copy");
    tree.Write("home/disk.txt", hundred);

    for (const char* name : {"both.txt", "disk.txt"}) {
        SCOPED_TRACE(name);
        int handle = 0;
        ASSERT_EQ(FS_FOpenFileRead(name, &handle), 100);
        // From the end: 100 - 10 gives position 90, and the remaining 10 bytes are the tail
        // compared below.
        EXPECT_EQ(FS_Seek(handle, -10, 1), 0);
        EXPECT_EQ(FS_FTell(handle), 90);
        EXPECT_EQ(ReadAll(handle), hundred.substr(90));
        char byte;
        // Reading at the end gives 0 bytes and is no error.
        EXPECT_EQ(FS_Read(&byte, 1, handle), 0);
        EXPECT_EQ(FS_Seek(handle, 5, 2), 0);
        EXPECT_EQ(FS_FTell(handle), 5);
        // From the current position: 5 + 3 gives 8, and the byte there is '8'.
        EXPECT_EQ(FS_Seek(handle, 3, 0), 0);
        EXPECT_EQ(FS_FTell(handle), 8);
        EXPECT_EQ(FS_Read(&byte, 1, handle), 1);
        EXPECT_EQ(byte, '8');
        EXPECT_EQ(FS_FCloseFile(handle), 0);
    }

    // A position before the start of a package file is kept; reads there give nothing.
    int handle = 0;
    FS_FOpenFileRead("both.txt", &handle);
    EXPECT_EQ(FS_Seek(handle, -200, 1), 0);
    char byte;
    EXPECT_EQ(FS_Read(&byte, 1, handle), 0);
    FS_FCloseFile(handle);

    // With a null handle the answer is existence, so it is 1 and not the length of 100.
    EXPECT_EQ(FS_FOpenFileRead("both.txt", nullptr), 1);
    EXPECT_EQ(FS_FOpenFileRead("disk.txt", nullptr), 1);
    EXPECT_EQ(FS_FOpenFileRead("none.txt", nullptr), 0);
    // Starts at -1 so that the 0 afterwards proves the failed open wrote it.
    handle = -1;
    EXPECT_EQ(FS_FOpenFileRead("none.txt", &handle), -1);
    EXPECT_EQ(handle, 0);
}

// Checks the limit at its exact value, one byte above it and far above it, both for the engine's
// open and for a module's.
TEST_F(LegacyFilesTest, FilesOverAGigabyteAreRefused)
{
    // The last size is 6442450944, which no 32-bit length can hold: cut to its low 32 bits it
    // would be negative as an int and would pass a plain "greater than" test. The comparison
    // therefore has to be made on 64 bits.
    for (int64_t size : {kMaxLegacyFileSize, kMaxLegacyFileSize + 1, int64_t{3} << 31}) {
        SCOPED_TRACE(size);
        tree.Write("home/big.dat");
        // Growing an empty file sets its size without the test writing a gigabyte of data.
        std::filesystem::resize_file(tree.Path("home/big.dat"), static_cast<uintmax_t>(size));
        int handle = -1;
        int length = 0;
        std::string log = CapturedLog([&] { length = FS_FOpenFileRead("big.dat", &handle); });
        // The limit itself is still accepted; only larger files are refused.
        if (size == kMaxLegacyFileSize) {
            EXPECT_EQ(length, kMaxLegacyFileSize);
            EXPECT_GT(handle, 0);
            FS_FCloseFile(handle);
            continue;
        }
        EXPECT_EQ(length, -1);
        EXPECT_EQ(handle, 0);
        EXPECT_THAT(log, HasSubstr("^3Warn: FS_FOpenFileRead: Failed to open 'big.dat' for reading: size " +
                                   std::to_string(size) + " is too large"));
        FS_GameOpenResult game{};
        // A module's name is resolved below "game", and the log names the file with that folder in
        // front.
        tree.Write("home/game/big.dat");
        std::filesystem::resize_file(tree.Path("home/game/big.dat"), static_cast<uintmax_t>(size));
        log = CapturedLog([&] { game = FS_Game_FOpenFileByMode("big.dat", true, 0, FS_OWNER_CGAME); });
        EXPECT_EQ(game.result, -1);
        EXPECT_EQ(game.handle, 0);
        EXPECT_THAT(log, HasSubstr("FS_SV_FOpenFileRead: Failed to open 'game/big.dat' for reading: size "));
    }
    // None of the refusals kept a handle.
    EXPECT_EQ(FS_FOpenFileWrite("after.txt"), 1);
}

// Until the close, the old content stays under the final name and the new content lives in
// "k.cfg.tmp"; the close swaps them and leaves no temporary file.
TEST_F(LegacyFilesTest, TemporaryFileReplacesTargetOnlyAtClose)
{
    tree.Write("home/cfg/k.cfg", "old");
    int handle = FS_FOpenFileWrite("cfg/k.cfg", true);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(FS_Write("new data", 8, handle), 8);
    // The position counts what was written through the handle, whether or not it has reached the
    // disk yet.
    EXPECT_EQ(FS_FTell(handle), 8);
    EXPECT_EQ(tree.Read("home/cfg/k.cfg"), "old");
    EXPECT_TRUE(tree.Exists("home/cfg/k.cfg.tmp"));
    EXPECT_EQ(FS_FCloseFile(handle), 0);
    EXPECT_EQ(tree.Read("home/cfg/k.cfg"), "new data");
    EXPECT_FALSE(tree.Exists("home/cfg/k.cfg.tmp"));
}

// Configs hold passwords and partial downloads hold what the user fetched: whatever writes
// them, and whatever mode an older file had, they end up 0600. The umask of 0 shows a file
// created or kept 0666 or 0644.
TEST_F(LegacyFilesTest, WrittenFilesAreOwnerOnlyEvenWhenTheyExisted)
{
    struct Case {
        const char* name; // below the home path
        std::function<void()> write;
    };
    // One case for each way of writing: through a temporary file, directly, as a whole file, a
    // module's append, and a module's temporary file. The handle cases write nothing, since
    // opening and closing is enough to settle the mode.
    const Case cases[] = {
        {"config/autogen.cfg", [] { EXPECT_EQ(FS_FCloseFile(FS_FOpenFileWrite("config/autogen.cfg", true)), 0); }},
        {"pkg/map-x_1.kzp.tmp", [] { EXPECT_EQ(FS_FCloseFile(FS_FOpenFileWrite("pkg/map-x_1.kzp.tmp")), 0); }},
        {"config/whole.cfg", [] { EXPECT_TRUE(FS_WriteFile("config/whole.cfg", "x", 1)); }},
        {"game/appended.cfg", [] {
            FS_GameOpenResult answer = FS_Game_FOpenFileByMode("appended.cfg", true, 2, FS_OWNER_CGAME);
            EXPECT_EQ(FS_FCloseFile(answer.handle), 0);
        }},
        {"game/through.cfg", [] {
            FS_GameOpenResult answer = FS_Game_FOpenFileByMode("through.cfg", true, 4, FS_OWNER_CGAME);
            EXPECT_EQ(FS_FCloseFile(answer.handle), 0);
        }},
    };
    ::mode_t oldMask = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.Path(std::string("home/") + c.name);
        // First the file is created anew, then both it and a leftover temporary file exist with
        // mode 0644, so a path that merely reuses an old file would keep the wider mode.
        for (bool existed : {false, true}) {
            std::error_code ignored;
            // Both names are cleared so that the first round really creates the file; the error
            // for a missing file does not matter.
            std::filesystem::remove(path, ignored);
            std::filesystem::remove(path + ".tmp", ignored);
            if (existed) {
                tree.Write(std::string("home/") + c.name, "old");
                tree.Write(std::string("home/") + c.name + ".tmp", "stale");
                std::filesystem::permissions(path, std::filesystem::perms(0644));
                std::filesystem::permissions(path + ".tmp", std::filesystem::perms(0644));
            }
            c.write();
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            // The mask keeps the set-id and sticky bits along with the permissions and drops the
            // file type, so a stray special bit fails the test too.
            EXPECT_EQ(status.st_mode & 07777, 0600u) << (existed ? "rewritten" : "created");
        }
    }
    ::umask(oldMask);
}

TEST_F(LegacyFilesTest, FailedFlushNeverPutsTheTemporaryFileInPlace)
{
    struct Case {
        const char* name;
        bool flushedBeforeClose;
    };
    // The write error surfaces in the close's own flush, or earlier in someone's flush of
    // every stdio stream (log capture does one): either way the close must fail.
    const Case cases[] = { { "flushed by the close", false }, { "flushed before the close", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary file is a link to a device that is always full: the write is buffered,
        // the flush fails.
        tree.MakeDir("home");
        // Removes the entry itself and not what a link points to; the link below could not be made
        // over an existing name.
        std::filesystem::remove(tree.Path("home/k.cfg.tmp"));
        tree.Link("/dev/full", "home/k.cfg.tmp");
        int handle = FS_FOpenFileWrite("k.cfg", true);
        ASSERT_GT(handle, 0);
        // Reports all 4 bytes as written because they only reach the stream's buffer; the device
        // refuses them at the flush.
        EXPECT_EQ(FS_Write("lost", 4, handle), 4);
        if (c.flushedBeforeClose)
            std::fflush(nullptr);
        // Not under CapturedLog: capturing flushes every stdio stream, and the failure would
        // surface there instead of in the close.
        EXPECT_EQ(FS_FCloseFile(handle), -1);
        EXPECT_FALSE(tree.Exists("home/k.cfg"));
        // The failed close also removes the temporary name, so a later write starts afresh.
        EXPECT_FALSE(tree.Exists("home/k.cfg.tmp"));

        // The next user of the same record must not commit the failed write either.
        tree.Write("home/r.txt", "r");
        int reader = 0;
        ASSERT_EQ(FS_FOpenFileRead("r.txt", &reader), 1);
        // The same number shows that the record of the failed write is the one being reused; a
        // leftover "replace at close" state would act when the reader is closed.
        EXPECT_EQ(reader, handle);
        EXPECT_EQ(FS_FCloseFile(reader), 0);
        EXPECT_FALSE(tree.Exists("home/k.cfg"));
    }
}

// Four handles of three owners are open, and closing those of one owner must end exactly its two.
TEST_F(LegacyFilesTest, ClosingAnOwnersHandlesDiscardsItsTemporaryFiles)
{
    tree.Write("home/game/save.dat", "old save");
    int sgameTemp = FS_Game_FOpenFileByMode("save.dat", true, 4, FS_OWNER_SGAME).handle;
    int sgamePlain = FS_Game_FOpenFileByMode("log.txt", true, 2, FS_OWNER_SGAME).handle;
    int cgame = FS_Game_FOpenFileByMode("c.txt", true, 1, FS_OWNER_CGAME).handle;
    int engine = FS_FOpenFileWrite("e.txt");
    ASSERT_GT(sgameTemp, 0);
    ASSERT_GT(sgamePlain, 0);
    // This text goes to the temporary file and must be lost, while the appended "line" goes to the
    // real file and must be kept.
    FS_Write("new save", 8, sgameTemp);
    FS_Write("line", 4, sgamePlain);

    // The count of closed handles is logged at the verbose level, so the level is raised first;
    // the text is checked only if the logger then admits it.
    Cvar::SetValue("logs.level.fs", "verbose");
    std::string log = CapturedLog([] { FS_CloseAllForOwner(FS_OWNER_SGAME); });
    if (FS::detail::fsLogger.Admits(Log::Level::VERBOSE)) {
        EXPECT_THAT(log, HasSubstr("[FS] Closed 2 outstanding handles for owner 2"));
    }
    EXPECT_EQ(tree.Read("home/game/save.dat"), "old save");
    EXPECT_FALSE(tree.Exists("home/game/save.dat.tmp"));
    EXPECT_EQ(tree.Read("home/game/log.txt"), "line");
    EXPECT_EQ(DropMessage([&] { (void)FS_FTell(sgameTemp); }), "FS_CheckHandle: closed handle");
    EXPECT_EQ(DropMessage([&] { (void)FS_FTell(sgamePlain); }), "FS_CheckHandle: closed handle");
    // The handles of the other module and of the engine still accept writes.
    EXPECT_EQ(FS_Write("c", 1, cgame), 1);
    EXPECT_EQ(FS_Write("e", 1, engine), 1);

    // Calling it again is harmless and finds nothing left to close.
    log = CapturedLog([] { FS_CloseAllForOwner(FS_OWNER_SGAME); });
    if (FS::detail::fsLogger.Admits(Log::Level::VERBOSE)) {
        EXPECT_THAT(log, HasSubstr("Closed 0 outstanding handles for owner 2"));
    }
}

TEST_F(LegacyFilesTest, PrintfWritesTextOfAnyLength)
{
    int handle = FS_FOpenFileWrite("bindings.cfg");
    std::string longText(5000, 'b');
    // Besides the 5000 characters there are 8 in front, from "bind" to the opening quote, and 2
    // behind, the closing quote and the newline.
    EXPECT_EQ(FS_Printf(handle, "bind %s \"%s\"\n", "x", longText), 5000 + 10);
    FS_FCloseFile(handle);
    EXPECT_EQ(tree.Read("home/bindings.cfg"), "bind x \"" + longText + "\"\n");
}

// Follows one file through writing, reading, asking for its length and deletion, then tries the
// failures of each step.
TEST_F(LegacyFilesTest, WholeFilesAndDeletion)
{
    EXPECT_TRUE(FS_WriteFile("dir/w.txt", "written", 7));
    void* buffer = nullptr;
    ASSERT_EQ(FS_ReadFile("dir/w.txt", &buffer), 7);
    // The string comparison relies on the 0 byte that follows the 7 bytes of the file.
    EXPECT_STREQ(static_cast<char*>(buffer), "written");
    FS_FreeFile(buffer);
    // Without a buffer the length is still answered and there is nothing to free.
    EXPECT_EQ(FS_ReadFile("dir/w.txt", nullptr), 7);
    // Any non-null value will do: the failed read has to overwrite it with null, so that a caller
    // cannot free a stale pointer.
    buffer = &buffer;
    EXPECT_EQ(FS_ReadFile("dir/none.txt", &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    FS_FreeFile(nullptr);

    EXPECT_EQ(FS_Delete("dir/w.txt"), 0);
    EXPECT_FALSE(tree.Exists("home/dir/w.txt"));
    // Deleting a file that is no longer there still answers 0; the failure shows only in the log.
    std::string log = CapturedLog([] { EXPECT_EQ(FS_Delete("dir/w.txt"), 0); });
    EXPECT_THAT(log, HasSubstr("Failed to delete file 'dir/w.txt': "));
    // A name that climbs out of the home path is refused, and nothing appears beside it.
    log = CapturedLog([] { EXPECT_FALSE(FS_WriteFile("../out.txt", "x", 1)); });
    EXPECT_THAT(log, HasSubstr("Failed to write file '../out.txt': "));
    EXPECT_FALSE(tree.Exists("out.txt"));
}

TEST_F(LegacyFilesTest, ListFilesJoinsPackagesAndHome)
{
    LoadPakWith({{"maps/a.bsp", "a"}, {"maps/b.txt", "b"}, {"maps/sub/c.bsp", "c"}});
    // Copies the names out and frees the list, and checks on the way that the count leaves out the
    // terminating null. A multiset ignores the order but keeps duplicates.
    auto list = [](const char* directory, const char* extension) {
        int count = -1;
        char** names = FS_ListFiles(directory, extension, &count);
        std::vector<std::string> result;
        for (char** name = names; *name; name++)
            result.emplace_back(*name);
        EXPECT_EQ(count, static_cast<int>(result.size()));
        FS_FreeFileList(names);
        return std::multiset<std::string>(result.begin(), result.end());
    };
    using Set = std::multiset<std::string>;
    EXPECT_EQ(list("maps", ".bsp"), Set{"a.bsp"});
    // "sub/c.bsp" is missing because only files directly in the directory are listed.
    EXPECT_EQ(list("maps", nullptr), (Set{"a.bsp", "b.txt"}));
    // The package holds a folder "sub", but directories are taken from the home path only.
    EXPECT_EQ(list("maps", "/"), Set{});

    tree.Write("home/maps/a.bsp");
    tree.Write("home/maps/home.bsp");
    tree.MakeDir("home/maps/mine");
    // A file found in both places is listed twice; the two sources are joined, not merged.
    EXPECT_EQ(list("maps", ".bsp"), (Set{"a.bsp", "a.bsp", "home.bsp"}));
    EXPECT_EQ(list("maps", "/"), Set{"mine"});
    // A refused directory gives an empty list that still ends in null, so the loop in the helper
    // can run over it.
    EXPECT_EQ(list("../maps", nullptr), Set{});
    FS_FreeFileList(nullptr);
}

// Runs a table of names, modes and wanted or unwanted handles, then checks the tree for what the
// opens created.
TEST_F(LegacyFilesTest, ModuleOpensByMode)
{
    tree.Write("home/game/r.txt", "read me");
    struct Case {
        const char* name;
        bool wantHandle;
        uint32_t mode;
        int result; // a handle is expected with every result of 0 or more
    };
    // For reading, the result is existence (1 or 0) without a handle and the length with one, 7
    // for "read me". The writing modes answer 0 on success, and -1 for a path that leaves the
    // folder or for an unwanted handle.
    const Case cases[] = {
        {"r.txt", false, 0, 1},
        {"none.txt", false, 0, 0},
        {"r.txt", true, 0, 7},
        {"none.txt", true, 0, -1},
        {"../x", true, 1, -1},
        {"../x", true, 2, -1},
        {"../x", true, 4, -1},
        {"nohandle.txt", false, 1, -1},
        {"nohandle.txt", false, 2, -1},
        {"nohandle.txt", false, 4, -1},
        {"w.txt", true, 1, 0},
        {"t.txt", true, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        FS_GameOpenResult answer = FS_Game_FOpenFileByMode(c.name, c.wantHandle, c.mode, FS_OWNER_CGAME);
        EXPECT_EQ(answer.result, c.result);
        if (c.wantHandle && c.result >= 0) {
            EXPECT_GT(answer.handle, 0);
            // Drops, and so fails the test, if the new handle was not given to the requesting
            // module.
            FS_CheckHandleOwner(answer.handle, FS_OWNER_CGAME);
            // For mode 4 this close is what puts "t.txt" in place, so the existence check below
            // depends on it.
            FS_FCloseFile(answer.handle);
        } else {
            EXPECT_EQ(answer.handle, 0);
        }
    }
    // Without a wanted handle the writing modes must not even create the file.
    EXPECT_FALSE(tree.Exists("home/game/nohandle.txt"));
    EXPECT_FALSE(tree.Exists("x"));
    EXPECT_TRUE(tree.Exists("home/game/w.txt"));
    EXPECT_TRUE(tree.Exists("home/game/t.txt"));
    EXPECT_EQ(DropMessage([] { (void)FS_Game_FOpenFileByMode("r.txt", true, 7, FS_OWNER_CGAME); }),
        "FS_Game_FOpenFileByMode: bad mode 7");

    // Appending with flush reaches the file at each write.
    tree.Write("home/game/log.txt", "one ");
    FS_GameOpenResult log = FS_Game_FOpenFileByMode("log.txt", true, 3, FS_OWNER_SGAME);
    ASSERT_EQ(log.result, 0);
    FS_Write("two", 3, log.handle);
    // Read while the handle is still open, so the text can only be there because the write itself
    // flushed it.
    EXPECT_EQ(tree.Read("home/game/log.txt"), "one two");
    FS_FCloseFile(log.handle);
}

} // namespace
