/*
 * Checks the replies to out-of-band requests, mostly by sending real packets from a client peer to
 * the server's socket and comparing the text that comes back. The fixture sets the cvars that the
 * replies show, and each test then picks a server.private level and asks its question. Flood
 * limiting needs a sender outside the LAN, so that test builds two network namespaces in a child
 * process and reports through its exit code. The slot counting test needs no socket and calls
 * SV_InfoResponse directly.
 */
#include "engine/server/connectionless/Connectionless.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/network/testing/PrivateNetwork.h"
#include "engine/network/testing/PythonPeer.h"
#include "engine/server/connectionless/ConnectRequest.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/testing/ServerSocketFixture.h"

namespace {

using ServerTest::ServerSocketFixture;

// Adds the cvars used in the replies to the socket fixture. The base class is set up first and
// torn down last, and the net log stays at debug level in between because one test counts log
// lines.
class Connectionless : public ServerSocketFixture {
protected:
    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        Cvar_Get("sv_hostname", "", 0);
        Cvar_Get("mapname", "", 0);
        Cvar_Get("sv_statsURL", "", 0);
        Cvar::SetValueForce("sv_hostname", "Test Host");
        Cvar::SetValueForce("mapname", "arena");
        Cvar::SetValue("logs.level.server.net", "debug");
        StartClient();
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.level.server.net", "notice");
        Cvar::SetValueForce("sv_statsURL", "");
        ServerSocketFixture::TearDown();
    }
};

// The keys stand in alphabetical order. The fixture leaves sv_statsURL empty, so no stats key
// appears between serverload and sv_maxclients.
constexpr const char* kInfoReply = "infoResponse\n\\bots\\0\\challenge\\xyz\\clients\\0\\gamename\\ozt\\hostname\\Test "
                                   "Host\\mapname\\arena\\protocol\\86\\serverload\\-1\\sv_maxclients\\4";

TEST_F(Connectionless, QueriesAreAnsweredAsServerPrivateAllows)
{
    struct Case {
        const char* level;
        const char* request;
        const char* reply;
    };
    // Each row is a server.private level, a request and its reply, where "none" stands for
    // silence. Information, status and ping are answered at level 1 or below in these rows and
    // stay silent from level 2 on.
    const Case kCases[] = {
        {"0", "getinfo xyz", kInfoReply},
        {"1", "getinfo xyz", kInfoReply},
        {"2", "getinfo xyz", "none"},
        {"3", "getinfo xyz", "none"},
        // The tokeniser takes a backslash as an escape: two stand for one in the argument.
        {"0", "getinfo a\\\\b", "infoResponse\n\\bots\\0\\clients\\0\\gamename\\ozt\\hostname\\Test "
                                "Host\\mapname\\arena\\protocol\\86\\serverload\\-1\\sv_maxclients\\4"},
        {"0", "ping", "ack\n"},
        {"1", "ping", "ack\n"},
        {"2", "ping", "none"},
        {"0", "rconinfo", "rconInfoResponse\n\\challenge\\0\\encryption\\AES256\\key\\SHA256\\secure\\0\\timeout\\5\n"},
        {"3", "rconinfo", "none"},
        {"0", "hello there", "none"},
        {"0", "   ", "none"},
        {"0", "disconnect", "none"},
        {"0", "getstatus", "statusResponse\n"}, // prefix: the server-info cvars follow
        {"2", "getstatus", "none"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.request);
        Cvar::SetValue("server.private", c.level);
        const std::string reply = Query(c.request);
        // The status reply also carries cvars that this table does not list, so only its start is
        // compared. A refused one must still equal "none" exactly.
        if (std::string_view(c.request) == "getstatus" && reply != "none")
            EXPECT_TRUE(reply.starts_with(c.reply)) << reply;
        else
            EXPECT_EQ(reply, c.reply);
    }
    // Silence alone does not tell an unknown command from a handled one. The log does: the unknown
    // text is reported as a bad packet, while "disconnect" is not.
    EXPECT_EQ(CountLogged("bad connectionless packet from 127.0.0.1: hello there"), 1);
    EXPECT_EQ(CountLogged("SV packet 127.0.0.1 : disconnect"), 1);
}

TEST_F(Connectionless, InfoNeedsARunningServerAndDropsEmptyValues)
{
    Cvar::SetValue("server.private", "0");
    Cvar::SetValue("sv_running", "0");
    EXPECT_EQ(Query("getinfo xyz"), "none");
    Cvar::SetValue("sv_running", "1");
    Cvar::SetValueForce("sv_hostname", "");
    Cvar::SetValueForce("sv_statsURL", "http://stats.example/");
    // Three differences from kInfoReply: no challenge because the request had no argument, no
    // hostname because its value is empty, and a stats key now that its cvar has a value.
    EXPECT_EQ(Query("getinfo"), "infoResponse\n\\bots\\0\\clients\\0\\gamename\\ozt\\mapname\\arena\\protocol\\86"
                                "\\serverload\\-1\\stats\\http://stats.example/\\sv_maxclients\\4");
}

TEST_F(Connectionless, StatusOfAnEmptyServerEndsAfterTheInfoString)
{
    Cvar::SetValue("server.private", "1");
    // The flag puts the cvar among the server-info cvars, which the status reply lists under their
    // own names: sv_hostname here, not hostname.
    Cvar::AddFlags("sv_hostname", Cvar::ServerInfo);
    const std::string reply = Query("getstatus abc");
    ASSERT_TRUE(reply.starts_with("statusResponse\n\\")) << reply;
    EXPECT_NE(reply.find("\\challenge\\abc"), std::string::npos);
    EXPECT_NE(reply.find("\\sv_hostname\\Test Host"), std::string::npos);
    // The info string, one line feed and no player line.
    EXPECT_EQ(reply.find('\n', 15), reply.size() - 1) << reply;
}

TEST_F(Connectionless, StatusListsPlayersWithNamesABrowserCannotMisread)
{
    // Three slots are filled and two player lines are expected. The connected client is listed
    // although it is not yet active, and the zombie is left out.
    Cvar::SetValue("server.private", "0");
    Human(0, "Ann", clientState_t::CS_CONNECTED).ping = 48;
    serverClient_t& forger = Human(2, "x");
    // A name from the game's view may hold anything but the info string's separators.
    const char forged[] = "Bob\"\n0 0 \"Admin\x01";
    // The copy includes the terminating null. Unescaped, the quote and line feed in this name
    // would close Bob's line and start a second one for an invented player.
    std::memcpy(forger.name, forged, sizeof(forged));
    forger.ping = 20;
    int32_t score = 15;
    // The score comes from the game's own client record, not from the server's slot. Index 2
    // matches the forger's slot, and the score lies 16 bytes into that record.
    std::memcpy(gameClients.data() + 2 * ServerTest::kTestGameClientSize + 16, &score, sizeof(score));
    Human(3, "Zed", clientState_t::CS_ZOMBIE);

    const std::string reply = Query("getstatus");
    // Each line is score, ping and quoted name. The quotes, the line feed and the control byte
    // each become one underscore, so "Bob" is followed by two.
    EXPECT_TRUE(reply.ends_with("\n0 48 \"Ann\"\n15 20 \"Bob__0 0 _Admin_\"\n")) << reply;
    EXPECT_STREQ(forger.name, forged); // the stored name stays as it was
}

TEST_F(Connectionless, ChallengeIsHandedOutAsLowerCaseHex)
{
    for (const char* level : {"0", "2", "3"}) { // 127.0.0.1 is a LAN address
        SCOPED_TRACE(level);
        Cvar::SetValue("server.private", level);
        const std::string reply = Ask("getchallenge");
        ASSERT_TRUE(reply.starts_with("challengeResponse ")) << reply;
        // The prefix "challengeResponse " is 18 characters long. The 16 hex digits after it make a
        // 64-bit value.
        const std::string text = reply.substr(18);
        EXPECT_EQ(text.size(), 16u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    }
}

// Exits the child with the code when the condition fails; the death test reports the code.
void Require(bool condition, int code)
{
    if (!condition)
        std::exit(code);
}

// Runs a shell command and ends the child with the code if it fails. The separate codes from 10
// upwards tell which step of the set-up went wrong.
void Run(const std::string& command, int code)
{
    Require(std::system(command.c_str()) == 0, code);
}

// Sends the request count times, the server answering each as it comes, then counts the
// replies that reached the sender.
int RepliesTo(NetworkTest::PythonPeer& sender, const std::string& request, int count)
{
    for (int i = 0; i < count; ++i) {
        Require(sender.Command(request) == "sent", 20);
        // Waiting for the packet to reach the server's socket before pumping makes each request
        // count; pumping too early would find nothing to answer. Five seconds without a packet
        // ends the child with code 21.
        pollfd arrived {Net::IpSocketFd(), POLLIN, 0};
        Require(poll(&arrived, 1, 5000) == 1, 21);
        ServerTest::PumpConnectionless();
    }
    int replies = 0;
    // Replies are collected only after the last request. The first answer that is not a reply ends
    // the count.
    while (sender.Command("recv 200").starts_with("reply "))
        ++replies;
    return replies;
}

// The server in a network namespace of its own at 203.0.113.1, and a host outside every LAN
// range, 198.51.100.2, in a second namespace joined to the first by a virtual cable. Every
// reply larger than its request reaches that host five times of fifty, as the flood limiter
// allows a neighbourhood; a LAN sender (the loopback) gets every reply.
[[noreturn]] void CountRepliesToARemoteHost()
{
    NetworkTest::EnterPrivateNetwork();
    int ready[2];
    // The pipe must exist before the fork so that both processes hold it. The read below then
    // blocks until the second process has its own namespace; without that wait, the path under
    // /proc could still name the old one.
    Require(pipe(ready) == 0, 10);
    const pid_t remote = fork();
    if (remote == 0) {
        // It only holds the namespace, and ends with the child whatever way that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char done = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        (void)write(ready[1], &done, 1);
        // The process sleeps here until it is killed. A namespace lives on while a process is in
        // it, so this one must outlast the peer's run.
        pause();
        _exit(0);
    }
    char done = 0;
    Require(read(ready[0], &done, 1) == 1 && done == 1, 11);
    const std::string remoteNet = "/proc/" + std::to_string(remote) + "/ns/net";
    // The far end of the cable is created directly inside the other process's namespace, which is
    // addressed by its process id.
    Run("ip link add srv0 type veth peer name far0 netns " + std::to_string(remote), 12);
    // The two ends have addresses in different /24 networks, so neither side would find the other
    // without the explicit route. The next command adds the opposite one.
    Run("ip addr add 203.0.113.1/24 dev srv0 && ip link set srv0 up && ip route add 198.51.100.0/24 dev srv0", 13);
    Run("nsenter --net=" + remoteNet + " sh -c 'ip link set lo up && ip addr add 198.51.100.2/24 dev far0"
        " && ip link set far0 up && ip route add 203.0.113.0/24 dev far0'", 14);

    // The sockets of the fixture belong to the namespace they were made in.
    NET_Config(false);
    // Listening on every interface lets the same server socket serve both the loopback peer and
    // the one at the end of the cable.
    Cvar::SetValue("net_ip", "0.0.0.0");
    NET_Config(true);
    Cvar::SetValue("server.private", "0");
    // The loops below do not set the time again, so the requests of a row are meant to fall within
    // one limiter window. The value also lies well past the window's length, which keeps unused
    // slots from looking recent.
    svs.time = 10000;
    const std::string port = std::to_string(ServerTest::ServerPort());
    const std::string script = VEXMOR_SOURCE_DIR "/src/engine/server/testdata/server_client.py";
    // nsenter starts the Python peer inside the second namespace, so its packets arrive from
    // 198.51.100.2. The "port " line is awaited before any command is sent to it.
    NetworkTest::PythonPeer far("nsenter", {"--net=" + remoteNet, VEXMOR_SYSTEM_PYTHON, script, "203.0.113.1", port, "198.51.100.2"});
    Require(far.ReadLine().starts_with("port "), 15);
    NetworkTest::PythonPeer lan(VEXMOR_SYSTEM_PYTHON, {script, "127.0.0.1", port});
    Require(lan.ReadLine().starts_with("port "), 16);

    const struct {
        const char* request;
        NetworkTest::PythonPeer* sender;
        int replies;
    } rows[] = {
        {"oob 72636f6e696e666f", &far, 5}, // "rconinfo"
        {"getchallenge", &far, 5},
        {"connect protocol=1 qport=7", &far, 5}, // refused for its protocol
        {"oob 676574737461747573", &far, 5}, // "getstatus"
        {"oob 72636f6e696e666f", &lan, 50},
        {"getchallenge", &lan, 50},
    };
    bool allHeld = true;
    for (const auto& row : rows) {
        // Without the reset, the five requests admitted in one far row would still count in the
        // next, which would then get no replies.
        SV_ResetFloodLimiter();
        const int replies = RepliesTo(*row.sender, row.request, 50);
        std::fprintf(stderr, "%s from %s: %d replies\n", row.request, row.sender == &far ? "far" : "lan", replies);
        // The result is accumulated instead of stopping at the first mismatch, so every row's
        // count is printed before the child exits.
        allHeld &= replies == row.replies;
    }
    far.CloseInput();
    lan.CloseInput();
    // The helper sleeps without end, so it is killed and then reaped.
    kill(remote, SIGKILL);
    waitpid(remote, nullptr, 0);
    std::exit(allHeld ? 0 : 1);
}

TEST_F(Connectionless, RepliesLargerThanTheRequestAreFloodLimitedOutsideTheLan)
{
    // The death test runs the function in a child process. The namespace changes, the reopened
    // sockets and the exit stay out of the test process.
    EXPECT_EXIT(CountRepliesToARemoteHost(), testing::ExitedWithCode(0), "");
}

// Slots are filled by hand: 0 and 7 are humans by their loopback address, 9 is a bot and 12 a
// zombie that counts as neither. The expected maximum of 17 equals the 20 slots less the 4 private
// ones, plus one, and slot 0 is the only active slot among the first four.
TEST(ConnectionlessCounting, InfoCountsPrivateSlotsHumansAndActiveBots)
{
    Cvar_Get("sv_maxclients", "20", 0);
    Cvar_Set("sv_maxclients", "20");
    Cvar::SetValue("sv_privateClients", "4");
    SV_AllocateClients();
    for (int i : {0, 7}) {
        svs.clients[static_cast<size_t>(i)].state = clientState_t::CS_ACTIVE;
        svs.clients[static_cast<size_t>(i)].netchan.remoteAddress.type = Net::AddressType::Loopback;
    }
    svs.clients[9].state = clientState_t::CS_ACTIVE; // a bot's address type
    svs.clients[12].state = clientState_t::CS_ZOMBIE;
    netAddress_t from;
    from.type = Net::AddressType::Loopback;
    const std::string reply = SV_InfoResponse(from, Cmd::Args("getinfo"));
    Cvar::SetValue("sv_privateClients", "0");
    SV_ClearServerStatic();
    EXPECT_NE(reply.find("\\bots\\1\\clients\\2\\"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\\sv_maxclients\\17")) << reply;
}

} // namespace
