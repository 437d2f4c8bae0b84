// The browser's and the remote console's commands against Python peers on 127.0.0.0/8: a
// master that records the queries and answers with lists it builds, and an rcon server that
// decrypts what the client sends.

#include <net/if.h>
#include <poll.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerListCalls.h"
#include "engine/client/testing/BrowserFixture.h"
#include "engine/core/string/Format.h"
#include "engine/network/NetConfig.h"
#include "engine/network/testing/PrivateNetwork.h"
#include "engine/network/testing/PythonPeer.h"

namespace {

using ClientTest::Address127;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Gives each test a client socket on the loopback network and the means to handle one answer at a
// time. The tests do the reading themselves: a test has the peer send, then calls ReceiveOne to
// let the client act on it.
class BrowserPeers : public ClientTest::BrowserFixture {
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        ClientTest::OpenSocket127();
    }
    void TearDown() override
    {
        NET_Config(false);
        BrowserFixture::TearDown();
    }

    // Handles the next datagram that reaches the client's socket; what it logged.
    static std::string ReceiveOne()
    {
        // Ten seconds at most, so a lost answer gives the text "(nothing)" and a failed match
        // instead of a test that hangs.
        pollfd wait { Net::IpSocketFd(), POLLIN, 0 };
        if (poll(&wait, 1, 10000) != 1)
            return "(nothing)";
        static uint8_t buffer[kMaxMsgLen + 4];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        netAddress_t from;
        // False when the network layer gave no packet to handle; the text tells this case from
        // silence.
        if (!NET_GetPacket(from, msg))
            return "(dropped)";
        return CapturedLog([&] { CL_ProcessPacket(from, msg); });
    }

    // The scripts print their port as the first line, so this has to be called once, before any
    // Command: "port 27950" gives 27950 from the sixth character on.
    static uint16_t PortOf(NetworkTest::PythonPeer& peer)
    {
        const std::string line = peer.ReadLine();
        EXPECT_THAT(line, StartsWith("port "));
        return static_cast<uint16_t>(std::stoi(line.substr(5)));
    }
};

// Covers requests that reach no master. The number 0 stands for sv_master1 and the usage text's
// "0-5 - 1" means 0 to 4, so 5 is refused like 7.
TEST_F(BrowserPeers, GlobalServersUsageAndMissingMasters)
{
    for (const char* command : {"globalservers", "globalservers 7", "globalservers 5", "globalservers x"}) {
        SCOPED_TRACE(command);
        Client::Browser().globalCount = 3;
        EXPECT_THAT(Run(command), HasSubstr("usage: globalservers (<master# 0-5 - 1> | *) [<protocol>] [<keywords>]"));
        EXPECT_EQ(Client::Browser().globalCount, 3);
    }
    EXPECT_THAT(Run("globalservers 0"), HasSubstr("CL_GlobalServers_f: No master server address given"));
    // With "*" an empty master cvar is skipped in silence; a master asked for by number is
    // reported missing.
    EXPECT_THAT(Run("globalservers *"), Not(HasSubstr("No master server address given")));
    EXPECT_EQ(Client::Browser().globalCount, 3);
}

// Follows two requests, one to a single master with just a protocol and one to all masters with
// protocol and keywords, then the answers of both peers.
TEST_F(BrowserPeers, AMasterIsAskedAndItsListTaken)
{
    // Port 27950 is the master's when its name gives none: a host of 127/8 of its own.
    NetworkTest::PythonPeer master("python3", {VEXMOR_SOURCE_DIR "/src/engine/client/testdata/master_peer.py", "127.0.0.77", "27950"});
    ASSERT_EQ(PortOf(master), 27950);
    Cvar::SetValue("sv_master1", "127.0.0.77");
    EXPECT_THAT(Run("globalservers 0 86"), HasSubstr("CL_GlobalServers_f: Requesting servers from master 127.0.0.77:27950"));
    EXPECT_EQ(master.Command("recv"), "getserversExt TALLOWMERE 86 dual");
    // -1 says that the request is out and no list has come yet.
    EXPECT_EQ(CL_ServerListCount(1), -1);

    // Given port 0, this peer takes a free port and reports it; the cvar below is built from that
    // number.
    NetworkTest::PythonPeer other("python3", {VEXMOR_SOURCE_DIR "/src/engine/client/testdata/master_peer.py", "127.0.0.1", "0"});
    const uint16_t otherPort = PortOf(other);
    // Emptied so that "*" reaches the second master alone.
    Cvar::SetValue("sv_master1", "");
    Cvar::SetValue("sv_master2", Str::Format("127.0.0.1:%d", otherPort));
    const std::string log = Run("globalservers * 85 full empty");
    EXPECT_THAT(log, Not(HasSubstr("No master server address given")));
    EXPECT_EQ(other.Command("recv"), "getserversExt TALLOWMERE 85 dual full empty");

    // The list of the master asked is taken; the one that the other master sends unasked
    // is not, since the last request went to the second master only.
    EXPECT_EQ(other.Command("servers ext 1/1 Best 10.0.0.1:27960 [2001:db8::1]:27961"), "sent");
    EXPECT_THAT(ReceiveOne(), HasSubstr("2 servers parsed, 2 new, 0 duplicate (total 2)"));
    EXPECT_EQ(master.Command("servers plain - - 10.0.0.2:27960"), "sent");
    EXPECT_THAT(ReceiveOne(), HasSubstr("ignored"));
    EXPECT_EQ(CL_ServerListCount(1), 2);
    EXPECT_EQ(Client::Browser().globalServers[0].label, "Best");
    EXPECT_EQ(NET_AddressToString(Client::Browser().globalServers[1].address, true), "[2001:db8::1]:27961");
}

TEST_F(BrowserPeers, PingAndStatusCommandsAskTheServer)
{
    ClientTest::PeerSocket server;
    const std::string address = Str::Format("127.0.0.1:%d", server.port);
    EXPECT_THAT(Run("ping"), HasSubstr("usage: ping [-4|-6] <server>"));
    // An unknown option costs a warning only; the ping still goes out and is received below.
    EXPECT_THAT(Run("ping -x " + address), HasSubstr("only -4 or -6 as address type understood."));
    const std::string first = server.Receive();
    EXPECT_THAT(first, StartsWith("\xff\xff\xff\xff"));
    EXPECT_THAT(first.substr(4), ::testing::MatchesRegex("getinfo [A-Za-z0-9+/]{8}"));
    const Client::PingSlot& slot = Client::Browser().pings[0];
    // Four 0xff bytes and the eight of "getinfo " come before the challenge, hence 12. The slot
    // has to hold the same text that was sent.
    EXPECT_EQ(first.substr(12), slot.challenge);
    EXPECT_EQ(slot.time, -1);
    EXPECT_EQ(slot.start, ClientTest::FakeMilliseconds());

    EXPECT_THAT(Run("serverstatus"), HasSubstr("Not connected to a server."));
    Run("serverstatus -4 " + address);
    EXPECT_EQ(server.Receive(), "\xff\xff\xff\xffgetstatus");
    const Client::ServerStatusSlot& status = CL_GetServerStatus(Address127(1, server.port));
    EXPECT_TRUE(status.pending);
    EXPECT_TRUE(status.print);
}

// Inside a network of its own, so that the master's name is looked up nowhere.
TEST_F(BrowserPeers, AnUnresolvableMasterIsSkipped)
{
    // The statement runs in a child process, so the network namespace and std::exit do not touch
    // the other tests. Exit code 0 needs all three: the failed lookup logged, the third master
    // still asked, and one address in askedMasters.
    EXPECT_EXIT(
        {
            NetworkTest::EnterPrivateNetwork();
            Cvar::SetValue("sv_master1", "no-such-master.invalid");
            Cvar::SetValue("sv_master3", "127.0.0.1:27999");
            const std::string log = Run("globalservers *");
            std::exit(log.find("CL_GlobalServers_f: Could not resolve address of master no-such-master.invalid")
                        != std::string::npos
                        && log.find("Requesting servers from master 127.0.0.1:27999") != std::string::npos
                        && Client::Browser().askedMasters.size() == 1
                    ? 0
                    : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class RconPeers : public BrowserPeers {
protected:
    void SetUp() override
    {
        BrowserPeers::SetUp();
        port = PortOf(peer);
        Cvar::SetValue("rcon.client.password", "hunter2");
        Cvar::SetValue("rcon.client.destination", Str::Format("127.0.0.1:%d", port));
        Cvar::SetValue("rcon.client.secure", "1");
    }
    void TearDown() override
    {
        // Cvars outlive the fixture, so a password or level left behind would reach the next test.
        Cvar::SetValue("rcon.client.password", "");
        Cvar::SetValue("rcon.client.destination", "");
        Cvar::SetValue("rcon.client.secure", "1");
        BrowserPeers::TearDown();
    }

    // Built with the fixture, so the script has been started when SetUp asks for its port.
    NetworkTest::PythonPeer peer { VEXMOR_SYSTEM_PYTHON, {VEXMOR_SOURCE_DIR "/src/engine/client/testdata/rcon_peer.py", "hunter2"} };
    uint16_t port = 0;
};

// Sends a command at each value of rcon.client.secure: 0 in clear, 1 encrypted, 2 encrypted with a
// challenge fetched first. The peer reports what it decrypted as hex, so the padding can be
// checked too.
TEST_F(RconPeers, TheThreeLevels)
{
    Cvar::SetValue("rcon.client.secure", "0");
    Run("rcon status");
    EXPECT_EQ(peer.Command("recv"), "rcon hunter2 status");
    Run("rcon say \"two words\"");
    // The quotes survive, so an argument with a space in it still reaches the server as one.
    EXPECT_EQ(peer.Command("recv"), "rcon hunter2 say \"two words\"");

    Cvar::SetValue("rcon.client.secure", "1");
    Run("rcon status");
    // The hex is "status", 6 bytes, then ten bytes of value 10 (0a) to fill a block of 16.
    EXPECT_EQ(peer.Command("recv"), "srcon PLAIN 24 737461747573" "0a0a0a0a0a0a0a0a0a0a");
    Run("rcon abcdefghijklmnop");
    // A whole block of sixteen bytes of value 16 follows a command of 16 bytes.
    EXPECT_EQ(peer.Command("recv"), "srcon PLAIN 44 6162636465666768696a6b6c6d6e6f70" "10101010101010101010101010101010");

    Cvar::SetValue("rcon.client.secure", "2");
    Run("rcon status");
    EXPECT_EQ(peer.Command("recv"), "other getchallenge");
    // The command waits in the queue until the challenge comes.
    EXPECT_EQ(CL_PendingRconCount(), 1u);
    EXPECT_EQ(peer.Command("send challengeResponse 5ec7e7"), "sent");
    ReceiveOne();
    EXPECT_EQ(CL_PendingRconCount(), 0u);
    // "5ec7e7 status" is 13 bytes: three bytes of value 3 fill the block.
    EXPECT_EQ(peer.Command("recv"), "srcon CHALLENGE 24 356563376537" "20" "737461747573" "030303");
}

// Takes one requirement away at a time, password, destination, then command, with the others in
// place.
TEST_F(RconPeers, RefusalsAndReplies)
{
    Cvar::SetValue("rcon.client.password", "");
    EXPECT_THAT(Run("rcon status"), HasSubstr("You must set 'rcon.client.password' before issuing an rcon command."));
    Cvar::SetValue("rcon.client.password", "hunter2");
    Cvar::SetValue("rcon.client.destination", "");
    EXPECT_THAT(Run("rcon status"), HasSubstr("Connect to a server or set the 'rcon.client.destination' cvar to issue rcon commands"));
    EXPECT_THAT(Run("rconDiscover"),
        HasSubstr("Connect to a server or set the 'rcon.client.destination' cvar to discover rcon settings"));
    Cvar::SetValue("rcon.client.destination", Str::Format("127.0.0.1:%d", port));
    EXPECT_THAT(Run("rcon"), HasSubstr("Invalid rcon message: Missing command"));

    // The reply comes as "print" from the destination, which is shown while a request is out.
    Run("rcon status");
    EXPECT_THAT(peer.Command("recv"), StartsWith("srcon PLAIN"));
    EXPECT_EQ(peer.Command("send print\\nmap: oa_koth1\\n"), "sent");
    EXPECT_THAT(ReceiveOne(), HasSubstr("map: oa_koth1"));

    // rconDiscover: the answer may raise the level, never lower it.
    Run("rconDiscover");
    EXPECT_EQ(peer.Command("recv"), "other rconinfo");
    EXPECT_EQ(peer.Command("send rconInfoResponse\\n\\secure\\2\\timeout\\5\\n"), "sent");
    ReceiveOne();
    EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "2");
    EXPECT_EQ(peer.Command("send rconInfoResponse\\n\\secure\\0\\n"), "sent");
    EXPECT_THAT(ReceiveOne(), HasSubstr("it stays at 2"));
    EXPECT_EQ(Cvar::GetValue("rcon.client.secure"), "2");

    // Nothing waits for a challenge: the request above went out at level 1, which needs none.
    EXPECT_EQ(peer.Command("send challengeResponse 99"), "sent");
    EXPECT_THAT(ReceiveOne(), HasSubstr("Unwanted challenge response received.  Ignored."));
}

// Looks at both ways in which a waiting request is lost: by age and by the length of the queue.
TEST_F(RconPeers, AWaitingRequestExpires)
{
    Cvar::SetValue("rcon.client.secure", "2");
    Run("rcon old");
    EXPECT_EQ(peer.Command("recv"), "other getchallenge");
    // Only the fake clock moves, so the first request ages by 3001 ms at once.
    ClientTest::FakeMilliseconds() += 3001;
    for (int i = 0; i < 20; ++i)
        Run(Str::Format("rcon cmd%d", i));
    // Of the 20 new requests the 16 latest are kept: cmd0 to cmd3 are gone and cmd4 is at the
    // front.
    EXPECT_EQ(CL_PendingRconCount(), 16u);
    // The 20 challenge requests still lie unread in the peer's socket, so the loop below has to
    // read them before the command shows up.
    EXPECT_EQ(peer.Command("send challengeResponse 1"), "sent");
    ReceiveOne();
    // The oldest of those left: cmd4 ("1 cmd4", padded with ten bytes of value 10).
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(peer.Command("recv"), "other getchallenge");
    EXPECT_EQ(peer.Command("recv"), "srcon CHALLENGE 24 3120636d6434" "0a0a0a0a0a0a0a0a0a0a");
}

// The configured destination is a port where the peer does not listen, so the command can only
// arrive by way of the connection's address.
TEST_F(RconPeers, WhileConnectedTheServerIsTheDestination)
{
    Cvar::SetValue("rcon.client.destination", "127.0.0.1:1");
    Client::Static().state = Client::ConnState::Connected;
    Client::Connection().channel.remoteAddress = Address127(1, port);
    Cvar::SetValue("rcon.client.secure", "0");
    Run("rcon status");
    EXPECT_EQ(peer.Command("recv"), "rcon hunter2 status");
    // The state is global and has to be put back for later tests.
    Client::Static().state = Client::ConnState::Disconnected;
}

} // namespace

namespace {

// Receivers of the scan on the four ports, IPv4 on any address and IPv6 in the group.
struct ScanReceivers {
    // Binds an IPv4 and an IPv6 socket on each of the ports 27960 to 27963. They must exist before
    // the scan, since a datagram to an unbound port is lost.
    ScanReceivers(const std::array<uint8_t, 16>& group, unsigned interfaceIndex)
    {
        for (int i = 0; i < 4; ++i) {
            const uint16_t port = static_cast<uint16_t>(27960 + i);
            ip4[i] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in any4 {};
            any4.sin_family = AF_INET;
            any4.sin_port = htons(port);
            bind(ip4[i], reinterpret_cast<sockaddr*>(&any4), sizeof(any4));
            ip6[i] = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            int on = 1;
            // Without this the IPv6 socket would claim the port for IPv4 as well and collide with
            // the one bound above.
            setsockopt(ip6[i], IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
            sockaddr_in6 any6 {};
            any6.sin6_family = AF_INET6;
            any6.sin6_port = htons(port);
            bind(ip6[i], reinterpret_cast<sockaddr*>(&any6), sizeof(any6));
            ipv6_mreq join {};
            std::memcpy(&join.ipv6mr_multiaddr, group.data(), group.size());
            join.ipv6mr_interface = interfaceIndex;
            setsockopt(ip6[i], IPPROTO_IPV6, IPV6_JOIN_GROUP, &join, sizeof(join));
        }
    }
    // The datagrams that reached one socket, the first waited for.
    static int Count(int fd, std::string expected)
    {
        int count = 0;
        // The first datagram may take five seconds; after it the wait is 0, so only what has
        // already arrived is counted.
        for (int wait = 5000;; wait = 0) {
            pollfd ready { fd, POLLIN, 0 };
            if (poll(&ready, 1, wait) != 1)
                return count;
            char buffer[256];
            const ssize_t length = recv(fd, buffer, sizeof(buffer), 0);
            // A failed recv gives -1, taken as an empty text, which does not match. Other
            // datagrams are read and not counted.
            count += std::string(buffer, static_cast<size_t>(std::max<ssize_t>(length, 0))) == expected;
        }
    }
    int ip4[4];
    int ip6[4];
};

} // namespace

// Broadcast and multicast only inside a network of the test's own: IPv4 broadcasts leave
// through the loopback's default route; IPv6 multicast needs an interface that has it, a
// pair of virtual interfaces inside the same namespace.
TEST_F(BrowserPeers, LocalScanInAPrivateNetwork)
{
    // The child's exit code is the number of failed checks, 10 at most: one for the log, one for
    // the list and eight for the sockets. 110 therefore stands out as a set-up that failed. The
    // list must be emptied while the entry's visible flag stays.
    EXPECT_EXIT(
        {
            NetworkTest::EnterPrivateNetwork();
            if (std::system("ip route add default dev lo && ip link add vx0 type veth peer name vx1 && ip link set vx1 up"
                            " && ip link set vx0 multicast on && ip link set vx0 up"
                            " && ip -6 addr add fd00::1/64 dev vx0 nodad")
                != 0)
                std::exit(110);
            Cvar::SetValue("net_enabled", "3");
            Cvar::SetValue("net_ip", "127.0.0.1");
            Cvar::SetValue("net_ip6", "::");
            Cvar::SetValue("net_port6", "0");
            Cvar::SetValue("net_mcast6iface", "vx0");
            NET_Config(true);
            ScanReceivers receivers(Net::Multicast6Group(), if_nametoindex("vx0"));
            Client::Browser().localServers[0].visible = true;
            Client::Browser().localCount = 5;
            const std::string log = Run("localservers");
            int failures = log.find("Scanning for servers on the local network…") == std::string::npos;
            failures += Client::Browser().localCount != 0 || !Client::Browser().localServers[0].visible;
            for (int i = 0; i < 4; ++i) {
                // The scan sends its query twice to each port, in both address families.
                failures += ScanReceivers::Count(receivers.ip4[i], "\xff\xff\xff\xffgetinfo xxx") != 2;
                failures += ScanReceivers::Count(receivers.ip6[i], "\xff\xff\xff\xffgetinfo xxx") != 2;
            }
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}
