/*
 * Drives the client's package downloads from the list in the gamestate to the finished file,
 * without a real game server. Tests put pairs of remote and local names in the connection's
 * downloadList, let CL_NextDownload request one, and hand hand-written svc_download bodies to
 * CL_ParseDownload. They then compare the log, the pending reliable commands, the files under the
 * home path and the count of completions. The HTTP tests add a local Python package host and pump
 * CL_WWWDownload until the transfer ends. Client state, cvars and package search paths are global,
 * so fixtures and loops reset what they touch before the next case.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/records/ReliableCommands.h"
#include "engine/client/downloads/DownloadList.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/session/DownloadsComplete.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/client/records/ClientFrame.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/client/testing/ServerMessageWriter.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/network/Message.h"
#include "engine/network/testing/PythonPeer.h"
#include "engine/network/protocol/ServerOpcodes.h"

namespace {

using ClientTest::ClientFixture;
using Sys::detail::DropMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Ends in a slash, so a script's file name can be appended directly.
const std::string kTools = VEXMOR_SOURCE_DIR "/src/engine/client/testdata/";

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes comparable with the package that was sent. A file that cannot be
    // opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::string HomeFile(const std::string& name)
{
    // The home path is looked up at each call, so the result follows whatever home the fixture has
    // set.
    return FS::homePath + "/" + name;
}

bool HomeHas(const std::string& name)
{
    // stat follows links and also succeeds for directories, so true means that something is there,
    // not that it is a regular file. A link whose target is missing counts as absent.
    struct stat status;
    return ::stat(HomeFile(name).c_str(), &status) == 0;
}

// A package made by the outside tool, with the checksum it computed.
struct Package {
    std::string bytes;
    // Kept as the text the tool printed, because the tests paste it into remote names such as
    // good_1_<checksum>.kzp.
    std::string checksum;
};

// With extraBytes, one more entry of that many random bytes.
Package MakePackage(const std::string& path, const std::string& seed, size_t extraBytes = 0)
{
    // With extraBytes at 0 the third argument is left off altogether instead of being passed as 0.
    std::string checksum = FS::Test::RunCommand("python3 " + kTools + "make_package.py " + path + " " + seed
        + (extraBytes ? " " + std::to_string(extraBytes) : std::string()));
    // The checksum becomes part of file names and commands, where the newline that ends the tool's
    // output would break the comparisons.
    while (!checksum.empty() && checksum.back() == '\n')
        checksum.pop_back();
    // The file can be read only now, after the command above has written it.
    return { ReadFile(path), checksum };
}

// An svc_download body (the opcode is the parser's) in a packed message, read from its start.
class DownloadMessage {
public:
    // m_msg is set up on this object's own m_bytes, so an instance should be used where it was
    // made and not copied. The writers return a reference, which lets a temporary be filled and
    // parsed within one expression.
    DownloadMessage() { MSG_Init(&m_msg, m_bytes, sizeof(m_bytes)); }
    // The file size goes with block 0 only, so later blocks pass nullopt; a size written there
    // would be read as the chunk length. An empty chunk ends the file, as in Block(3,
    // std::nullopt, "") after blocks 0 to 2.
    DownloadMessage& Block(int32_t block, std::optional<int32_t> fileSize, const std::string& chunk)
    {
        MSG_WriteShort(&m_msg, block);
        if (fileSize)
            MSG_WriteLong(&m_msg, *fileSize);
        MSG_WriteShort(&m_msg, static_cast<int32_t>(chunk.size()));
        MSG_WriteData(&m_msg, chunk.data(), static_cast<int32_t>(chunk.size()));
        return *this;
    }
    // A refusal is block 0 with a file size of -1, followed by the server's text where the chunk
    // would be.
    DownloadMessage& Refusal(const std::string& text)
    {
        MSG_WriteShort(&m_msg, 0);
        MSG_WriteLong(&m_msg, -1);
        MSG_WriteString(&m_msg, text.c_str());
        return *this;
    }
    // Block number -1 marks a redirect. baseLength is how many leading characters of url form the
    // base, the rest being the package's name; it is passed separately so that tests can send a
    // wrong one.
    DownloadMessage& Redirect(const std::string& url, int32_t size, int32_t baseLength)
    {
        MSG_WriteShort(&m_msg, -1);
        MSG_WriteString(&m_msg, url.c_str());
        MSG_WriteLong(&m_msg, size);
        MSG_WriteLong(&m_msg, baseLength);
        return *this;
    }
    // For bodies the other writers cannot form, such as a negative chunk length, and for values
    // placed behind a body.
    DownloadMessage& Raw(const std::function<void(msg_t&)>& write)
    {
        write(m_msg);
        return *this;
    }
    msg_t& Read()
    {
        // Byte and bit positions are both reset, because reading a packed message depends on the
        // two agreeing. What was written stays, so the same body can be read again.
        m_msg.readPos = 0;
        m_msg.bitPos = 0;
        return m_msg;
    }
    // A drop raised by the parser passes through to the caller, which catches it with DropMessage
    // where one is expected.
    void Parse() { CL_ParseDownload(Read()); }

private:
    uint8_t m_bytes[kMaxMsgLen] {};
    msg_t m_msg {};
};

// Counts the calls of the downloads-complete function. It lives outside the fixture so that the
// captureless lambda set in SetUp can reach it.
int completions = 0;

class Downloads : public ClientFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the lines below change client state and cvars on top
        // of what it prepares.
        ClientFixture::SetUp();
        completions = 0;
        CL_SetDownloadsCompleteFunction([] { ++completions; });
        // The tests look for messages of this logger in the captured text, some of which may be
        // below the usual notice level; TearDown sets it back to notice.
        Cvar::SetValue("logs.level.client.pakDownload", "debug");
        Cvar::SetValue("cl_allowDownload", "1");
        Client::Static().state = Client::ConnState::Downloading;
        // This record outlives a single test. A leftover temporary name would make an unrequested
        // download look requested, and a leftover restart flag would make the end of the list look
        // like a reload.
        Client::Static().downloadName.clear();
        Client::Static().downloadTempName.clear();
        Client::Static().downloadRestart = false;
        std::error_code ignored;
        // The folder is made anew so that no file from an earlier test can pass for a finished
        // download. It may not exist yet, so the error code is taken and ignored.
        std::filesystem::remove_all(HomeFile("pkg"), ignored);
        std::filesystem::create_directories(HomeFile("pkg"));
    }
    void TearDown() override
    {
        // Some tests end with a transfer still running, so it is stopped before the client state
        // under it is torn down.
        DL_StopDownload();
        // Takes the counting function away again, so that code running after this test no longer
        // calls it.
        CL_SetDownloadsCompleteFunction(nullptr);
        Cvar::SetValue("logs.level.client.pakDownload", "notice");
        ClientFixture::TearDown();
    }
    // Starts the download of one pair, as the gamestate's list would.
    static std::string Request(const std::string& remote, const std::string& local, const std::string& rest = "")
    {
        // The list is a run of "@remote@local" pairs, so rest has to begin with its own '@'. This
        // replaces any list left from before.
        Client::Connection().downloadList = "@" + remote + "@" + local + rest;
        return CapturedLog([] { CL_NextDownload(); });
    }
    // Commands pile up in the order they were queued until CL_ClearReliableCommands, so loops
    // clear them first and tests can compare the whole sequence, which also catches a command too
    // many.
    static std::vector<std::string> Commands() { return CL_PendingReliableCommands(); }
    // Separate from the home folder, so that a package made here for sending is not mistaken for
    // one that has been downloaded.
    ScratchDir packages;
};

// The gamestate of a server whose package list is paks.
void ParseGamestate(const std::string& paks)
{
    uint8_t bytes[kMaxMsgLen];
    msg_t msg;
    MSG_Init(&msg, bytes, sizeof(bytes));
    MSG_WriteLong(&msg, 1);
    SV_WriteOp(msg, svc_ops_e::svc_configstring);
    MSG_WriteShort(&msg, 1);
    // Only sv_paks varies here. It is the list the client checks against the packages it has, and
    // what is missing becomes the download list.
    MSG_WriteBigString(&msg, ("\\sv_serverid\\7\\sv_paks\\" + paks).c_str());
    SV_WriteOp(msg, svc_ops_e::svc_EOF);
    MSG_WriteLong(&msg, 0);
    // The message was just written, so it is turned back to its start for the parser.
    msg.readPos = 0;
    msg.bitPos = 0;
    CL_ParseGamestate(msg);
}

TEST_F(Downloads, GamestateListsEachMissingPackageAndFetchesThemInTurn)
{
    // The plain local name is taken: the second package keeps its checksum in its local name.
    std::ofstream(HomeFile("pkg/bbb_2.kzp")) << "an older copy";
    // For aaa the local name drops the checksum and becomes pkg/aaa_1.kzp. For bbb that name is
    // taken by the file above, so the local name stays pkg/bbb_2_12345678.kzp.
    const std::string log = CapturedLog([] { ParseGamestate("aaa_1_0000abcd.kzp bbb_2_12345678.kzp"); });

    EXPECT_THAT(log, HasSubstr("Need paks: '@aaa_1_0000abcd.kzp@pkg/aaa_1.kzp@bbb_2_12345678.kzp@pkg/bbb_2_12345678.kzp'"));
    EXPECT_THAT(log, HasSubstr("Requesting the download of 'pkg/aaa_1.kzp', with remote name 'aaa_1_0000abcd.kzp'"));
    const Client::ClientStatic& cls = Client::Static();
    EXPECT_EQ(cls.state, Client::ConnState::Downloading);
    EXPECT_EQ(cls.downloadName, "pkg/aaa_1.kzp");
    EXPECT_EQ(cls.downloadTempName, "pkg/aaa_1.kzp.tmp");
    // Remembered until the end of the list, where it makes the client reload its packages.
    EXPECT_TRUE(cls.downloadRestart);
    EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "aaa_1_0000abcd.kzp");
    // Size and count stand at 0 because no block has arrived yet.
    EXPECT_STREQ(Cvar_VariableString("cl_downloadSize"), "0");
    EXPECT_STREQ(Cvar_VariableString("cl_downloadCount"), "0");
    EXPECT_GT(Cvar_VariableValue("cl_downloadTime"), 0.0f);
    // Taking the first pair also removes the '@' before the next one, so the rest of the list no
    // longer begins with a separator.
    EXPECT_EQ(Client::Connection().downloadList, "bbb_2_12345678.kzp@pkg/bbb_2_12345678.kzp");
    EXPECT_THAT(Commands(), ElementsAre("download aaa_1_0000abcd.kzp"));

    // Called directly in place of a finished file: it moves on to the second pair whether or not
    // the first was received.
    CL_NextDownload();
    EXPECT_EQ(cls.downloadTempName, "pkg/bbb_2_12345678.kzp.tmp");
    EXPECT_THAT(Commands(), ElementsAre("download aaa_1_0000abcd.kzp", "download bbb_2_12345678.kzp"));
    EXPECT_EQ(completions, 0);
    // The third call finds the list empty, so it reports completion and queues no further command.
    CL_NextDownload();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(Downloads, GamestateWithoutDownloadsOrWithoutMissingPackagesCompletes)
{
    // With no packages named, nothing can be missing, so completion follows at once and without a
    // request.
    ParseGamestate("");
    EXPECT_EQ(completions, 1);
    Cvar::SetValue("cl_allowDownload", "0");
    // The setting matters only when something is missing: the same client that got through an
    // empty list drops here, before any command is queued.
    EXPECT_EQ(DropMessage([] { ParseGamestate("aaa_1_0000abcd.kzp"); }), "Client is missing paks but downloads are disabled");
    EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(Downloads, MissingPackagesWithoutAChecksumOrWithBadNamesAreNeverFetched)
{
    struct Row {
        FS::MissingPak pak;
        // The part of the package's name that the drop message must contain. For the 300-letter
        // name a short piece is enough.
        const char* named;
    };
    // In turn: no checksum, an old-style name without one, a name that climbs out of the folder, a
    // name holding the list's own '@' separator, and a name that is too long. The checksum is
    // written as eight hex digits, so 0x1234 appears as 00001234.
    const Row kRows[] = {
        { { "ccc", "1", 0 }, "ccc_1.kzp" },
        { { "legacy", "", 0 }, "legacy.pk3" },
        { { "../up", "1", 0x1234 }, "../up_1_00001234.kzp" },
        { { "a@b", "1", 0x1234 }, "a@b_1_00001234.kzp" },
        { { std::string(300, 'n'), "1", 0x1234 }, "nnnn" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.named);
        // The good package comes first to show that one bad entry spoils the whole list: nothing
        // is requested, not even the package that could have been fetched.
        FS::missingPaks = { { "fine", "1", 0x1 }, row.pak };
        // The drop leaves CL_PrepareDownloads before it returns, so the assignment never happens
        // and this stays false.
        bool started = false;
        EXPECT_THAT(DropMessage([&] { started = CL_PrepareDownloads(); }), HasSubstr(row.named));
        EXPECT_FALSE(started);
        EXPECT_THAT(Commands(), IsEmpty());
    }
    // The list is global, and an entry left in it would reach the tests that follow.
    FS::missingPaks.clear();
}

TEST_F(Downloads, ListEntriesThatAreNoPackagePairsDropBeforeAnyPath)
{
    // A pair has to name the same package on both sides, the remote name with an eight-digit hex
    // checksum, the local one under pkg/ without any climbing. Each list breaks one of these rules
    // or the .kzp ending, and the last has an empty local name.
    const char* kLists[] = {
        "@../x_1_00000001.kzp@pkg/x_1.kzp",
        "@x_1_00000001.kzp@../x_1.kzp",
        "@x_1_00000001.kzp@pkg/../../x_1.kzp",
        "@x_1_00000001.kzp@/x_1.kzp",
        "@x_1_00000001.kzp@maps/x_1.kzp", // not under pkg/
        "@x_1_00000001.kzp@pkg/y_1.kzp", // another package
        "@x_1_00000001.kzp@pkg/x_1.kzp.cfg",
        "@x_1.kzp@pkg/x_1.kzp", // no checksum to check against
        "@x.pk3@pkg/x.pk3",
        "@x_1_00000001.kzpdir/@pkg/x_1.kzpdir/",
        "@x_1_0000000G.kzp@pkg/x_1.kzp",
        "@x_1_00000001.kzp@",
    };
    for (const char* list : kLists) {
        SCOPED_TRACE(list);
        Client::Connection().downloadList = list;
        EXPECT_THAT(DropMessage([] { CL_NextDownload(); }), HasSubstr("Refusing to download"));
        // No temporary name is set, so the refusal came before the client settled on a path to
        // write to.
        EXPECT_TRUE(Client::Static().downloadTempName.empty());
    }
    // Sub-folders are fine.
    Request("maps/x_1_00000001.kzp", "pkg/maps/x_1.kzp");
    EXPECT_EQ(Client::Static().downloadTempName, "pkg/maps/x_1.kzp.tmp");
    EXPECT_THAT(Commands(), ElementsAre("download maps/x_1_00000001.kzp"));

    // A list without a complete pair goes straight to the end.
    Client::Connection().downloadList = "@x_1_00000001.kzp";
    // A remote name without a local one is treated as the end of the list and not as an error, so
    // completion is reported and the earlier request remains the only command.
    CL_NextDownload();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(Downloads, InBandBlocksAreWrittenAcknowledgedCheckedAndMovedIntoPlace)
{
    const Package pak = MakePackage(packages.Path() + "/p.kzp", "good");
    const std::string remote = "good_1_" + pak.checksum + ".kzp";
    Request(remote, "pkg/good_1.kzp");
    // Rounded down; the last block takes whatever is left. A package of 1000 bytes would go out as
    // 333, 333 and 334.
    const size_t third = pak.bytes.size() / 3;
    // Saved after the request, so that the difference taken at the end covers only packets sent
    // while the blocks were handled.
    const int32_t sentBefore = Client::Connection().channel.outgoingSequence;

    DownloadMessage().Block(0, static_cast<int32_t>(pak.bytes.size()), pak.bytes.substr(0, third)).Parse();
    EXPECT_STREQ(Cvar_VariableString("cl_downloadSize"), std::to_string(pak.bytes.size()).c_str());
    DownloadMessage().Block(1, std::nullopt, pak.bytes.substr(third, third)).Parse();
    // Block 3 is the right end chunk but comes while block 2 is expected. It must not close the
    // file, and it is not acknowledged.
    const std::string early = CapturedLog([&] { DownloadMessage().Block(3, std::nullopt, "").Parse(); });
    EXPECT_THAT(early, HasSubstr("CL_ParseDownload: Expected block 2, got 3"));
    DownloadMessage().Block(1, std::nullopt, pak.bytes.substr(third, third)).Parse(); // a repeat
    // A repeated first block announcing less keeps what was announced.
    DownloadMessage().Block(0, 1, pak.bytes.substr(0, 1)).Parse();
    EXPECT_EQ(Client::Connection().downloadSize, static_cast<int32_t>(pak.bytes.size()));
    DownloadMessage().Block(2, std::nullopt, pak.bytes.substr(2 * third)).Parse();
    // The count equals the package size although two blocks were repeated, so repeats are neither
    // written nor counted a second time.
    EXPECT_STREQ(Cvar_VariableString("cl_downloadCount"), std::to_string(pak.bytes.size()).c_str());
    EXPECT_EQ(completions, 0);
    // The same chunk as the early one, now in its turn: the file is closed, checked and moved.
    const std::string end = CapturedLog([&] { DownloadMessage().Block(3, std::nullopt, "").Parse(); });

    EXPECT_THAT(end, HasSubstr("Received EOF, closing 'pkg/good_1.kzp'"));
    EXPECT_EQ(ReadFile(HomeFile("pkg/good_1.kzp")), pak.bytes);
    EXPECT_FALSE(HomeHas("pkg/good_1.kzp.tmp"));
    // One acknowledgement for each block accepted in its turn, the end chunk included. The early
    // chunk and the two repeats add none.
    EXPECT_THAT(Commands(), ElementsAre("download " + remote, "nextdl 0", "nextdl 1", "nextdl 2", "nextdl 3"));
    EXPECT_EQ(Client::Connection().channel.outgoingSequence - sentBefore, 2);
    EXPECT_TRUE(Client::Static().downloadTempName.empty());
    EXPECT_STREQ(Cvar_VariableString("cl_downloadName"), "");
    EXPECT_EQ(completions, 1);

    // The end of the list: the packages are loaded again and the server is told, and its
    // new gamestate, which names a package now at hand, leads into the map.
    const std::vector<std::string> searchPaths = FS::pakSearchPaths;
    // The reload searches these folders, so the one the download went to has to be among them for
    // the package to be found.
    FS::pakSearchPaths.push_back(HomeFile("pkg"));
    // This test began at Request and no gamestate has set the list, so it is put in place by hand
    // for the reload.
    Cvar::SetValueForce("sv_paks", remote.c_str());
    const std::string reload = CapturedLog([] { CL_DownloadsComplete(); });
    EXPECT_THAT(reload, HasSubstr("Downloaded something, reload the paks"));
    EXPECT_THAT(Commands().back(), "donedl");
    EXPECT_FALSE(Client::Static().downloadRestart);
    ParseGamestate(remote);
    // The second completion comes from the gamestate itself: the package it names is found, so no
    // new list is made.
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(Client::Connection().downloadList.empty());
    // The search paths are global. They are put back first, and then the packages loaded through
    // the added folder are let go.
    FS::pakSearchPaths = searchPaths;
    FS::PakPath::ClearPaks();
}

TEST_F(Downloads, InBandFailures)
{
    const Package good = MakePackage(packages.Path() + "/good.kzp", "good");
    const Package other = MakePackage(packages.Path() + "/other.kzp", "other");
    const std::string remote = "good_1_" + good.checksum + ".kzp";
    struct Row {
        const char* name;
        std::function<void()> messages;
        std::string drop; // empty: none
        // Left empty where no message is expected; HasSubstr then matches whatever was logged.
        std::string logged;
        std::vector<std::string> commands; // after the request
    };
    // Some rows capture this and the packages by reference. That holds because the rows run in the
    // loop below, within this function.
    const int32_t size = static_cast<int32_t>(good.bytes.size());
    const Row kRows[] = {
        { "negative chunk size", [] { DownloadMessage().Raw([](msg_t& m) { MSG_WriteShort(&m, 0); MSG_WriteLong(&m, 10); MSG_WriteShort(&m, -5); }).Parse(); },
            "CL_ParseDownload: Invalid size -5 for download chunk.", "", {} },
        { "refusal", [] { DownloadMessage().Refusal("File \"x\" not found on server").Parse(); },
            "File \"x\" not found on server", "", {} },
        { "more than announced", [] { DownloadMessage().Block(0, 4, "12345678").Parse(); }, "",
            "Download of pkg/good_1.kzp is longer than the 4 bytes announced", { "stopdl" } },
        { "more than announced later", [&] {
             // The first block already brings all the bytes announced, so a single byte more is
             // too much. Block 0 had been acknowledged by then, which is why nextdl 0 comes before
             // stopdl.
             DownloadMessage().Block(0, size, good.bytes).Parse();
             DownloadMessage().Block(1, std::nullopt, "x").Parse(); }, "",
            "longer than the", { "nextdl 0", "stopdl" } },
        { "wrong package", [&] {
             // The size announced is the true size of the other package, so the length check
             // passes and only the checksum can tell. Both blocks are acknowledged before the
             // drop.
             DownloadMessage().Block(0, static_cast<int32_t>(other.bytes.size()), other.bytes).Parse();
             DownloadMessage().Block(1, std::nullopt, "").Parse(); },
            "Downloaded package " + remote + " has the wrong checksum", "is not the package with checksum", { "nextdl 0", "nextdl 1" } },
        // An empty file is created, but it is no package.
        { "zero length", [] { DownloadMessage().Block(0, 0, "").Parse(); },
            "Downloaded package " + remote + " has the wrong checksum", "is not the package with checksum", { "nextdl 0" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        CL_ClearReliableCommands();
        completions = 0;
        // A new record also starts the block number, size and count from zero, which the next
        // request's block 0 needs.
        Client::Connection() = {};
        Request(remote, "pkg/good_1.kzp");
        std::string drop;
        // DropMessage gives an empty string when nothing was dropped, which is how the rows
        // without a drop are compared.
        const std::string log = CapturedLog([&] { drop = DropMessage(row.messages); });
        EXPECT_EQ(drop, row.drop);
        EXPECT_THAT(log, HasSubstr(row.logged));
        std::vector<std::string> expected = { "download " + remote };
        expected.insert(expected.end(), row.commands.begin(), row.commands.end());
        EXPECT_EQ(Commands(), expected);
        EXPECT_FALSE(HomeHas("pkg/good_1.kzp"));
        // A drop may leave the file open, and then the temporary file may still be there. Once the
        // handle is 0 it must be gone.
        if (Client::Connection().downloadFile == 0) {
            EXPECT_FALSE(HomeHas("pkg/good_1.kzp.tmp"));
        }
        // Without a drop the client goes on to the next download, finds the list empty and
        // completes. A drop ends matters before that point.
        EXPECT_EQ(completions, row.drop.empty() ? 1 : 0);
        // Releases a handle that a drop left open, before the next row replaces the record that
        // holds it.
        CL_CloseDownloadFile();
    }
}

// The server ends the connection in the middle of an in-band download: by its reliable
// "disconnect", or out of band while its blocks still come (a forged one could not be told
// from it then; once the server has been silent the 3 s that make it believable it ends the
// connection, not 200 s later at cl_timeout). The drop shows the server's reason and the
// disconnect that follows leaves no partial file. A server that goes on talking is kept.
TEST_F(Downloads, TheServersDisconnectEndsTheDownloadAndRemovesThePartialFile)
{
    const netAddress_t server = ClientTest::Address127(1, 27961);
    // Sends the unconnected packet and then runs five frames of 1000 ms, enough to pass the 3 s of
    // silence.
    auto outOfBandThenFrames = [server](bool serverTalksOn) {
        ClientTest::Packet packet("disconnect");
        CL_ProcessPacket(server, packet.msg);
        for (int second = 0; second < 5; ++second) {
            CL_Frame(1000);
            // Moving the last receive time up after each frame keeps the silence at about one
            // second, so the 3 s are never reached.
            if (serverTalksOn)
                Client::Connection().lastReceiveTime = Client::Static().clientTime;
        }
    };
    struct Case {
        const char* how;
        std::function<void()> disconnect;
        // Empty when the connection is expected to survive.
        std::string drop;
    };
    const Case cases[] = {
        {"reliable", [] {
            ClientTest::ServerMessage message;
            MSG_WriteLong(&message.W(), 0);
            SV_WriteOp(message.W(), svc_ops_e::svc_serverCommand);
            MSG_WriteLong(&message.W(), 1);
            MSG_WriteString(&message.W(), "disconnect \"going down\"");
            CL_ParseServerMessage(message.Received());
        }, "^3Server disconnected:\n^7going down"},
        {"out of band", [&] { outOfBandThenFrames(false); }, "Server disconnected for unknown reason"},
        {"out of band, the server talking on", [&] { outOfBandThenFrames(true); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The case before ended disconnected, and the reliable case sends server command number 1,
        // which only a fresh connection takes as new.
        Client::Connection() = {};
        Client::Static().state = Client::ConnState::Downloading;
        Client::Connection().channel.remoteAddress = server;
        // Silence is measured from here. Client time has moved on in earlier cases, and a receive
        // time left at zero would look like a server long gone.
        Client::Connection().lastReceiveTime = Client::Static().clientTime;
        Request("big_1_00000001.kzp", "pkg/big_1.kzp");
        // Seven bytes of the 1000 announced, so the temporary file exists and is still open when
        // the disconnect comes.
        DownloadMessage().Block(0, 1000, "partial").Parse();
        // Without a partial file the checks for its removal would pass for nothing, so the test
        // stops here if there is none.
        ASSERT_TRUE(HomeHas("pkg/big_1.kzp.tmp"));

        EXPECT_EQ(DropMessage(c.disconnect), c.drop);
        if (c.drop.empty()) {
            EXPECT_EQ(Client::Static().state, Client::ConnState::Downloading);
            EXPECT_TRUE(HomeHas("pkg/big_1.kzp.tmp"));
        }
        // Stands in for the disconnect that follows a drop, since DropMessage only catches it. In
        // the surviving case it ends the download that was still going.
        CL_Disconnect(false);
        EXPECT_EQ(Client::Static().state, Client::ConnState::Disconnected);
        EXPECT_FALSE(HomeHas("pkg/big_1.kzp.tmp"));
        EXPECT_TRUE(Client::Static().downloadTempName.empty());
    }
}

TEST_F(Downloads, BlockNumbersPast16BitsAreAcceptedAsTheyWrap)
{
    Request("big_1_00000001.kzp", "pkg/big_1.kzp");
    // Announces 73400320 bytes, so the single bytes that follow stay well within the size.
    DownloadMessage().Block(0, 70 << 20, "x").Parse();
    // Jumps ahead instead of sending 32768 blocks. The count of 1 matches the one byte already
    // received.
    Client::Connection().downloadBlock = 32768;
    Client::Connection().downloadCount = 1;
    // What the server writes for block 32768.
    DownloadMessage().Block(-32768, std::nullopt, "y").Parse();
    // The next block expected is 32769, whose low 16 bits read as -32767. 32767 does not match
    // them, so it is passed over without an acknowledgement.
    DownloadMessage().Block(32767, std::nullopt, "z").Parse(); // an old one
    EXPECT_THAT(Commands(), ElementsAre("download big_1_00000001.kzp", "nextdl 0", "nextdl 32768"));
    // The client's own counter goes on past 16 bits; only the number in the message wraps, 32768
    // being sent as -32768.
    EXPECT_EQ(Client::Connection().downloadBlock, 32769);
    CL_CloseDownloadFile();
}

TEST_F(Downloads, TemporaryFileThatCannotBeCreatedGoesOnWithTheNextFile)
{
    // A directory already has the temporary file's name, so opening that name for writing fails
    // whatever the user's permissions are.
    std::filesystem::create_directories(HomeFile("pkg/blocked_1.kzp.tmp"));
    Request("blocked_1_00000001.kzp", "pkg/blocked_1.kzp", "@next_1_00000002.kzp@pkg/next_1.kzp");
    const std::string log = CapturedLog([] { DownloadMessage().Block(0, 3, "abc").Parse(); });
    EXPECT_THAT(log, HasSubstr("Could not create pkg/blocked_1.kzp.tmp"));
    // The server is told to stop the first file before the second is requested. Otherwise its
    // further blocks could be taken for blocks of the next one.
    EXPECT_THAT(Commands(), ElementsAre("download blocked_1_00000001.kzp", "stopdl", "download next_1_00000002.kzp"));
    EXPECT_EQ(Client::Static().downloadTempName, "pkg/next_1.kzp.tmp");
}

TEST_F(Downloads, UnrequestedDownloadsAreReadPastInStepAndStopped)
{
    struct Row {
        const char* name;
        std::function<void(DownloadMessage&)> write;
    };
    // One row for each shape of body, since the parser has to find the end of each of them even
    // though it keeps nothing.
    const Row kRows[] = {
        { "redirect", [](DownloadMessage& m) { m.Redirect("http://127.0.0.1:1/a/b_1_00000001.kzp", 5, 18); } },
        { "first block", [](DownloadMessage& m) { m.Block(0, 40, std::string(40, 'a')); } },
        { "refusal", [](DownloadMessage& m) { m.Refusal("no such file"); } },
        { "later block", [](DownloadMessage& m) { m.Block(7, std::nullopt, std::string(300, 'b')); } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        CL_ClearReliableCommands();
        DownloadMessage message;
        row.write(message);
        // A known value right behind the body. If the parser read too little or too much, the
        // value read back below would differ.
        message.Raw([](msg_t& m) { MSG_WriteLong(&m, 0x1234567); });
        // Read directly and not through Parse, because the test goes on reading from where the
        // parser stopped.
        msg_t& msg = message.Read();
        const std::string log = CapturedLog([&] { CL_ParseDownload(msg); });
        EXPECT_THAT(log, HasSubstr("Server sending download, but no download was requested"));
        EXPECT_EQ(MSG_ReadLong(&msg), 0x1234567);
        EXPECT_THAT(Commands(), ElementsAre("stopdl"));
    }
    // A negative length cannot be skipped, so here too the message is dropped, though no download
    // was requested.
    DownloadMessage bad;
    bad.Raw([](msg_t& m) { MSG_WriteShort(&m, 2); MSG_WriteShort(&m, -1); });
    EXPECT_EQ(DropMessage([&] { bad.Parse(); }), "CL_ParseDownload: Invalid size -1 for download chunk.");
}

TEST_F(Downloads, InBandFileThatCannotBeMovedIntoPlaceIsAFailure)
{
    const Package pak = MakePackage(packages.Path() + "/p.kzp", "good");
    const std::string remote = "good_1_" + pak.checksum + ".kzp";
    // The target name is a directory with something in it, which a rename cannot replace with a
    // file. The package itself is right, so only the move can fail.
    std::filesystem::create_directories(HomeFile("pkg/good_1.kzp/taken"));
    Request(remote, "pkg/good_1.kzp");
    std::string drop;
    const std::string log = CapturedLog([&] {
        drop = DropMessage([&] {
            DownloadMessage().Block(0, static_cast<int32_t>(pak.bytes.size()), pak.bytes).Parse();
            DownloadMessage().Block(1, std::nullopt, "").Parse();
        });
    });
    EXPECT_THAT(log, HasSubstr("Failed to move 'pkg/good_1.kzp.tmp' to 'pkg/good_1.kzp': "));
    // An in-band download that cannot be finished drops the client, while the HTTP test of the
    // same failure reports it to the server and goes on.
    EXPECT_EQ(drop, "Download of " + remote + " failed");
    EXPECT_EQ(completions, 0);
}

// The package host of the HTTP tests, serving the packages of folder.
class PackageHost {
public:
    explicit PackageHost(const std::string& folder)
        : m_record(folder + "/requests.txt")
        , m_peer("python3", { kTools + "package_host.py", folder, m_record })
    {
        // The script prints its port as its first line, so waiting for that line also means the
        // host is up before a test uses its address.
        m_base = "http://127.0.0.1:" + m_peer.ReadLine() + "/";
    }
    // The base of a marker mode and an answer mode, ending in '/'.
    std::string Base(const std::string& marker, const std::string& answer) const
    {
        // The two modes are folders in the path: Base("ok", "404") gives an address ending in
        // /ok/404/, and the host picks its answers by them.
        return m_base + marker + "/" + answer + "/";
    }
    // Empty when nothing has been recorded, which the tests use to show that no request was made.
    std::string Requests() const { return ReadFile(m_record); }

private:
    // Has to stay declared before m_peer, whose constructor takes it as an argument; members are
    // initialised in the order of declaration.
    std::string m_record;
    NetworkTest::PythonPeer m_peer;
    std::string m_base;
};

class HttpDownloads : public Downloads {
protected:
    void SetUp() override
    {
        // Comes first, since it resets the client state and cvars that the lines below build on.
        Downloads::SetUp();
        ServePackage(0);
        host.emplace(packages.Path());
        Cvar::SetValueForce("cl_currentServerIP", "127.0.0.1:27960");
        // Short limits, so that the answer that stalls ends in a timeout while the test is still
        // pumping.
        DL_SetTimeouts({ 5, 1 });
    }
    void TearDown() override
    {
        DL_SetTimeouts({});
        host.reset();
        Downloads::TearDown();
    }
    // Requests the package and redirects it to base; the log of the redirect and of the
    // frames until the download ends.
    std::string Redirect(const std::string& base, std::optional<int32_t> baseLength = std::nullopt,
        std::optional<int32_t> size = std::nullopt)
    {
        // The request comes first, because a redirect with no download requested would only be
        // read past and stopped.
        Request(remote, "pkg/web_1.kzp");
        // Kept in the fixture, since the tests build the expected log lines from it after the
        // call.
        url = base + remote;
        return CapturedLog([&] {
            // By default the size and base length are the true ones. A test overrides one of them
            // to send the client a wrong value.
            DownloadMessage()
                .Redirect(url, size.value_or(static_cast<int32_t>(pak.bytes.size())),
                    baseLength.value_or(static_cast<int32_t>(base.size())))
                .Parse();
            Pump();
        });
    }
    // The package the host serves as web_1, with extraBytes of random data in it.
    void ServePackage(size_t extraBytes)
    {
        // The checksum is part of the served name but is known only once the package exists, so it
        // is built under a plain name and renamed below. Calling this again changes pak and remote
        // for later requests.
        pak = MakePackage(packages.Path() + "/p.kzp", "web", extraBytes);
        remote = "web_1_" + pak.checksum + ".kzp";
        std::filesystem::rename(packages.Path() + "/p.kzp", packages.Path() + "/" + remote);
    }
    static void Pump()
    {
        // Only a guard against a transfer that never ends; the expectations after the pump then
        // fail instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const Client::ClientConnectionState& clc = Client::Connection();
        // Success clears the active flag. A failure leaves it set and sets the aborting flag, so
        // both have to be looked at for the loop to end.
        while (clc.webDownloadActive && !clc.webDownloadAborting && std::chrono::steady_clock::now() < deadline) {
            CL_WWWDownload();
            std::this_thread::yield();
        }
    }
    Package pak;
    std::string remote;
    std::string url;
    // Optional so that it can be started in SetUp and ended in TearDown, before the scratch folder
    // it serves goes away.
    std::optional<PackageHost> host;
};

TEST_F(HttpDownloads, RedirectFetchesThePackageAfterTheMarkerFile)
{
    const std::string base = host->Base("ok", "ok");
    const std::string log = Redirect(base);

    // The order matters: the marker file is checked before the package is requested, and the move
    // comes only after the transfer.
    EXPECT_TRUE(LinesInOrder(log,
        { "Server sent us a new WWW DL '" + url + "', size " + std::to_string(pak.bytes.size()) + ", prefix len "
                + std::to_string(base.size()),
            "Checking for PAKSERVER file in " + base, "Starting HTTP download of " + url,
            "Finished WWW download of 'pkg/web_1.kzp.tmp', moving it to 'pkg/web_1.kzp'" }));
    EXPECT_EQ(ReadFile(HomeFile("pkg/web_1.kzp")), pak.bytes);
    EXPECT_FALSE(HomeHas("pkg/web_1.kzp.tmp"));
    // A redirected file has no block acknowledgements: one command accepts the redirect and one
    // reports the result.
    EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl done"));
    // The local name is remembered, so that a package that still does not match at the next
    // gamestate can be recognised as redirected.
    EXPECT_EQ(Client::Connection().redirectedList, "@pkg/web_1.kzp");
    EXPECT_FALSE(Client::Connection().webDownloadActive);
    EXPECT_EQ(completions, 1);

    const std::string agent = std::string("Tallowmere/0.54.1 ") + curl_version();
    // Exactly two requests, the marker file first, both carrying the same agent and the game
    // server's address.
    EXPECT_EQ(host->Requests(),
        "/ok/ok/PAKSERVER\t" + agent + "\tozt://127.0.0.1:27960\n" + "/ok/ok/" + remote + "\t" + agent
            + "\tozt://127.0.0.1:27960\n");
}

// The server repeats a redirect until its acknowledgement arrives, so repeats come in while
// the file is fetched and after the next one is asked for.
TEST_F(HttpDownloads, RepeatsOfTheRedirectFollowedAreIgnored)
{
    const std::string next = "next_1_00000002.kzp";
    Request(remote, "pkg/web_1.kzp", "@" + next + "@pkg/next_1.kzp");
    url = host->Base("ok", "ok") + remote;
    // The base length is the address without the package's name at its end, so it is right for
    // whatever port the host got.
    const auto redirect = [&] {
        DownloadMessage().Redirect(url, static_cast<int32_t>(pak.bytes.size()), static_cast<int32_t>(url.size() - remote.size())).Parse();
    };
    // The second redirect arrives during the transfer. The third arrives after next_1 has been
    // requested, where it could be mistaken for the answer to that request.
    std::string log = CapturedLog([&] {
        redirect();
        redirect();
        Pump();
        redirect();
    });
    EXPECT_EQ(ReadFile(HomeFile("pkg/web_1.kzp")), pak.bytes);
    EXPECT_EQ(CountOccurrences(log, "Server sent us a new WWW DL"), 1u);
    EXPECT_THAT(log, Not(HasSubstr("no download was requested")));
    EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl done", "download " + next));
    EXPECT_EQ(Client::Static().downloadName, "pkg/next_1.kzp");
    EXPECT_FALSE(Client::Connection().webDownloadActive);

    // With the list done, a repeat asks for nothing; a redirect never taken is still refused.
    CL_ClearReliableCommands();
    // Puts the client in the state where nothing is requested, without fetching the second
    // package.
    Client::Static().downloadTempName.clear();
    log = CapturedLog([&] {
        redirect();
        // One letter more makes it another address, so it is not taken for a repeat. It accounts
        // for the one refusal in the log and the one stopdl.
        DownloadMessage().Redirect(url + "x", 5, static_cast<int32_t>(url.size() - remote.size())).Parse();
    });
    EXPECT_EQ(CountOccurrences(log, "Server sending download, but no download was requested"), 1u);
    EXPECT_THAT(Commands(), ElementsAre("stopdl"));

    // A new gamestate forgets it.
    CL_ClearReliableCommands();
    Client::Connection().downloadList.clear();
    (void)CapturedLog([] { ParseGamestate(""); });
    Request(remote, "pkg/web_1.kzp");
    // The same address is followed anew. The transfer started here is not pumped to its end;
    // TearDown stops it.
    log = CapturedLog([&] { redirect(); });
    EXPECT_EQ(CountOccurrences(log, "Server sent us a new WWW DL"), 1u);
}

TEST_F(HttpDownloads, PackageHostAnswersThatFail)
{
    struct Row {
        const char* marker;
        const char* answer;
        std::vector<std::string> logged;
        const char* command;
    };
    // A wrong marker stops the attempt before the package is requested; the other rows pass the
    // marker and fail on the package. Only a file that arrived whole but has the wrong checksum is
    // reported as chkfail.
    const Row kRows[] = {
        { "wrong", "ok", { "Download server failed PAKSERVER check" }, "wwwdl fail" },
        // An empty answer is what any web server gives: no consent.
        { "empty", "ok", { "Download server failed PAKSERVER check" }, "wwwdl fail" },
        { "ok", "404", { "Download request terminated with error: HTTP response code said error" }, "wwwdl fail" },
        { "ok", "204", { "Download failed: returned HTTP 204" }, "wwwdl fail" },
        { "ok", "301", { "Download failed: returned HTTP 301" }, "wwwdl fail" },
        { "ok", "stall", { "Download request terminated with error: Timeout was reached" }, "wwwdl fail" },
        { "ok", "long", { "longer than the" }, "wwwdl fail" },
        { "ok", "wrong", { "is not the package with checksum" }, "wwwdl chkfail" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.marker) + "/" + row.answer);
        CL_ClearReliableCommands();
        Client::Connection() = {};
        completions = 0;
        // Copied because the last expected line contains the address, which is known only after
        // Redirect has run.
        std::vector<std::string> logged = row.logged;
        const std::string log = Redirect(host->Base(row.marker, row.answer));
        logged.push_back("Download failure while getting '" + url + "'");
        EXPECT_TRUE(LinesInOrder(log, logged));
        EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", row.command));
        // The flag stays set after a failure, and the client does not move on to the next file by
        // itself, so completions stays at 0.
        EXPECT_TRUE(Client::Connection().webDownloadAborting);
        EXPECT_FALSE(HomeHas("pkg/web_1.kzp"));
        EXPECT_FALSE(HomeHas("pkg/web_1.kzp.tmp"));
        EXPECT_TRUE(Client::Connection().redirectedList.empty());
        EXPECT_EQ(completions, 0);
    }
}

TEST_F(HttpDownloads, OnlyPlainHttpIsFollowed)
{
    for (const char* base : { "file:///etc/", "https://127.0.0.1:1/ok/ok/", "ftp://127.0.0.1:1/ok/ok/" }) {
        SCOPED_TRACE(base);
        CL_ClearReliableCommands();
        Client::Connection() = {};
        const std::string log = Redirect(base);
        // The marker file is requested from the same base, so the protocol is already refused
        // there and the package's own address is not tried.
        EXPECT_TRUE(LinesInOrder(log,
            { "Download request terminated with error: Unsupported protocol", "Download server failed PAKSERVER check",
                "Download failure while getting '" + url + "'" }));
        EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl fail"));
    }
}

TEST_F(HttpDownloads, FileThatCannotBeMovedIntoPlaceIsAFailure)
{
    // The same obstacle as in the in-band test, a directory that is not empty, but the result is a
    // failure sent to the server and no drop.
    std::filesystem::create_directories(HomeFile("pkg/web_1.kzp/taken"));
    const std::string log = Redirect(host->Base("ok", "ok"));
    EXPECT_TRUE(LinesInOrder(log,
        { "Failed to move 'pkg/web_1.kzp.tmp' to 'pkg/web_1.kzp': ", "Download failure while getting '" + url + "'" }));
    EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl fail"));
    EXPECT_TRUE(Client::Connection().redirectedList.empty());
    EXPECT_EQ(completions, 0);
}

// The file is written a mebibyte at a time, so a package of several and a part goes out in
// pieces and a rest.
TEST_F(HttpDownloads, PackageOfSeveralWritesArrivesWhole)
{
    // 3158073 extra bytes, which gives three full writes and a rest. They are random, so
    // compression cannot make the package small again.
    ServePackage((3 << 20) + 12345);
    (void)Redirect(host->Base("ok", "ok"));
    EXPECT_EQ(ReadFile(HomeFile("pkg/web_1.kzp")), pak.bytes);
    EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl done"));
}

// The temporary file is a link to a device that is always full. A small package is written
// only when the transfer ends, and its write error surfaces in the close; a large one fails
// part way, and libcurl stops the transfer.
TEST_F(HttpDownloads, PackageThatCannotBeWrittenIsAFailure)
{
    // With 0 extra bytes the package is small enough to be held until the end; 3145728 are more
    // than one write.
    for (const size_t extraBytes : { size_t { 0 }, size_t { 3 << 20 } }) {
        SCOPED_TRACE(extraBytes);
        CL_ClearReliableCommands();
        Client::Connection() = {};
        ServePackage(extraBytes);
        // Opening the temporary file follows the link, so the writes go to the device and fail.
        // The link must be gone after each round, or creating it again would throw.
        std::filesystem::create_symlink("/dev/full", HomeFile("pkg/web_1.kzp.tmp"));
        const std::string log = Redirect(host->Base("ok", "ok"));
        EXPECT_TRUE(LinesInOrder(log, { "Error writing to download file: ", "Download failure while getting '" + url + "'" }));
        EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl fail"));
        EXPECT_FALSE(HomeHas("pkg/web_1.kzp"));
        // HomeHas would follow the link to the device, so the link itself is looked at here.
        EXPECT_FALSE(std::filesystem::is_symlink(HomeFile("pkg/web_1.kzp.tmp")));
        EXPECT_EQ(completions, 0);
    }
}

TEST_F(HttpDownloads, BadBaseLengthsFailBeforeAnyRequest)
{
    const std::string base = host->Base("ok", "ok");
    // The base has to end in a slash and leave a name behind it. Length 1 is just the "h", the
    // second stops right before the final slash, and the third takes in the whole address and
    // leaves no name.
    for (int32_t length : { 1, static_cast<int32_t>(base.size()) - 1, static_cast<int32_t>((base + remote).size()) }) {
        SCOPED_TRACE(length);
        CL_ClearReliableCommands();
        Client::Connection() = {};
        const std::string log = Redirect(base, length);
        EXPECT_TRUE(LinesInOrder(log, { "Bad download base path specification", "Failed to initialize download for '" + url + "'" }));
        EXPECT_THAT(Commands(), ElementsAre("download " + remote, "wwwdl ack", "wwwdl fail"));
        EXPECT_TRUE(Client::Connection().webDownloadAborting);
    }
    // Not even the marker file was requested for any of the lengths.
    EXPECT_EQ(host->Requests(), "");
}

TEST_F(HttpDownloads, AbortingIsLoggedOnceAndItsEndOnce)
{
    (void)Redirect(host->Base("wrong", "ok"));
    // Redirect stops pumping as soon as the aborting flag is set, so these are the first frames to
    // run with it. Of the three, only one logs.
    std::string log = CapturedLog([] {
        for (int i = 0; i < 3; ++i)
            CL_WWWDownload();
    });
    EXPECT_EQ(CountOccurrences(log, "CL_WWWDownload: WWWDlAborting"), 1u);
    // The next gamestate clears the flags; the next redirect's first frame ends the abort.
    Client::Connection().webDownloadActive = false;
    // Both flags are cleared, or the pump in the next Redirect would end before its first frame.
    Client::Connection().webDownloadAborting = false;
    log = Redirect(host->Base("ok", "ok"));
    EXPECT_EQ(CountOccurrences(log, "CL_WWWDownload: WWWDlAborting done"), 1u);
    EXPECT_EQ(ReadFile(HomeFile("pkg/web_1.kzp")), pak.bytes);
}

TEST_F(HttpDownloads, RedirectedListNeverPassesItsSize)
{
    // 1011 characters; the entry "@pkg/web_1.kzp" has 14 and would make 1025.
    const std::string full = "@" + std::string(1010, 'x');
    Client::Connection().redirectedList = full;
    const std::string log = Redirect(host->Base("ok", "ok"));
    EXPECT_THAT(log, HasSubstr("redirectedList overflow (" + full + ")"));
    EXPECT_EQ(Client::Connection().redirectedList, full);
    // The full list costs only the record of the redirect; the download itself is still reported
    // as done.
    EXPECT_THAT(Commands().back(), "wwwdl done");
}

TEST_F(HttpDownloads, PackageWithAWrongChecksumAfterARedirectIsDeletedAndNotRedirectedAgain)
{
    // What an earlier redirect brought is not the package the server names.
    const Package other = MakePackage(HomeFile("pkg/web_1.kzp"), "other");
    const std::vector<std::string> searchPaths = FS::pakSearchPaths;
    FS::pakSearchPaths.push_back(HomeFile("pkg"));
    // Marks the file as one that came through a redirect, which is what leads to the deletion and
    // the entry in the bad list.
    Client::Connection().redirectedList = "@pkg/web_1.kzp";
    std::string log = CapturedLog([&] { ParseGamestate(remote); });
    FS::pakSearchPaths = searchPaths;

    EXPECT_THAT(log,
        HasSubstr("file " + remote
            + " obtained through download redirect has wrong checksum\tthis likely means the server configuration is broken"));
    EXPECT_EQ(Client::Connection().badChecksumList, "@pkg/web_1.kzp");
    EXPECT_FALSE(HomeHas("pkg/web_1.kzp"));
    EXPECT_TRUE(Client::Connection().redirectedList.empty());
    // The package is still missing, so it is requested again. Its plain local name is free once
    // the wrong file has been deleted.
    EXPECT_THAT(Commands(), ElementsAre("download " + remote));

    CL_ClearReliableCommands();
    url = host->Base("ok", "ok") + remote;
    // The redirect is still acknowledged and only then reported as failed. The bad list refuses it
    // by the local name, before the host is contacted.
    log = CapturedLog([&] { DownloadMessage().Redirect(url, 10, static_cast<int32_t>(url.size() - remote.size())).Parse(); });
    EXPECT_THAT(log, HasSubstr("refusing redirect to " + url + " by server (bad checksum)"));
    EXPECT_THAT(Commands(), ElementsAre("wwwdl ack", "wwwdl fail"));
    EXPECT_TRUE(Client::Connection().webDownloadAborting);
    EXPECT_EQ(host->Requests(), "");

    // With the list full the entry is not added.
    Client::Connection() = {};
    (void)MakePackage(HomeFile("pkg/web_1.kzp"), "other");
    Client::Connection().redirectedList = "@pkg/web_1.kzp";
    // 1016 characters, to which the entry's 14 would add up to 1030, so the list has to stay as it
    // is.
    Client::Connection().badChecksumList = "@" + std::string(1015, 'y');
    FS::pakSearchPaths.push_back(HomeFile("pkg"));
    log = CapturedLog([&] { ParseGamestate(remote); });
    FS::pakSearchPaths = searchPaths;
    FS::PakPath::ClearPaks();
    EXPECT_THAT(log, HasSubstr("badChecksumList overflowed (@yyy"));
    EXPECT_EQ(Client::Connection().badChecksumList.size(), 1016u);
}

} // namespace
