/*
 * Checks package downloads from the request to the last acknowledgement, with a Python client
 * talking to the server over a local UDP socket. A test puts a package in a private folder with
 * Serve, asks for it with Send and pulls the server's answers with Message, which moves the server
 * clock by hand so that waits are exact. Downloads reduces an answer to its download items:
 * block:number:length, with the total size added on block 0, or redirect: and dlerror: with their
 * text in hexadecimal.
 */
#include "engine/server/downloads/ClientDownload.h"

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/PakSets.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"
#include "engine/server/testing/ServerSocketFixture.h"
#include "engine/server/testing/SnapshotClient.h"

namespace {

using ServerTest::Hex;
using ServerTest::ReceivedMessage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Slot 1, the number that appears in the expected log lines.
constexpr int kAnn = 1;
constexpr int kQport = 4242;
constexpr int kServerId = 20;
constexpr const char* kBaseURL = "http://127.0.0.1:9/pkg";
constexpr const char* kFallbackURL = "http://127.0.0.2:9/alt";

// The same size and seed give the same bytes, so a failing run can be repeated.
std::string Bytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Ann over UDP from the Python client, not in the world yet, and the packages the server
// runs on in a private package folder.
class ClientDownloadTest : public ServerTest::ServerSocketFixture {
protected:
    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        tree.MakeDir("pkg");
        tree.MakeDir("home");
        FS::homePath = tree.Path("home");
        FS::pakSearchPaths = {tree.Path("pkg")};
        FS::RefreshPaks();
        Cvar_Get("sv_allowDownload", "1", 0);
        Cvar_Get("sv_dl_maxRate", "42000", 0);
        Cvar::SetValue("sv_wwwDownload", "off");
        Cvar::SetValue("sv_wwwBaseURL", kBaseURL);
        Cvar::SetValue("sv_wwwFallbackURL", "");
        levelState.serverId = kServerId;
    }
    void TearDown() override
    {
        // Cvars and the package lists outlive a test, so values that tests change are put back and
        // the search path stops naming this test's folder.
        Cvar_Set("sv_allowDownload", "1");
        Cvar_Set("sv_dl_maxRate", "42000");
        Cvar::SetValue("sv_wwwDownload", "on");
        Cvar::SetValue("sv_wwwFallbackURL", "");
        ServerSocketFixture::TearDown();
        FS::PakPath::ClearPaks();
        FS::pakSearchPaths.clear();
        FS::availablePaks.clear();
        FS::homePath.clear();
    }

    // Ann at the rate that sends three blocks a message: 90000, capped at 42000, every 100 ms.
    serverClient_t& Ann()
    {
        const uint16_t port = StartClient();
        serverClient_t& ann = Human(kAnn, "Ann", clientState_t::CS_CONNECTED);
        Netchan_Setup(netSource_t::server, ann.netchan, ServerTest::Address127(1, port), kQport);
        ann.rate = 90000;
        ann.snapshotMsec = 100;
        return ann;
    }

    // A package the server has loaded whose file then holds contents (a download streams the
    // file as it lies on disk, so any size can be tried); its name as the package list gives it.
    std::string Serve(const std::string& name, const std::string& contents)
    {
        // Loading comes before the overwrite: it needs a real package, while contents may be
        // random bytes. The name is formed from the record made at loading, so it does not follow
        // the new contents.
        std::string path = Load(name);
        tree.Write("pkg/" + name + "_1.kzp", contents);
        return path;
    }

    // The same with a sparse file of that size.
    std::string ServeSparse(const std::string& name, uintmax_t size)
    {
        std::string path = Load(name);
        std::filesystem::resize_file(tree.Path("pkg/" + name + "_1.kzp"), size);
        return path;
    }

    // Builds a package holding a single readme, loads it and returns the name a client must ask
    // for. RefreshPaks has to run after the file is made, because the result of FindPakVersion is
    // used at once without a check.
    std::string Load(const std::string& name)
    {
        tree.Write("src/" + name + "/readme.txt", name);
        EXPECT_TRUE(FS::Test::MakeZip(tree.Path("pkg/" + name + "_1.kzp"), tree.Path("src/" + name)));
        FS::RefreshPaks();
        FS::PakPath::LoadPak(*FS::FindPakVersion(name, "1"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
        const FS::LoadedPakInfo& pak = FS::loadedPaks.back();
        return FS::MakePakName(pak.name, pak.version, pak.realChecksum);
    }

    // One reliable command from the Python client, as the server's socket delivers it.
    void Send(const std::string& text)
    {
        // ack names the last message sent and rel the last reliable command, as if the client had
        // received everything. The client's own commands are numbered from 1, and hexadecimal
        // keeps spaces in the text from splitting the line.
        const serverClient_t& ann = Slot(kAnn);
        const std::string line = Str::Format("packet %d id=%d ack=%d rel=%d cmd=%d:%s eof", kQport, kServerId,
            ann.netchan.outgoingSequence - 1, ann.reliableSequence, ++commands, Hex(text));
        EXPECT_THAT(peer->Command(line), StartsWith("sent"));
        // The packet waits in the server's socket until it is delivered here, so the command has
        // been carried out when Send returns.
        ServerTest::DeliverPackets();
    }

    // The server's next message to Ann, msec after the last, as the Python client read it.
    ReceivedMessage Message(serverClient_t& ann, int msec = 50)
    {
        // The clock moves before the message is built, so msec counts towards the resend wait that
        // this message is judged by.
        svs.time += msec;
        SV_SendClientSnapshot(ann);
        // A message too long for one packet leaves fragments behind, and the client can put it
        // together only once all of them are sent.
        while (ann.netchan.unsentFragments)
            Netchan_TransmitNextFragment(ann.netchan);
        return ServerTest::ReceiveMessage(*peer);
    }

    // The download items of a message.
    static std::vector<std::string> Downloads(const ReceivedMessage& message)
    {
        std::vector<std::string> items;
        for (const std::string& item : message.items) {
            if (item.starts_with("block:") || item.starts_with("redirect:") || item.starts_with("dlerror:"))
                items.push_back(item);
        }
        return items;
    }

    // What the Python client has kept of the download.
    std::string Received()
    {
        const std::string path = tree.Path("received");
        EXPECT_THAT(peer->Command("dlsave " + path), StartsWith("saved"));
        return tree.Read("received");
    }

    // offset is the place in url where the package name begins: a base address of 22 characters
    // and its slash give 23.
    static std::string Redirect(const std::string& url, size_t size, size_t offset)
    {
        return Str::Format("redirect:%s:%d:%d", Hex(url), size, offset);
    }

    FS::Test::TestTree tree;
    int commands = 0;
};

// Data blocks alone do not finish a download: the client must also acknowledge the empty end
// block. A file of 4096 bytes gives two full blocks and the end block 2; an empty file gives only
// the end block, which as block 0 also carries the size 0.
TEST_F(ClientDownloadTest, BlocksCarryTheWholeFileAndCloseWhenTheEndIsAcknowledged)
{
    struct Row {
        size_t size;
        std::vector<std::string> blocks;
    };
    const Row rows[] = {
        {4096, {"block:0:2048:4096", "block:1:2048", "block:2:0"}},
        {0, {"block:0:0:0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        serverClient_t& ann = Ann();
        const std::string contents = Bytes(row.size, 7);
        const std::string name = Serve(Str::Format("size%d", row.size), contents);
        Send("download " + name);
        EXPECT_TRUE(SV_IsDownloading(ann));
        EXPECT_EQ(Downloads(Message(ann)), row.blocks);
        EXPECT_EQ(CountLogged(Str::Format("clientDownload: 1 : beginning \"%s\"", name)), 1);
        // Acknowledges all but the last block; for the empty file the loop body does not run.
        for (size_t block = 0; block + 1 < row.blocks.size(); ++block)
            Send(Str::Format("nextdl %d", block));
        EXPECT_TRUE(SV_IsDownloading(ann));
        Send(Str::Format("nextdl %d", row.blocks.size() - 1));
        EXPECT_FALSE(SV_IsDownloading(ann));
        EXPECT_FALSE(ann.download.file);
        EXPECT_EQ(CountLogged(Str::Format("clientDownload: 1 : file \"%s\" completed", name)), 1);
        EXPECT_EQ(Received(), contents);
        EXPECT_THAT(Downloads(Message(ann)), ElementsAre());
    }
}

// Blocks per message are (rate * msec / 1000 + 2048) / 2048 in whole numbers: 25000 over 50 ms
// gives 3298 / 2048 = 1, and 90000 over 100 ms gives 11048 / 2048 = 5. Over 1000 ms the sum allows
// 44, but only the 8 blocks of the window are there to send.
TEST_F(ClientDownloadTest, TheRateGivesTheBlocksOfAMessage)
{
    struct Row {
        int rate;
        const char* maxRate;
        int snapshotMsec;
        size_t blocks;
        const char* logged;
    };
    const Row rows[] = {
        {25000, "42000", 50, 1, "'Ann' downloading at rate 25000"},
        {90000, "42000", 100, 3, "'Ann' downloading at sv_dl_maxrate (42000)"},
        {0, "42000", 100, 1, "'Ann' downloading at rate 0"},
        {90000, "90000", 100, 5, "'Ann' downloading at rate 90000"},
        {90000, "90000", 1000, 8, "'Ann' downloading at rate 90000"}, // no more than the window
    };
    serverClient_t& ann = Ann();
    const std::string name = Serve("rates", Bytes(20 * kDownloadBlockSize, 3));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.logged);
        ann.rate = row.rate;
        ann.snapshotMsec = row.snapshotMsec;
        Cvar_Set("sv_dl_maxRate", row.maxRate);
        // Two rows share a log line, so the count is compared with the one before.
        const int before = CountLogged(row.logged);
        Send("download " + name);
        EXPECT_EQ(Downloads(Message(ann)).size(), row.blocks);
        // The rate is logged when the file opens, not with every message.
        EXPECT_FALSE(Downloads(Message(ann, 2000)).empty());
        // The 2000 ms above exceed the resend wait: in the last row the window is full and
        // unacknowledged, so a wait of 1000 ms or less would have brought nothing.
        EXPECT_EQ(CountLogged(row.logged), before + 1);
    }
}

// Acknowledgements must come in turn. After 0, 1 and 2 the server waits for 3, so 5 breaks the
// download and the client is dropped, while a word in place of a number changes nothing.
TEST_F(ClientDownloadTest, AnAcknowledgementOutOfOrderDropsTheClient)
{
    serverClient_t& ann = Ann();
    Send("download " + Serve("order", Bytes(10 * kDownloadBlockSize, 5)));
    EXPECT_EQ(Downloads(Message(ann)).size(), 3u);
    Send("nextdl 0");
    Send("nextdl 1");
    Send("nextdl 2");
    EXPECT_EQ(ann.download.clientBlock, 3);
    Send("nextdl five"); // no number: ignored
    EXPECT_EQ(ann.state, clientState_t::CS_CONNECTED);
    Send("nextdl 5");
    EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
    EXPECT_THAT(Pending(ann).back(), HasSubstr("broken download"));
    EXPECT_FALSE(SV_IsDownloading(ann));
}

// The rate allows 44 blocks a message here, so only the window of 8 and the resend wait hold the
// server back.
TEST_F(ClientDownloadTest, SilenceResendsFromTheFirstUnacknowledgedBlock)
{
    serverClient_t& ann = Ann();
    ann.snapshotMsec = 1000;
    Cvar_Set("sv_dl_maxRate", "90000");
    Send("download " + Serve("resend", Bytes(20 * kDownloadBlockSize, 9)));
    EXPECT_EQ(Downloads(Message(ann)),
        (std::vector<std::string> {"block:0:2048:40960", "block:1:2048", "block:2:2048", "block:3:2048", "block:4:2048",
            "block:5:2048", "block:6:2048", "block:7:2048"}));
    // The window is full and sent: nothing until a second without acknowledgements.
    EXPECT_THAT(Downloads(Message(ann, 1000)), ElementsAre());
    // Two acknowledgements free two slots, so blocks 8 and 9 are read and go out at once; sending
    // them starts the wait anew.
    Send("nextdl 0");
    Send("nextdl 1");
    EXPECT_THAT(Downloads(Message(ann, 500)), ElementsAre("block:8:2048", "block:9:2048"));
    // Exactly 1000 ms is still within the wait; the one millisecond after it sets off the resend,
    // from block 2, the first unacknowledged, through block 9.
    EXPECT_THAT(Downloads(Message(ann, 1000)), ElementsAre());
    EXPECT_EQ(Downloads(Message(ann, 1)),
        (std::vector<std::string> {"block:2:2048", "block:3:2048", "block:4:2048", "block:5:2048", "block:6:2048",
            "block:7:2048", "block:8:2048", "block:9:2048"}));
}

// stopdl ends the download and leaves the client connected; donedl moves a connected client on to
// CS_PRIMED with a gamestate, and is ignored from one already active.
TEST_F(ClientDownloadTest, StopAndDoneEndTheDownloadAndContinueTheConnection)
{
    serverClient_t& ann = Ann();
    const std::string name = Serve("stop", Bytes(5000, 1));
    const std::string aborted = Str::Format("clientDownload: 1: file \"%s^*\" aborted", name);
    Send("download " + name);
    // 5000 bytes make blocks of 2048, 2048 and 904 and an end block; the rate lets the first three
    // out, so the stop comes midway.
    EXPECT_EQ(Downloads(Message(ann)).size(), 3u);
    Send("stopdl");
    EXPECT_FALSE(SV_IsDownloading(ann));
    EXPECT_FALSE(ann.download.file);
    EXPECT_THAT(Downloads(Message(ann)), ElementsAre());
    Send("stopdl");
    EXPECT_EQ(CountLogged(aborted), 1);
    EXPECT_EQ(CountLogged("aborted"), 1);

    Send("donedl");
    EXPECT_EQ(CountLogged("clientDownload: Ann^* Done"), 1);
    EXPECT_EQ(ann.state, clientState_t::CS_PRIMED);
    // The gamestate is sent by the command itself, so it is read straight from the client without
    // a call to Message.
    EXPECT_THAT(ServerTest::ReceiveMessage(*peer).Item("gamestate:"), StartsWith("gamestate:"));

    ann.state = clientState_t::CS_ACTIVE;
    Send("donedl");
    EXPECT_EQ(CountLogged("clientDownload: Ann^* Done"), 1);
    EXPECT_EQ(ann.state, clientState_t::CS_ACTIVE);
    EXPECT_EQ(peer->Command("message"), "none");
}

// Only what the server has loaded may be downloaded, and only what fits the block numbers.
TEST_F(ClientDownloadTest, RefusalsCarryTheirTextAndEndTheRequest)
{
    const std::string served = Serve("served", "x");
    constexpr uintmax_t kLargest = uintmax_t { 65533 } * kDownloadBlockSize; // blocks 0 to 65533
    const std::string largest = ServeSparse("largest", kLargest);
    const std::string tooLarge = ServeSparse("toolarge", kLargest + 1);
    // In the package folder, but not one the server runs on.
    tree.Write("src/other/readme.txt", "other");
    ASSERT_TRUE(FS::Test::MakeZip(tree.Path("pkg/other_1.kzp"), tree.Path("src/other")));
    FS::RefreshPaks();
    // Proves that the server knows this package, so that its refusal below comes from its not
    // being loaded.
    ASSERT_NE(FS::FindPakVersion("other", "1"), nullptr);

    const std::string notFound = "File \"%s\" not found on server for autodownloading.\n";
    struct Row {
        std::string name;
        const char* allowDownload;
        std::string expected; // the error text, or the first block
        std::string logged;
    };
    // The first row names a package that would otherwise be sent, so the switch alone refuses it.
    // The row that climbs out of the package folder must get the same answer as a missing package.
    const Row rows[] = {
        {served, "0",
            Str::Format("Could not download \"%s\" because autodownloading is disabled on the server.\n\nYou will "
                        "need to get this file elsewhere before you can connect to this server.\n",
                served),
            Str::Format("clientDownload: 1 : \"%s\" download disabled", served)},
        {"missing_1.kzp", "1", Str::Format(notFound, "missing_1.kzp"), "clientDownload: 1 : \"missing_1.kzp\" file not found on server"},
        {"other_1.kzp", "1", Str::Format(notFound, "other_1.kzp"), "clientDownload: 1 : \"other_1.kzp\" file not found on server"},
        {"../../home/secret.cfg", "1", Str::Format(notFound, "../../home/secret.cfg"),
            "clientDownload: 1 : \"../../home/secret.cfg\" file not found on server"},
        {tooLarge, "1",
            Str::Format("File \"%s\" is too large to download from this server.\n\nYou will need to get this file "
                        "elsewhere before you can connect to this server.\n",
                tooLarge),
            Str::Format("clientDownload: 1 : \"%s\" too large to download", tooLarge)},
        {largest, "1", "", ""},
    };
    serverClient_t& ann = Ann();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_Set("sv_allowDownload", row.allowDownload);
        Send("download " + row.name);
        const std::vector<std::string> items = Downloads(Message(ann));
        ASSERT_FALSE(items.empty());
        if (row.expected.empty()) {
            EXPECT_EQ(items[0], Str::Format("block:0:2048:%d", kLargest));
            EXPECT_TRUE(SV_IsDownloading(ann));
            continue;
        }
        EXPECT_THAT(items, ElementsAre("dlerror:" + Hex(row.expected)));
        EXPECT_EQ(CountLogged(row.logged), 1);
        EXPECT_FALSE(SV_IsDownloading(ann));
        // The refusal went out once and cleared the request, so the next message must not repeat
        // it.
        EXPECT_THAT(Downloads(Message(ann)), ElementsAre());
    }
}

// Takes one package through three requests: the base site fails, then the fallback site delivers a
// wrong checksum, and with no fallback left the server streams it. Each failure report brings a
// new gamestate, so the test sets the client back to CS_CONNECTED before it asks again.
TEST_F(ClientDownloadTest, RedirectRepeatsUntilAcknowledgedAndFailuresFallBack)
{
    Cvar::SetValue("sv_wwwDownload", "on");
    serverClient_t& ann = Ann();
    const std::string contents = Bytes(3000, 11);
    const std::string name = Serve("www", contents);
    const std::string url = std::string(kBaseURL) + "/" + name;
    const size_t offset = std::string(kBaseURL).size() + 1;

    Send("download " + name);
    EXPECT_THAT(Downloads(Message(ann)), ElementsAre(Redirect(url, 3000, offset)));
    // Until it is acknowledged the redirect is repeated in each message, so a lost one does no
    // harm, but it is logged only once.
    EXPECT_THAT(Downloads(Message(ann)), ElementsAre(Redirect(url, 3000, offset)));
    EXPECT_EQ(CountLogged("Redirecting client 'Ann' to " + url), 1);
    Send("wwwdl ack");
    EXPECT_THAT(Downloads(Message(ann)), ElementsAre());
    Send("wwwdl ACK");
    EXPECT_EQ(CountLogged("dupe wwwdl ack from client 'Ann'"), 1);
    Send("wwwdl fail");
    EXPECT_FALSE(SV_IsDownloading(ann));
    EXPECT_EQ(ann.state, clientState_t::CS_PRIMED);
    EXPECT_THAT(ServerTest::ReceiveMessage(*peer).Item("gamestate:"), StartsWith("gamestate:"));

    // The failed client asks again and is sent to the fallback site.
    ann.state = clientState_t::CS_CONNECTED;
    Cvar::SetValue("sv_wwwFallbackURL", kFallbackURL);
    const std::string fallback = std::string(kFallbackURL) + "/" + name;
    Send("download " + name);
    EXPECT_THAT(Downloads(Message(ann)), ElementsAre(Redirect(fallback, 3000, std::string(kFallbackURL).size() + 1)));
    EXPECT_EQ(CountLogged("clientDownload: sending client 'Ann' to fallback URL '" + fallback + "'"), 1);
    Send("wwwdl ack");
    Send("wwwdl chkfail");
    EXPECT_THAT(ServerTest::ReceiveMessage(*peer).Item("gamestate:"), StartsWith("gamestate:"));
    EXPECT_EQ(CountLogged(Str::Format("client 'Ann' reports that the redirect download for '%s' had wrong checksum.\n\tYou should check your download redirect configuration.", name)), 1);

    // Without a fallback site the package comes in-band after all.
    ann.state = clientState_t::CS_CONNECTED;
    Cvar::SetValue("sv_wwwFallbackURL", "");
    Send("download " + name);
    EXPECT_THAT(Downloads(Message(ann)), ElementsAre("block:0:2048:3000", "block:1:952", "block:2:0"));
    EXPECT_EQ(CountLogged("Client 'Ann': falling back to regular downloading for failed file " + name), 1);
    EXPECT_FALSE(ann.download.redirectSent);
    Send("nextdl 0");
    Send("nextdl 1");
    Send("nextdl 2");
    EXPECT_EQ(Received(), contents);
    EXPECT_FALSE(SV_IsDownloading(ann));
}

// When no redirect can be made the request falls through to in-band streaming, which has its own
// refusals: the unknown package is not found, and 2147483648 bytes would need 1048577 blocks.
TEST_F(ClientDownloadTest, RedirectNeedsAServedPackageOfAKnownSize)
{
    Cvar::SetValue("sv_wwwDownload", "on");
    serverClient_t& ann = Ann();
    const std::string huge = ServeSparse("huge", uintmax_t { 1 } << 31);
    struct Row {
        std::string name;
        std::string warned;
        std::string error;
    };
    const Row rows[] = {
        {"other_1.kzp", "Client 'Ann': couldn't extract file size for other_1.kzp",
            "File \"other_1.kzp\" not found on server for autodownloading.\n"},
        {huge,
            Str::Format("Client 'Ann': couldn't extract file size for %s - Pak file '%s' size '2147483648' is larger "
                        "than max client download size",
                huge, tree.Path("pkg/huge_1.kzp")),
            ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Send("download " + row.name);
        const std::vector<std::string> items = Downloads(Message(ann));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_THAT(items[0], StartsWith("dlerror:" + Hex(row.error)));
        EXPECT_EQ(CountLogged(row.warned), 1);
    }
}

// wwwdl follows a fixed order: a redirect, then ack, then the outcome. The rows break it at each
// step: ack without a redirect, done before ack, and an unknown word after ack.
TEST_F(ClientDownloadTest, WwwdlOutOfTurnDropsTheClient)
{
    Cvar::SetValue("sv_wwwDownload", "on");
    struct Row {
        bool redirected;
        bool acknowledged;
        const char* command;
        const char* reason;
        const char* logged;
    };
    const Row rows[] = {
        {false, false, "wwwdl ack", "SV_WWWDownload: unexpected wwwdl ack", "SV_WWWDownload: unexpected wwwdl 'ack' for client 'Ann'"},
        {true, false, "wwwdl done", "SV_WWWDownload: unexpected wwwdl done", "SV_WWWDownload: unexpected wwwdl 'done' for client 'Ann'"},
        {true, true, "wwwdl bogus", "SV_WWWDownload: unknown wwwdl subcommand 'bogus'",
            "SV_WWWDownload: unknown wwwdl subcommand 'bogus' for client 'Ann'"},
    };
    const std::string name = Serve("turns", "t");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        serverClient_t& ann = Human(kAnn, "Ann", clientState_t::CS_CONNECTED);
        ann.download = clientDownload_t {};
        if (row.redirected) {
            // Commands run directly here and the message goes into a local buffer, since this test
            // starts no Python client.
            SV_ExecuteClientCommand(ann, ("download " + name).c_str(), true, false);
            std::array<uint8_t, kMaxMsgLen> buffer;
            msg_t msg;
            MSG_Init(&msg, buffer.data(), kMaxMsgLen);
            SV_WriteDownloadToClient(ann, msg);
            ASSERT_TRUE(ann.download.redirectSent);
        }
        if (row.acknowledged)
            SV_ExecuteClientCommand(ann, "wwwdl ack", true, false);
        // A bare wwwdl is tried at every stage and must leave the client connected.
        SV_ExecuteClientCommand(ann, "wwwdl", true, false); // too short: ignored
        EXPECT_EQ(ann.state, clientState_t::CS_CONNECTED);
        SV_ExecuteClientCommand(ann, row.command, true, false);
        EXPECT_EQ(ann.state, clientState_t::CS_ZOMBIE);
        EXPECT_THAT(Pending(ann).back(), HasSubstr(row.reason));
        EXPECT_EQ(CountLogged(row.logged), 1);
    }
}

// The Python client loses every twentieth datagram it is sent, and the test every twentieth
// packet it sends; acknowledgements and resends still bring the file over whole.
TEST_F(ClientDownloadTest, ALargePackageArrivesWholeOverALossyChannel)
{
    serverClient_t& ann = Ann();
    ann.rate = 25000; // two blocks a message of 100 ms
    // 3 MiB are 1536 data blocks and an end block, far more than the window, so the ring of slots
    // is reused many times.
    const std::string contents = Bytes(3 << 20, 2026);
    const std::string name = Serve("large", contents);
    EXPECT_EQ(peer->Command("lossy 20"), "ok");
    EXPECT_THAT(peer->Command("queue download " + name), StartsWith("queued"));
    int packets = 0;
    bool done = false;
    // Runs until the client has the file and the server has the last acknowledgement, since that
    // one may be lost after the client is done. The step limit makes a stalled download fail
    // instead of hang.
    for (int step = 0; step < 40000 && !(done && !SV_IsDownloading(ann)); ++step) {
        svs.time += 1001; // every wait for acknowledgements times out at once
        SV_SendClientSnapshot(ann);
        while (ann.netchan.unsentFragments)
            Netchan_TransmitNextFragment(ann.netchan);
        done = peer->Command(Str::Format("download %d %d", kQport, kServerId)).ends_with("done=1");
        ServerTest::ForEachPacket([&](const netAddress_t& from, msg_t& msg) {
            // Packets 20, 40, 60 and so on are thrown away before the server sees them.
            if (++packets % 20 != 0)
                SV_PacketEvent(from, msg);
        });
    }
    EXPECT_TRUE(done);
    EXPECT_FALSE(SV_IsDownloading(ann));
    EXPECT_EQ(ann.state, clientState_t::CS_CONNECTED);
    const std::string received = Received();
    EXPECT_EQ(received.size(), contents.size());
    // Compared as a bool so that a failure does not print megabytes of random bytes.
    EXPECT_TRUE(received == contents);
    // Makes sure that at least one packet was really lost on the way to the server.
    EXPECT_GT(packets, 20);
}

} // namespace
