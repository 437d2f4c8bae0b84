/*
 * Checks the visible behaviour of FS::HomePath, FS::RawPath and FS::File against real files in a
 * TestTree. The fixture points the global FS::homePath at that tree, so a test can act through the
 * file-system calls and look at the result through the tree, stat or fcntl, or prepare files the
 * other way round. A derived fixture adds a tree on /dev/shm, which makes a move cross file
 * systems. homePath, the umask, resource limits and signal handlers belong to the whole process,
 * so a test that changes one has to put it back.
 */
#include "engine/filesystem/HomePath.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/filesystem/testing/TestTree.h"

namespace {

using FS::Test::TestTree;

// GoogleTest builds a new fixture object for each test, and the tree is a member, so tests can
// reuse file names without seeing each other's files.
class HomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion is fatal because an empty root would leave homePath empty, and the test
        // would then work outside its own tree.
        ASSERT_FALSE(tree.Root().empty());
        FS::homePath = tree.Root();
    }
    // homePath outlives the fixture, so it must not keep naming a tree that is gone.
    void TearDown() override { FS::homePath.clear(); }

    static mode_t ModeOf(const std::string& path)
    {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        // The mask drops the file-type bits: a regular file with st_mode 0100600 gives 0600.
        return status.st_mode & 07777;
    }

    TestTree tree;
};

// Drops the order of a listing, because the order in which a directory yields its entries is not
// fixed. A test that cares about order collects into a vector instead.
template <typename Range>
std::set<std::string> Listed(Range range)
{
    std::set<std::string> names;
    for (const std::string& name : range)
        names.insert(name);
    return names;
}

TEST_F(HomeTest, WriteCreatesParentFoldersOwnerOnly)
{
    std::error_code err;
    FS::File file = FS::HomePath::OpenMode("a/b/c.txt", FS::MODE_WRITE, err);
    ASSERT_FALSE(err) << err.message();
    ASSERT_TRUE(file);
    file.Write("hello", 5);
    // Closing first pushes the buffered bytes out; the tree reads the file separately and could
    // otherwise find it empty.
    file.Close();
    EXPECT_EQ(tree.Read("a/b/c.txt"), "hello");
    EXPECT_EQ(ModeOf(tree.Path("a")), 0700u);
    EXPECT_EQ(ModeOf(tree.Path("a/b")), 0700u);
}

TEST_F(HomeTest, ReadOfMissingFileFailsWithEnoentAndCreatesNothing)
{
    std::error_code err;
    FS::File file = FS::HomePath::OpenMode("a/b/c.txt", FS::MODE_READ, err);
    EXPECT_FALSE(file);
    EXPECT_EQ(err, std::errc::no_such_file_or_directory);
    // A failed read must not create the parent folders a and a/b, as the same name does when
    // opened for writing.
    EXPECT_TRUE(tree.IsEmpty());

    EXPECT_THROW((void)FS::HomePath::OpenMode("a/b/c.txt", FS::MODE_READ), std::system_error);
    // The overload without an error code throws, and FS::ThrowingError must be false again once
    // the exception has been caught.
    EXPECT_FALSE(FS::ThrowingError);
}

// On Linux a plain read-only open of a directory succeeds and only the first read fails, so the
// error has to be raised by OpenMode itself.
TEST_F(HomeTest, ReadOfDirectoryFailsWithEisdir)
{
    tree.MakeDir("d");
    std::error_code err;
    FS::File file = FS::HomePath::OpenMode("d", FS::MODE_READ, err);
    EXPECT_FALSE(file);
    EXPECT_EQ(err, std::errc::is_a_directory);
}

TEST_F(HomeTest, InvalidNamesFailBeforeTouchingTheDisk)
{
    // Home is moved one level down so that a name such as "../x" would land in the tree's root,
    // where the checks at the end can see it.
    tree.MakeDir("home");
    FS::homePath = tree.Path("home");
    constexpr std::string_view kNames[] = {"../x", "/x", ".x", "dir/", "a b", "a//b", ""};
    constexpr FS::openMode kModes[] = {FS::MODE_READ, FS::MODE_WRITE, FS::MODE_APPEND, FS::MODE_EDIT};
    for (std::string_view name : kNames) {
        // Each name is tried in each mode, 7 times 4 or 28 opens, because the modes that create
        // files must refuse a name just as reading does.
        for (FS::openMode mode : kModes) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            std::error_code err;
            FS::File file = FS::HomePath::OpenMode(name, mode, err);
            EXPECT_FALSE(file);
            EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
        }
        try {
            (void)FS::HomePath::OpenWrite(name);
            ADD_FAILURE() << "no exception for " << name;
        } catch (const FS::filesystem_exception& e) {
            // The message quotes the name as given: "../x" yields "Filename contains invalid
            // characters [../x]".
            EXPECT_EQ(std::string(e.what()), "Filename contains invalid characters [" + std::string(name) + "]");
        }
    }
    std::error_code err;
    FS::HomePath::DeleteFile("../home", err);
    EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
    // MoveFile takes the destination first, so this call has a valid destination and an invalid
    // source; both names are checked.
    FS::HomePath::MoveFile("x", "../y", err);
    EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
    (void)FS::HomePath::FileTimestamp(".x", err);
    EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
    (void)FS::HomePath::ListFiles("../", err);
    EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
    // The folder does exist, but FileExists has no way to report an error and answers false for an
    // invalid name.
    EXPECT_FALSE(FS::HomePath::FileExists("../home"));

    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("home")));
    EXPECT_FALSE(tree.Exists("x"));
    EXPECT_FALSE(tree.Exists("dir"));
}

// The inner block closes the new file before its existence is checked. Edit mode neither truncates
// nor starts at the end, which the second half shows with a file that already has contents.
TEST_F(HomeTest, EditCreatesMissingAndKeepsExistingAtOffsetZero)
{
    {
        FS::File file = FS::HomePath::OpenMode("new.txt", FS::MODE_EDIT);
        ASSERT_TRUE(file);
        EXPECT_EQ(file.Length(), 0u);
    }
    EXPECT_TRUE(tree.Exists("new.txt"));

    tree.Write("old.txt", "abcdef");
    FS::File file = FS::HomePath::OpenMode("old.txt", FS::MODE_EDIT);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::ftell(file.GetHandle()), 0);
    char first[3] = {};
    EXPECT_EQ(file.Read(first, 3), 3u);
    EXPECT_EQ(std::string(first, 3), "abc");
    // C requires a repositioning call between reading and writing on the same update stream. It
    // also returns to offset 0, so "XY" replaces "ab" and the other four bytes stay: "XYcdef".
    std::fseek(file.GetHandle(), 0, SEEK_SET);
    file.Write("XY", 2);
    file.Close();
    EXPECT_EQ(tree.Read("old.txt"), "XYcdef");
}

TEST_F(HomeTest, AppendAndWriteModes)
{
    tree.Write("log.txt", "one\n");
    FS::File append = FS::HomePath::OpenMode("log.txt", FS::MODE_APPEND);
    append.Write("two\n", 4);
    append.Close();
    EXPECT_EQ(tree.Read("log.txt"), "one\ntwo\n");

    // Nothing is written here, so the empty result shows that opening in write mode truncates by
    // itself.
    FS::File write = FS::HomePath::OpenWrite("log.txt");
    write.Close();
    EXPECT_EQ(tree.Read("log.txt"), "");
}

TEST_F(HomeTest, OwnerOnlyFilesAreCreated0600)
{
    ::mode_t old = ::umask(0);
    // Both files are opened under a umask of 0, so the modes on disk are exactly the requested
    // ones; a umask of 022 would turn 0666 into 0644 and hide the difference.
    FS::File secret = FS::HomePath::OpenMode("keys/id.key", FS::MODE_WRITE, FS::FileAccess::OwnerOnly);
    FS::File shared = FS::HomePath::OpenMode("keys/public.txt", FS::MODE_WRITE);
    ::umask(old);
    // The umask is restored before this fatal assertion, which would otherwise leave the test
    // early and pass a umask of 0 on to later tests.
    ASSERT_TRUE(secret);
    EXPECT_EQ(ModeOf(tree.Path("keys/id.key")), 0600u);
    EXPECT_EQ(ModeOf(tree.Path("keys/public.txt")), 0666u);
    // The parent folder stays private even with a umask of 0, so its mode comes from the creating
    // call.
    EXPECT_EQ(ModeOf(tree.Path("keys")), 0700u);
}

// Without FD_CLOEXEC, a program started by exec would inherit the open files. Reading and writing
// are both checked.
TEST_F(HomeTest, DescriptorsAreCloseOnExec)
{
    tree.Write("f", "x");
    FS::File file = FS::HomePath::OpenMode("f", FS::MODE_READ);
    FS::File written = FS::HomePath::OpenMode("g", FS::MODE_WRITE);
    EXPECT_TRUE(::fcntl(::fileno(file.GetHandle()), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(::fileno(written.GetHandle()), F_GETFD) & FD_CLOEXEC);
}

TEST_F(HomeTest, ReadAllCopyToAndClose)
{
    std::string big(200000, '\0');
    // Multiplying by 7 and keeping the low byte runs through all 256 byte values, zero and newline
    // included: index 37 gives 259, stored as 3. Any text translation or stop at a NUL would show
    // up.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>(i * 7);
    tree.Write("big.bin", big);
    FS::File in = FS::HomePath::OpenMode("big.bin", FS::MODE_READ);
    EXPECT_EQ(in.Length(), big.size());
    EXPECT_EQ(in.ReadAll(), big);

    // ReadAll left the stream at its end. CopyTo starts from the current position, so after this
    // seek it copies 200000 - 100 = 199900 bytes.
    std::fseek(in.GetHandle(), 100, SEEK_SET);
    FS::File out = FS::HomePath::OpenWrite("copy.bin");
    in.CopyTo(out);
    out.Close();
    EXPECT_FALSE(out);
    EXPECT_EQ(tree.Read("copy.bin"), big.substr(100));

    // The error is set beforehand to show that closing a closed file leaves the caller's error
    // code alone instead of clearing it.
    std::error_code err = std::make_error_code(std::errc::io_error);
    out.Close(err);
    EXPECT_EQ(err, std::errc::io_error) << "closing a closed file reports nothing";
}

TEST_F(HomeTest, ShortReadIsNoErrorButFailedTransfersAre)
{
    tree.Write("f.txt", "abc");
    FS::File reader = FS::HomePath::OpenMode("f.txt", FS::MODE_READ);
    char buffer[16];
    // Here the preset error must be gone afterwards: a successful Read clears the code, even when
    // it gets 3 of the 16 bytes asked for.
    std::error_code err = std::make_error_code(std::errc::io_error);
    EXPECT_EQ(reader.Read(buffer, sizeof buffer, err), 3u);
    EXPECT_FALSE(err) << "end of file is not an error";

    // The stream was opened for reading only, so the write fails with EBADF; the second call shows
    // the same failure as an exception.
    reader.Write("x", 1, err);
    EXPECT_EQ(err, std::errc::bad_file_descriptor);
    EXPECT_THROW(reader.Write("x", 1), std::system_error);

    FS::File writer = FS::HomePath::OpenWrite("g.txt");
    EXPECT_EQ(writer.Read(buffer, sizeof buffer, err), 0u);
    EXPECT_EQ(err, std::errc::bad_file_descriptor);
}

TEST_F(HomeTest, FileExistsAndDelete)
{
    tree.Write("f.txt");
    tree.MakeDir("d");
    EXPECT_TRUE(FS::HomePath::FileExists("f.txt"));
    // Existence covers directories too, not just regular files.
    EXPECT_TRUE(FS::HomePath::FileExists("d"));
    EXPECT_FALSE(FS::HomePath::FileExists("g.txt"));
    FS::HomePath::DeleteFile("f.txt");
    EXPECT_FALSE(tree.Exists("f.txt"));
    std::error_code err;
    FS::HomePath::DeleteFile("f.txt", err);
    EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

TEST_F(HomeTest, TimestampIsLaterOfModificationAndStatusChange)
{
    tree.Write("f.txt", "x");
    // utimes can set the access and modification times but not the status-change time, which the
    // kernel sets to the present. That makes the status change the later of the two.
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimes(tree.Path("f.txt").c_str(), old), 0);
    struct stat status {};
    ASSERT_EQ(::stat(tree.Path("f.txt").c_str(), &status), 0);
    // The result is in nanoseconds but holds whole seconds only: a change at 1700000000.5 s gives
    // 1700000000000000000. The cast comes first so that the product is computed in 64 bits.
    EXPECT_EQ(FS::HomePath::FileTimestamp("f.txt"), int64_t(status.st_ctim.tv_sec) * 1000000000);
    EXPECT_GT(status.st_ctim.tv_sec, 1000000000);

    std::error_code err;
    EXPECT_EQ(FS::HomePath::FileTimestamp("missing", err), 0);
    EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

TEST_F(HomeTest, MoveWithinOneFileSystemRenames)
{
    tree.Write("src.txt", "payload");
    tree.Write("dst.txt", "old");
    struct stat before {};
    ASSERT_EQ(::stat(tree.Path("src.txt").c_str(), &before), 0);
    // The destination comes first: src.txt replaces the existing dst.txt.
    FS::HomePath::MoveFile("dst.txt", "src.txt");
    struct stat after {};
    ASSERT_EQ(::stat(tree.Path("dst.txt").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a rename keeps the inode";
    EXPECT_EQ(tree.Read("dst.txt"), "payload");
    EXPECT_FALSE(tree.Exists("src.txt"));

    std::error_code err;
    FS::HomePath::MoveFile("dst.txt", "nothing.txt", err);
    EXPECT_EQ(err, std::errc::no_such_file_or_directory);
    EXPECT_EQ(tree.Read("dst.txt"), "payload") << "a failed rename does not fall back to a copy";
}

// A second tree on another file system, so that rename fails with EXDEV.
class CrossDeviceTest : public HomeTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the device comparison below needs the root of
        // the first tree.
        HomeTest::SetUp();
        struct stat home {}, shm {};
        // Different st_dev values prove that the two places are separate file systems. Where
        // /dev/shm is missing or on the same device, rename would work and the copy path would not
        // be reached, so the test is skipped.
        if (::stat("/dev/shm", &shm) != 0 || ::stat(tree.Root().c_str(), &home) != 0 || shm.st_dev == home.st_dev)
            GTEST_SKIP() << "no second file system";
        other = std::make_unique<TestTree>("/dev/shm");
        ASSERT_FALSE(other->Root().empty());
    }
    std::unique_ptr<TestTree> other;
};

TEST_F(CrossDeviceTest, MoveCopiesThenDeletesSource)
{
    std::string payload(300000, 'p');
    other->Write("src.bin", payload);
    tree.Write("dst/out.bin", "old");
    // Full OS paths are needed because homePath covers only one of the two trees.
    FS::RawPath::MoveFile(tree.Path("dst/out.bin"), other->Path("src.bin"));
    EXPECT_EQ(tree.Read("dst/out.bin"), payload);
    EXPECT_FALSE(other->Exists("src.bin"));
    // The copy is staged under the destination's name plus ".tmp", which must not remain after
    // success.
    EXPECT_FALSE(tree.Exists("dst/out.bin.tmp"));
}

TEST_F(CrossDeviceTest, FailedCopyLeavesDestinationWhole)
{
    other->Write("src.bin", std::string(100000, 'n'));
    tree.Write("out.bin", "old contents");

    // A file-size limit makes the copy's writes fail part-way (EFBIG instead of SIGXFSZ).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the old value can be restored without privileges. The
    // 100000-byte source is well over 4096, and both files were written before the limit applied.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::error_code err;
    FS::RawPath::MoveFile(tree.Path("out.bin"), other->Path("src.bin"), err);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    // After a failed copy the destination is unchanged, the partial temporary is gone and the
    // source still exists, so no data is lost.
    EXPECT_EQ(err, std::errc::file_too_large);
    EXPECT_EQ(tree.Read("out.bin"), "old contents");
    EXPECT_FALSE(tree.Exists("out.bin.tmp"));
    EXPECT_TRUE(other->Exists("src.bin"));
}

TEST_F(HomeTest, ListingSkipsHiddenBlankAndDanglingAndShowsLinksAsTargets)
{
    tree.Write("file.txt");
    tree.Write(".hidden");
    tree.Write("with blank.txt");
    tree.MakeDir("dir");
    tree.MakeDir(".git");
    tree.Link("file.txt", "filelink");
    tree.Link("dir", "dirlink");
    tree.Link("nowhere", "dangling");
    ASSERT_EQ(::mkfifo(tree.Path("pipe").c_str(), 0600), 0);

    // A trailing slash marks a directory, and a link is shown by what it points to, hence
    // "dirlink/" but "filelink". The FIFO carries the slash as well.
    std::set<std::string> expected = {"file.txt", "dir/", "filelink", "dirlink/", "pipe/"};
    EXPECT_EQ(Listed(FS::HomePath::ListFiles("")), expected);
    EXPECT_EQ(Listed(FS::RawPath::ListFiles(tree.Root() + "/")), expected);

    tree.Write("dir/inner.txt");
    // The folder may be named with or without its trailing slash, and the entries are relative to
    // it.
    EXPECT_EQ(Listed(FS::HomePath::ListFiles("dir")), std::set<std::string>{"inner.txt"});
    EXPECT_EQ(Listed(FS::HomePath::ListFiles("dir/")), std::set<std::string>{"inner.txt"});
}

TEST_F(HomeTest, ListingOfMissingDirectoryFails)
{
    std::error_code err;
    auto range = FS::HomePath::ListFiles("missing", err);
    EXPECT_EQ(err, std::errc::no_such_file_or_directory);
    // After an error the range is still usable and simply at its end, so a loop over it does
    // nothing.
    EXPECT_TRUE(range.AtEnd());
    EXPECT_THROW((void)FS::HomePath::ListFilesRecursive("missing/"), std::system_error);

    tree.Write("plain");
    (void)FS::HomePath::ListFiles("plain", err);
    EXPECT_EQ(err, std::errc::not_a_directory);
}

TEST_F(HomeTest, RecursiveListingPutsDirectoriesBeforeContents)
{
    tree.Write("x");
    tree.Write("d/y");
    tree.Write("d/e/z");
    // A hidden folder is skipped with everything below it, so neither d/.hidden nor its file may
    // appear.
    tree.Write("d/.hidden/secret");
    tree.MakeDir("d/empty");
    tree.Link("nowhere", "d/dangling");

    std::vector<std::string> order;
    for (const std::string& name : FS::HomePath::ListFilesRecursive(""))
        order.push_back(name);
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Sorting makes the comparison independent of the directory's own order. "d/e/z" sorts before
    // "d/empty/" because '/' is less than 'm'.
    EXPECT_EQ(sorted, (std::vector<std::string>{"d/", "d/e/", "d/e/z", "d/empty/", "d/y", "x"}));
    // Gives the index in the unsorted listing. Only the order of a folder against its own contents
    // is fixed, so siblings are not compared.
    auto position = [&](std::string_view name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(position("d/"), position("d/e/"));
    EXPECT_LT(position("d/"), position("d/y"));
    EXPECT_LT(position("d/e/"), position("d/e/z"));
    EXPECT_LT(position("d/"), position("d/empty/"));

    std::set<std::string> underD = Listed(FS::HomePath::ListFilesRecursive("d"));
    // Names are relative to the folder that was listed, so "d/e/z" becomes "e/z".
    EXPECT_EQ(underD, (std::set<std::string>{"e/", "e/z", "empty/", "y"}));
}

TEST_F(HomeTest, OnlyAnEmptySubdirectory)
{
    // Stepping into the last entry finds nothing there, so the recursive range has to end cleanly
    // after "e/".
    tree.MakeDir("top/e");
    EXPECT_EQ(Listed(FS::HomePath::ListFiles("top")), std::set<std::string>{"e/"});
    std::vector<std::string> all;
    for (const std::string& name : FS::HomePath::ListFilesRecursive("top"))
        all.push_back(name);
    EXPECT_EQ(all, std::vector<std::string>{"e/"});

    tree.MakeDir("void");
    EXPECT_TRUE(FS::HomePath::ListFilesRecursive("void").AtEnd());
    EXPECT_TRUE(FS::HomePath::ListFiles("void").AtEnd());
}

// Also checks that file completions carry no description. The set removes the order, which depends
// on the directory.
std::set<std::string> Candidates(const FS::CompletionList& list)
{
    std::set<std::string> result;
    for (const auto& [candidate, description] : list) {
        EXPECT_EQ(description, "");
        result.insert(candidate);
    }
    return result;
}

TEST_F(HomeTest, CompletionFollowsPrefixExtensionAndSubdirRules)
{
    tree.Write("config/autoexec.cfg");
    tree.Write("config/another.cfg");
    tree.Write("config/notes.txt");
    tree.Write("config/sub/a.cfg");
    tree.Write("config/sub/b.txt");
    tree.MakeDir("config/sub/inner");
    tree.Write("demos/match1.dm_86");
    tree.Write("demos/match2.dm_86");

    using Set = std::set<std::string>;
    using FS::HomePath::CompleteFilename;
    EXPECT_EQ(Candidates(CompleteFilename("a", "config", ".cfg", true, false)), (Set{"autoexec.cfg", "another.cfg"}));
    // The fourth argument lets subfolders through beside the files with the extension, so "sub/"
    // joins the two configs.
    EXPECT_EQ(Candidates(CompleteFilename("", "config", ".cfg", true, false)), (Set{"autoexec.cfg", "another.cfg", "sub/"}));
    EXPECT_EQ(Candidates(CompleteFilename("", "config", ".cfg", false, false)), (Set{"autoexec.cfg", "another.cfg"}));
    // With that argument false, a prefix that reaches into a subfolder finds nothing, although
    // config/sub/a.cfg exists.
    EXPECT_EQ(Candidates(CompleteFilename("sub/", "config", ".cfg", false, false)), Set{});
    EXPECT_EQ(Candidates(CompleteFilename("sub/a", "config", ".cfg", false, false)), Set{});
    // Candidates keep the folder part already typed, so they can replace the input as they are;
    // b.txt falls to the extension filter.
    EXPECT_EQ(Candidates(CompleteFilename("sub/", "config", ".cfg", true, false)), (Set{"sub/a.cfg", "sub/inner/"}));
    EXPECT_EQ(Candidates(CompleteFilename("sub/i", "config", ".cfg", true, false)), (Set{"sub/inner/"}));
    EXPECT_EQ(Candidates(CompleteFilename("", "config", "", false, false)),
        (Set{"autoexec.cfg", "another.cfg", "notes.txt", "sub/"}));
    // The last argument strips the extension: match1.dm_86 is offered as "match1". The prefix is
    // matched against the stripped name, which is why "match1." in the next check finds nothing.
    EXPECT_EQ(Candidates(CompleteFilename("m", "demos", "", false, true)), (Set{"match1", "match2"}));
    EXPECT_EQ(Candidates(CompleteFilename("match1.", "demos", "", false, true)), Set{});
    EXPECT_EQ(Candidates(CompleteFilename("A", "config", ".cfg", true, false)), Set{}) << "case-sensitive";
    // A missing folder means no candidates, not an exception.
    EXPECT_EQ(Candidates(CompleteFilename("", "missing", ".cfg", true, false)), Set{});
}

} // namespace
