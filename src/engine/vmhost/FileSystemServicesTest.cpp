/*
 * Runs the file-system requests through a test channel against real files and packages in a
 * temporary tree. Each test prepares files or packages, sends messages through the fixture's
 * helpers, and compares the replies with the engine's own lists or with what `stat` reports. The
 * engine's package state is global, so the tests change it directly and then check how the handler
 * presents it.
 */
#include "engine/vmhost/FileSystemServices.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/testing/PakSetFixture.h"
#include "engine/vmhost/testing/ServicesPeer.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace {

// Adds the calling side to the package fixture: a request goes through the peer, is served by
// `HandleFileSystemSyscall`, and comes back as a decoded reply.
class FileSystemServices : public FS::Test::PakSetFixture {
protected:
    // Returns all reply values as a tuple. The handler ignores the major number, so the tests
    // cover only the choice by minor.
    template <typename Msg, typename... Args>
    typename Msg::Results Call(Args&&... args)
    {
        return peer.Call<Msg>(
            [](uint32_t, uint32_t minor, IPC::Reader reader, IPC::Channel& channel) {
                FS::HandleFileSystemSyscall(minor, std::move(reader), channel, "SGame");
            },
            std::forward<Args>(args)...);
    }
    // Shortcut for messages with a reply value; a message without one, such as the package load,
    // has to use `Call`.
    template <typename Msg, typename... Args>
    auto Result(Args&&... args)
    {
        return std::get<0>(Call<Msg>(std::forward<Args>(args)...));
    }

    IPCTest::ServicesPeer peer;
};

// Compares device and inode, because a passed descriptor may have another number than the engine's
// and still refer to the same file. A failing `fstat` or `stat` counts as not the same.
bool IsSameFile(int fd, const std::string& path)
{
    struct stat byFd {};
    struct stat byPath {};
    return fstat(fd, &byFd) == 0 && stat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

TEST_F(FileSystemServices, PackageStatePassesTheZipDescriptorsInLoadOrder)
{
    std::string second = MakePak("second_1.0.kzp", {{"b.txt", "b"}});
    std::string first = MakePak("first_1.0.kzp", {{"a.txt", "a"}});
    MakeDirPak("folder_1.0.kzpdir", {{"c.txt", "c"}});
    FS::libPath = "/lib/of/test";
    // The load order differs from the creation order and from the alphabetical one, so a reply
    // sorted either way would fail below. Only "first" gets a path prefix.
    for (const char* name : {"second", "folder", "first"})
        FS::PakPath::LoadPak(*FS::FindPak(name), std::nullopt, name == std::string("first") ? "a" : "", FS::PakPath::Dependencies::Skip);

    FS::PackageStateMsg state = Result<FS::FSInitializeMsg>();
    EXPECT_EQ(state.homePath, FS::homePath);
    EXPECT_EQ(state.libPath, "/lib/of/test");
    ASSERT_EQ(state.availablePaks.size(), FS::availablePaks.size());
    for (size_t i = 0; i < state.availablePaks.size(); i++)
        EXPECT_EQ(state.availablePaks[i].path, FS::availablePaks[i].path);

    ASSERT_EQ(state.loadedPaks.size(), 3u);
    std::vector<std::string> names;
    for (const FS::LoadedPakRecordMsg& pak : state.loadedPaks)
        names.push_back(pak.pak.name);
    EXPECT_EQ(names, (std::vector<std::string> {"second", "folder", "first"}));
    // Only the two zip packages carry a descriptor; the folder package between them has none.
    ASSERT_TRUE(state.loadedPaks[0].descriptor);
    EXPECT_FALSE(state.loadedPaks[1].descriptor);
    ASSERT_TRUE(state.loadedPaks[2].descriptor);
    // The received descriptors belong to the reader, so they are handed to file handles.
    IPC::FileHandle secondFd(*state.loadedPaks[0].descriptor);
    IPC::FileHandle firstFd(*state.loadedPaks[2].descriptor);
    EXPECT_TRUE(IsSameFile(secondFd.Fd(), second));
    EXPECT_TRUE(IsSameFile(firstFd.Fd(), first));
    EXPECT_EQ(state.loadedPaks[1].pak.type, static_cast<uint32_t>(FS::PAK_DIR));
    EXPECT_EQ(state.loadedPaks[2].pathPrefix, "a");
    // The engine keeps nanoseconds, the message whole seconds.
    EXPECT_EQ(state.loadedPaks[0].timestamp, FS::loadedPaks[0].timestamp / 1000000000);
    EXPECT_EQ(state.loadedPaks[0].realChecksum, FS::loadedPaks[0].realChecksum);

    ASSERT_EQ(state.fileIndex.size(), FS::fileMap.size());
    for (const FS::FileIndexRecordMsg& entry : state.fileIndex) {
        SCOPED_TRACE(entry.path);
        auto it = FS::fileMap.find(entry.path);
        ASSERT_NE(it, FS::fileMap.end());
        EXPECT_EQ(entry.pakIndex, it->second.pakIndex);
        EXPECT_EQ(entry.offset, it->second.offset);
    }
}

TEST_F(FileSystemServices, HomePathRequestsStayBelowGame)
{
    // Asked before the game folder is created, so even the empty name, which stands for that
    // folder, doesn't exist.
    EXPECT_FALSE(Result<FS::FSHomePathFileExistsMsg>(std::string("")));
    tree.MakeDir("home/game/empty");
    tree.Write("home/game/a.txt", "a");
    tree.Write("home/game/.hidden", "h");
    tree.Write("home/x", "outside");
    EXPECT_TRUE(Result<FS::FSHomePathFileExistsMsg>(std::string("")));
    EXPECT_TRUE(Result<FS::FSHomePathFileExistsMsg>(std::string("a.txt")));
    EXPECT_TRUE(Result<FS::FSHomePathFileExistsMsg>(std::string("empty")));
    // From here on each request tries to climb out of the game folder to a file or folder that
    // does exist, so a refusal can't be mistaken for a missing target.
    EXPECT_FALSE(Result<FS::FSHomePathFileExistsMsg>(std::string("../x")));
    EXPECT_FALSE(Result<FS::FSHomePathDeleteFileMsg>(std::string("../x")));
    EXPECT_FALSE(Result<FS::FSHomePathMoveFileMsg>(std::string("../x"), std::string("stolen")));
    // For the optional replies, `EXPECT_FALSE` checks that the value is absent, not that it is
    // zero.
    EXPECT_FALSE(Result<FS::FSHomePathTimestampMsg>(std::string("../x")));
    EXPECT_FALSE(Result<FS::FSHomePathListFilesMsg>(std::string("..")));
    EXPECT_FALSE(Result<FS::FSHomePathListFilesRecursiveMsg>(std::string("../")));
    // Neither the delete nor the move above may have touched the outside file.
    EXPECT_EQ(tree.Read("home/x"), "outside");

    struct stat info {};
    ASSERT_EQ(stat(tree.Path("home/game/a.txt").c_str(), &info), 0);
    // The expected time is the later of the modification and the status change.
    EXPECT_EQ(Result<FS::FSHomePathTimestampMsg>(std::string("a.txt")), std::max(info.st_mtime, info.st_ctime));
    EXPECT_FALSE(Result<FS::FSHomePathTimestampMsg>(std::string("missing")));

    EXPECT_FALSE(Result<FS::FSHomePathListFilesMsg>(std::string("missing")));
    // An empty folder yields a present but empty list, unlike the missing folder above.
    EXPECT_EQ(Result<FS::FSHomePathListFilesMsg>(std::string("empty")), std::vector<std::string>());
    auto listed = *Result<FS::FSHomePathListFilesMsg>(std::string(""));
    // Directory order isn't fixed, so the names are sorted before comparing. The hidden file is
    // left out and the folder carries a trailing slash.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> {"a.txt", "empty/"}));

    tree.Write("home/game/b.txt", "b");
    // The destination already exists and is replaced: "a.txt" holds "b" afterwards.
    EXPECT_TRUE(Result<FS::FSHomePathMoveFileMsg>(std::string("b.txt"), std::string("a.txt")));
    EXPECT_EQ(tree.Read("home/game/a.txt"), "b");
    EXPECT_FALSE(tree.Exists("home/game/b.txt"));
    tree.Write("home/game/empty/deep/c.txt", "c");
    auto recursive = *Result<FS::FSHomePathListFilesRecursiveMsg>(std::string("empty"));
    // Recursive names are relative to the requested folder, and a folder comes before its
    // contents.
    EXPECT_EQ(recursive, (std::vector<std::string> {"deep/", "deep/c.txt"}));
    EXPECT_TRUE(Result<FS::FSHomePathDeleteFileMsg>(std::string("a.txt")));
    // The second delete of the same file fails because the first one removed it.
    EXPECT_FALSE(Result<FS::FSHomePathDeleteFileMsg>(std::string("a.txt")));
}

TEST_F(FileSystemServices, PakTimestampsAndLoads)
{
    MakePak("zipped_1.0.kzp", {{"z.txt", "z"}});
    MakeDirPak("folder_1.0.kzpdir", {{"d.txt", "d"}});
    FS::PakPath::LoadPak(*FS::FindPak("zipped"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    FS::PakPath::LoadPak(*FS::FindPak("folder"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    // Three refusals: index 0 is a zip package, index 2 is one past the two loaded packages, and
    // the last name leads back to an existing file but goes through the parent folder.
    EXPECT_FALSE(Result<FS::FSPakPathTimestampMsg>(uint32_t {0}, std::string("z.txt")));
    EXPECT_FALSE(Result<FS::FSPakPathTimestampMsg>(uint32_t {2}, std::string("d.txt")));
    EXPECT_FALSE(Result<FS::FSPakPathTimestampMsg>(uint32_t {1}, std::string("../folder_1.0.kzpdir/d.txt")));
    struct stat info {};
    ASSERT_EQ(stat(tree.Path("pkg/folder_1.0.kzpdir/d.txt").c_str(), &info), 0);
    EXPECT_EQ(Result<FS::FSPakPathTimestampMsg>(uint32_t {1}, std::string("d.txt")), std::max(info.st_mtime, info.st_ctime));

    std::string archive = MakePak("later_1.0.kzp", {{"l.txt", "l"}});
    // The load request wants a position in the available packages, so the iterator distance is
    // turned into an index.
    auto index = static_cast<uint32_t>(std::find_if(FS::availablePaks.begin(), FS::availablePaks.end(),
                                           [](const FS::PakInfo& pak) { return pak.name == "later"; })
        - FS::availablePaks.begin());
    // An index equal to the list size is the first invalid one; the call is answered and nothing
    // gets loaded.
    Call<FS::FSPakPathLoadPakMsg>(static_cast<uint32_t>(FS::availablePaks.size()), std::nullopt, std::string(), false);
    EXPECT_EQ(FS::loadedPaks.size(), 2u);
    {
        // The capture lives only in this block, so it collects just the lines logged around the
        // load with the wrong checksum.
        CaptureTarget capture;
        Call<FS::FSPakPathLoadPakMsg>(index, std::optional<uint32_t> {0x12345678}, std::string(), false);
        bool logged = std::any_of(capture.lines.begin(), capture.lines.end(), [&](const std::string& line) {
            return line.find("Could not load pak " + archive + ": ") != std::string::npos;
        });
        EXPECT_TRUE(logged);
    }
    // A refused package keeps its failure; another one loads.
    EXPECT_FALSE(FS::PakPath::FileExists("l.txt"));
    MakePak("other_1.0.kzp", {{"o.txt", "o"}});
    // The position is looked up anew, after the package has been added to the list.
    auto other = std::find_if(FS::availablePaks.begin(), FS::availablePaks.end(), [](const FS::PakInfo& pak) { return pak.name == "other"; });
    Call<FS::FSPakPathLoadPakMsg>(static_cast<uint32_t>(other - FS::availablePaks.begin()), std::nullopt, std::string(), false);
    EXPECT_TRUE(FS::PakPath::FileExists("o.txt"));
}

} // namespace
