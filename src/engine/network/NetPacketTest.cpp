/*
 * Checks sending and receiving over real UDP sockets on the local machine, against test sockets
 * and Python helper processes that work outside the engine's code. Tests with sockets first choose
 * the enabled families through Open, then move datagrams and compare the bytes, the addresses and
 * the captured log; for many drops the expected log is empty. The relay fixture fills in the relay
 * state with a test socket's address, so no SOCKS handshake takes place. That state outlives a
 * single test, which is why tear-down clears it.
 */
#include "engine/network/NetPacket.h"

#include <cstdio>
#include <string>
#include <vector>

#include <poll.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/Message.h"
#include "engine/network/NetConfig.h"
#include "engine/network/testing/PacketTestSupport.h"
#include "engine/network/detail/SocksRelay.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::Bytes;
using NetworkTest::LocalAddress;
using NetworkTest::TestMessage;
using NetworkTest::TestSocket;
using testing::HasSubstr;

std::string Script(const char* name)
{
    return std::string(VEXMOR_SOURCE_DIR "/src/engine/network/testdata/") + name;
}

// A Python process that binds host, tells its port, and prints the first datagram it gets.
class PythonListener {
public:
    // Reading the port line blocks until the child has reported it, so a test cannot send before
    // the listener is bound. If the child ends without output, ReadLine gives an empty string and
    // std::stoi throws, which fails the test.
    explicit PythonListener(const std::string& host)
    {
        const std::string command = "python3 '" + Script("udp_listener.py") + "' '" + host + "'";
        m_pipe = popen(command.c_str(), "r");
        EXPECT_NE(m_pipe, nullptr);
        m_port = static_cast<uint16_t>(std::stoi(ReadLine()));
    }
    ~PythonListener()
    {
        // pclose waits for the child to end, so no listener process is left behind by a finished
        // test.
        if (m_pipe)
            pclose(m_pipe);
    }
    // A copy would close the same pipe a second time.
    PythonListener(const PythonListener&) = delete;
    PythonListener& operator=(const PythonListener&) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }
    // The received datagram in hexadecimal ("timeout" when none came).
    [[nodiscard]] std::string ReadLine()
    {
        // Two digits per byte, a newline and the terminator: 65536 characters hold the dump of a
        // datagram of up to 32767 bytes.
        char line[1 << 16] = {};
        // An empty string stands for end of output, which a caller can tell from the child's own
        // "timeout" line.
        if (!m_pipe || !std::fgets(line, sizeof(line), m_pipe))
            return "";
        std::string text = line;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

private:
    FILE* m_pipe = nullptr;
    uint16_t m_port = 0;
};

// Two lowercase digits for each byte, zero-padded so that 10 gives "0a"; this has to match the
// form the Python listener prints.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes)
        text += Str::Format("%02x", byte);
    return text;
}

// Waits until the descriptor has a datagram; a bound on the wait, not a synchronisation.
bool Readable(int fd)
{
    // Gives up after 10000 ms, so a lost datagram fails the test instead of hanging it.
    pollfd entry {fd, POLLIN, 0};
    return poll(&entry, 1, 10000) == 1;
}

// Holds the settings shared by the socket tests. Opening is left to each test through Open,
// because the tests differ in the families they need.
class NetPacket : public NetworkTest::PacketTest {
protected:
    void SetUp() override
    {
        PacketTest::SetUp();
        Cvar::SetValue("net_enabled", "3");
        // Binding to the loopback addresses keeps the test traffic on this machine.
        Cvar::SetValue("net_ip", "127.0.0.1");
        Cvar::SetValue("net_ip6", "::1");
        Cvar::SetValue("net_mcast6addr", "ff04::1");
        Cvar::SetValue("net_socksEnabled", "0");
    }
    void TearDown() override
    {
        // The relay state is global: left active, it would send the IPv4 packets of later tests to
        // a socket that no longer exists.
        Net::detail::Relay() = {};
        Cvar::SetValue("net_enabled", "3");
        NET_Config(false);
        PacketTest::TearDown();
    }

    // Takes the cvar's text, a set of flags: "1" is IPv4, "2" is IPv6 and "3" is both. What
    // NET_Config logs is captured and thrown away, so it does not mix with the output a test
    // examines.
    static void Open(const char* enabled)
    {
        Cvar::SetValue("net_enabled", enabled);
        (void)CapturedLog([] { NET_Config(true); });
    }
};

TEST_F(NetPacket, OutOfBandTextReachesAPythonListenerByteForByte)
{
    Open("3");
    struct Case {
        const char* host;
        Net::AddressType type;
    };
    constexpr Case kCases[] = {{"127.0.0.1", Net::AddressType::Ip}, {"::1", Net::AddressType::Ip6}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.host);
        {
            // The block ends this listener before the next one starts; each prints just one
            // datagram, so the second message needs a fresh process.
            PythonListener listener(c.host);
            NET_OutOfBandPrint(netSource_t::client, LocalAddress(c.type, listener.Port()), "getinfo");
            // 11 bytes: the marker and the seven letters, no terminator.
            EXPECT_EQ(listener.ReadLine(), "ffffffff676574696e666f");
        }
        {
            PythonListener listener(c.host);
            // The extra arguments select the template overload, which formats first and then calls
            // the plain form used above.
            NET_OutOfBandPrint(netSource_t::server, LocalAddress(c.type, listener.Port()), "print\n%s %i", "rate", 25000);
            // A hexadecimal escape in a literal runs on for as long as hexadecimal digits follow.
            // It ends here because "p" is not one; text beginning with a letter from a to f would
            // need the literal split.
            EXPECT_EQ(listener.ReadLine(), Hex(Bytes("\xFF\xFF\xFF\xFFprint\nrate 25000")));
        }
    }
}

TEST_F(NetPacket, ShowpacketsTracesOutOfBandSends)
{
    Open("1");
    TestSocket peer(AF_INET);
    Cvar::SetValue("showpackets", "1");
    std::string log = CapturedLog([&] { NET_OutOfBandPrint(netSource_t::client, peer.Address(), "getinfo"); });
    // The length is padded to four columns, so 11 appears after three spaces in all.
    EXPECT_THAT(log, HasSubstr("send packet   11"));
    EXPECT_EQ(peer.Receive(), Bytes("\xFF\xFF\xFF\xFFgetinfo"));
    // A channel packet is no out-of-band packet.
    log = CapturedLog([&] { NET_SendPacket(netSource_t::client, 4, "\x01\0\0\0", peer.Address()); });
    EXPECT_THAT(log, testing::Not(HasSubstr("send packet")));
}

TEST_F(NetPacket, DatagramFillingTheBufferFromPythonIsOversize)
{
    Open("3");
    struct Case {
        const char* host;
        int fd;
        int size;
        bool oversize;
    };
    // The boundary from both sides: one byte below the buffer size is accepted, a datagram that
    // exactly fills it is refused, and 40000 bytes are cut to the buffer and refused. The
    // descriptors are read here, after Open, because they do not exist earlier.
    const Case kCases[] = {
        {"127.0.0.1", Net::IpSocketFd(), kMaxMsgLen - 1, false},
        {"127.0.0.1", Net::IpSocketFd(), kMaxMsgLen, true},
        {"127.0.0.1", Net::IpSocketFd(), 40000, true},
        {"::1", Net::Ip6SocketFd(), 40000, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        ASSERT_GE(c.fd, 0);
        const int port = NetworkTest::BoundPort(c.fd);
        const std::string command = "python3 '" + Script("udp_sender.py") + "' '" + c.host + "' " + std::to_string(port)
            + " " + std::to_string(c.size);
        // std::system returns once the sender has exited, so the datagram has been handed to the
        // system before the wait below.
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(Readable(c.fd));

        TestMessage message;
        netAddress_t from;
        // Starts as true, so an oversize case passes only if the call really returned false.
        bool got = true;
        std::string log = CapturedLog([&] { got = NET_GetPacket(from, message.msg); });
        EXPECT_EQ(got, !c.oversize);
        if (c.oversize) {
            EXPECT_THAT(log, HasSubstr(std::string("Oversize packet from ") + c.host));
        } else {
            EXPECT_EQ(log, "");
            EXPECT_EQ(message.msg.usedBytes, c.size);
            // The expected content wraps from 250 back to 0 at this point, so a payload shifted by
            // even one byte would be noticed.
            EXPECT_EQ(message.buffer[250], 250);
            EXPECT_EQ(message.buffer[251], 0);
        }
    }
}

TEST_F(NetPacket, ReceivesTheSenderOfEachFamily)
{
    Open("3");
    struct Case {
        int family;
        int engineFd;
        Net::AddressType type;
    };
    const Case kCases[] = {{AF_INET, Net::IpSocketFd(), Net::AddressType::Ip}, {AF_INET6, Net::Ip6SocketFd(), Net::AddressType::Ip6}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.family);
        TestSocket peer(c.family);
        peer.SendTo(NetworkTest::BoundPort(c.engineFd), Bytes("hello"));
        ASSERT_TRUE(Readable(c.engineFd));

        TestMessage message;
        netAddress_t from;
        ASSERT_TRUE(NET_GetPacket(from, message.msg));
        EXPECT_EQ(message.Used(), Bytes("hello"));
        EXPECT_EQ(from.type, c.type);
        EXPECT_TRUE(NET_CompareAdr(from, peer.Address()));
        // The single datagram has been consumed, and a call on empty sockets must return at once
        // with false.
        EXPECT_FALSE(NET_GetPacket(from, message.msg));
    }
}

TEST_F(NetPacket, SendToASwitchedOffFamilyIsDroppedSilently)
{
    struct Case {
        const char* enabled;
        int family;
        Net::AddressType type;
    };
    // Each row sends to a family that its setting leaves closed: IPv4 under "2", IPv6 under "1",
    // and IPv4 with everything off.
    constexpr Case kCases[] = {
        {"2", AF_INET, Net::AddressType::Ip},
        {"1", AF_INET6, Net::AddressType::Ip6},
        {"0", AF_INET, Net::AddressType::Ip},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.enabled);
        Open(c.enabled);
        TestSocket listener(c.family);
        // A second socket that sends to the listener directly, without the engine, so that the
        // listener has something to receive even though the engine's packet was dropped.
        TestSocket marker(c.family);
        std::string log = CapturedLog([&] {
            NET_OutOfBandPrint(netSource_t::client, listener.Address(), "getinfo");
        });
        EXPECT_EQ(log, "");
        // Loopback delivery keeps order: had the packet gone out, it would come first.
        marker.SendTo(listener.Port(), Bytes("marker"));
        EXPECT_EQ(listener.Receive(), Bytes("marker"));
        // Ends this configuration before the next row opens its own.
        NET_Config(false);
    }
}

TEST_F(NetPacket, MulticastIsDroppedWhileSwitchedOff)
{
    // Interface-local scope: even a broken drop would not leave the machine.
    Cvar::SetValue("net_mcast6addr", "ff01::1");
    // IPv6 itself stays enabled, so an open socket exists and the multicast flag, not a missing
    // socket, has to stop the packet.
    Open(std::to_string(Net::kEnableIp6 | Net::kDisableMulticast6).c_str());
    // Only lends a port number to the group address; nothing is received on it.
    TestSocket unused(AF_INET6);
    netAddress_t group;
    group.type = Net::AddressType::Multicast6;
    group.port = Net::HostToNetwork16(unused.Port());
    EXPECT_EQ(CapturedLog([&] { NET_OutOfBandPrint(netSource_t::server, group, "infoResponse"); }), "");
}

TEST_F(NetPacket, BotAndBadAddressesAreDropped)
{
    Open("3");
    // NET_SendPacketParts has to filter these types out, because Sys_SendPacket would end the
    // process on them.
    for (Net::AddressType type : {Net::AddressType::Bot, Net::AddressType::Bad}) {
        netAddress_t to;
        to.type = type;
        EXPECT_EQ(CapturedLog([&] { NET_OutOfBandPrint(netSource_t::server, to, "print\nhi"); }), "");
    }
}

TEST_F(NetPacket, SendErrorsAreNotices)
{
    Open("3");
    // Larger than any UDP datagram: the system refuses it.
    std::vector<uint8_t> huge(70000, 1);
    struct Case {
        Net::AddressType type;
        const char* text;
    };
    constexpr Case kCases[] = {{Net::AddressType::Ip, "Sys_SendPacket (ipv4): "}, {Net::AddressType::Ip6, "Sys_SendPacket (ipv6): "}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        TestSocket peer(c.type == Net::AddressType::Ip ? AF_INET : AF_INET6);
        // Calls the socket layer directly with the relay inactive. Were it active, the IPv4 packet
        // would be dropped earlier for its size, with a different notice.
        std::string log = CapturedLog([&] { Sys_SendPacket(static_cast<int32_t>(huge.size()), huge.data(), peer.Address()); });
        EXPECT_THAT(log, HasSubstr(std::string(c.text) + "Message too long"));
    }
}

// Loopback addresses are normally diverted before this layer, so one that arrives here is a
// caller's mistake. No fixture or open socket is needed, since the type is checked before the
// socket is looked up. The exit happens in a child process that the macro starts.
TEST(NetPacketDeathTest, AddressWithoutSocketFormIsFatal)
{
    EXPECT_EXIT(Sys_SendPacket(1, "x", NetworkTest::LoopbackAddress()), testing::ExitedWithCode(1),
        "Sys_SendPacket: bad address type");
}

// Routes the engine's IPv4 traffic through a plain test socket that plays the relay, so tests can
// inspect the wrapped datagrams and send replies of their own making.
class SocksRelayPath : public NetPacket {
protected:
    void SetUp() override
    {
        NetPacket::SetUp();
        Open("1");
        sockaddr_in& address = Net::detail::Relay().address;
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The relay socket is a member and therefore already has its port when SetUp runs. Replies
        // must come from this very address and port to be recognised as relayed.
        address.sin_port = Net::HostToNetwork16(relay.Port());
        Net::detail::Relay().active = true;
    }
    static uint16_t EnginePort() { return NetworkTest::BoundPort(Net::IpSocketFd()); }
    TestSocket relay {AF_INET};
};

TEST_F(SocksRelayPath, SendsThroughTheRelayWithTheRequestHeader)
{
    // The destination is only named in the header; the datagram goes to the test's relay.
    const netAddress_t to = LocalAddress(Net::AddressType::Ip, 0x1234);
    NET_OutOfBandPrint(netSource_t::client, to, "getinfo");
    std::vector<uint8_t> expected = {0, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34};
    for (uint8_t byte : Bytes("\xFF\xFF\xFF\xFFgetinfo"))
        expected.push_back(byte);
    EXPECT_EQ(relay.Receive(), expected);

    // The largest payload the relay's buffer takes goes out whole.
    std::vector<uint8_t> largest(Net::detail::kSocksMaxPayload, 3);
    EXPECT_EQ(CapturedLog([&] { NET_SendPacket(netSource_t::client, Net::detail::kSocksMaxPayload, largest.data(), to); }), "");
    // 4086 bytes of payload and 10 of header, the full capacity.
    EXPECT_EQ(relay.Receive().size(), 4096u);
}

TEST_F(SocksRelayPath, OverlongRelayedPacketIsDroppedWithANotice)
{
    const netAddress_t to = LocalAddress(Net::AddressType::Ip, 0x1234);
    std::vector<uint8_t> tooLong(Net::detail::kSocksMaxPayload + 1, 3);
    std::string log = CapturedLog([&] { NET_SendPacket(netSource_t::client, static_cast<int32_t>(tooLong.size()), tooLong.data(), to); });
    EXPECT_THAT(log, HasSubstr("Sys_SendPacket: dropped a packet of 4087 bytes, which does not fit the SOCKS relay's buffer"));
    // A negative length reaches the size check unchanged, because a packet without a body is
    // passed straight through.
    log = CapturedLog([&] { NET_SendPacket(netSource_t::client, -1, tooLong.data(), to); });
    EXPECT_THAT(log, HasSubstr("Sys_SendPacket: dropped a packet of -1 bytes, which does not fit the SOCKS relay's buffer"));
    // Nothing went out: the next datagram the relay sees is the one sent after it.
    NET_SendPacket(netSource_t::client, 4, "next", to);
    std::vector<uint8_t> next = relay.Receive();
    // The 10-byte header and the 4 bytes of "next"; a leaked earlier packet would have arrived
    // first with another size.
    ASSERT_EQ(next.size(), 14u);
    EXPECT_EQ(std::vector<uint8_t>(next.begin() + 10, next.end()), Bytes("next"));
}

TEST_F(SocksRelayPath, ReceivesThroughTheRelayAndIgnoresDatagramsWithoutTheHeader)
{
    struct Case {
        std::vector<uint8_t> datagram;
        bool accepted;
    };
    // The port bytes 0x6D 0x38 are 109 * 256 + 56 = 27960. The rejected rows each break one
    // condition: the length, the address type or a leading zero.
    const Case kCases[] = {
        {{0, 0, 0, 1, 10, 1, 2, 3, 0x6D, 0x38, 'h', 'i'}, true},
        {{0, 0, 0, 1, 10, 1, 2, 3, 0x6D, 0x38}, true}, // an empty payload
        {{0, 0, 0, 1, 10, 1, 2, 3, 0x6D}, false}, // 9 bytes: too short
        {{0, 0, 0, 3, 10, 1, 2, 3, 0x6D, 0x38, 'h', 'i'}, false}, // not IPv4
        {{1, 0, 0, 1, 10, 1, 2, 3, 0x6D, 0x38, 'h', 'i'}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(Hex(c.datagram));
        relay.SendTo(EnginePort(), c.datagram);
        ASSERT_TRUE(Readable(Net::IpSocketFd()));
        TestMessage message;
        netAddress_t from;
        std::string log;
        bool got = false;
        log = CapturedLog([&] { got = NET_GetPacket(from, message.msg); });
        // Relay datagrams without a valid header are dropped without a notice, unlike oversize
        // ones.
        EXPECT_EQ(log, "");
        EXPECT_EQ(got, c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(from.type, Net::AddressType::Ip);
        EXPECT_EQ(NET_AddressToString(from, true), "10.1.2.3:27960");
        // Only what follows the header may remain; for the 10-byte row both iterators are equal
        // and the expected payload is empty.
        EXPECT_EQ(message.Used(), std::vector<uint8_t>(c.datagram.begin() + 10, c.datagram.end()));
    }

    // Anyone but the relay is read as usual.
    TestSocket other(AF_INET);
    // This socket shares the relay's IP address and differs only in port, so the test also shows
    // that the port takes part in recognising the relay.
    other.SendTo(EnginePort(), Bytes("direct"));
    ASSERT_TRUE(Readable(Net::IpSocketFd()));
    TestMessage message;
    netAddress_t from;
    ASSERT_TRUE(NET_GetPacket(from, message.msg));
    EXPECT_EQ(message.Used(), Bytes("direct"));
    EXPECT_TRUE(NET_CompareAdr(from, other.Address()));
}

} // namespace
