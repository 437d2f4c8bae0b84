/*
 * Runs the engine's SOCKS client against a scripted proxy process and checks the bytes of the
 * handshake, the notices in the log, the relay state and the datagrams that pass through. Except
 * in the test of an unreachable server, a SocksProxy is started first and its port handed to
 * OpenWithRelay, which sets the net_socks cvars and then opens the sockets. The proxy reports what
 * it sees one line at a time, so the tests must take its lines in the order of the protocol:
 * greeting, authentication if any, request, relay. Sockets and cvars are shared by the whole
 * process, so the fixture closes and resets them after each test.
 */
#include "engine/network/detail/SocksRelay.h"

#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/network/Message.h"
#include "engine/network/NetConfig.h"
#include "engine/network/NetPacket.h"
#include "engine/network/testing/PacketTestSupport.h"
#include "engine/network/testing/PythonPeer.h"

namespace {

using NetworkTest::Bytes;
using NetworkTest::PythonPeer;
using NetworkTest::TestSocket;
using testing::HasSubstr;

// Two lowercase digits per byte, leading zero included, so that 5 and 255 give "05ff" and the text
// can be compared with the proxy's lines.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes)
        text += Str::Format("%02x", byte);
    return text;
}

std::string HexText(std::string_view text)
{
    return Hex(Bytes(text));
}

// The stand-in proxy of testdata/socks_relay.py; it serves one scenario.
class SocksProxy {
public:
    explicit SocksProxy(const std::string& scenario, const std::string& user = "", const std::string& password = "")
    {
        std::vector<std::string> arguments = {VEXMOR_SOURCE_DIR "/src/engine/network/testdata/socks_relay.py", scenario};
        // Both credentials are passed as soon as one is set, so an empty user name still holds its
        // place in front of the password.
        if (!user.empty() || !password.empty()) {
            arguments.push_back(user);
            arguments.push_back(password);
        }
        m_peer = std::make_unique<PythonPeer>("python3", arguments);
        const std::string line = m_peer->ReadLine();
        EXPECT_TRUE(line.starts_with("port ")) << line;
        // The port is the first thing the proxy prints: "port 40123" gives 40123. With any other
        // line the check above fails and the port stays 0, which spares std::stoi a text it would
        // throw on.
        m_port = line.starts_with("port ") ? std::stoi(line.substr(5)) : 0;
    }

    [[nodiscard]] int Port() const { return m_port; }
    // The next thing the proxy saw.
    [[nodiscard]] std::string Next() { return m_peer->ReadLine(); }
    // Everything the proxy still had to say, once it has ended.
    [[nodiscard]] std::string Rest()
    {
        // The input is closed before the remaining lines are drained. The loop ends at the first
        // empty line, so an empty result means the proxy had nothing more to report.
        m_peer->CloseInput();
        std::string rest;
        for (std::string line = m_peer->ReadLine(); !line.empty(); line = m_peer->ReadLine())
            rest += line + "\n";
        return rest;
    }

private:
    std::unique_ptr<PythonPeer> m_peer;
    int m_port = 0;
};

class SocksRelay : public NetworkTest::PacketTest {
protected:
    void SetUp() override
    {
        PacketTest::SetUp();
        Cvar::SetValue("net_enabled", "1");
        Cvar::SetValue("net_ip", "127.0.0.1");
        Cvar::SetValue("net_port", "0");
        Cvar::SetValue("net_socksServer", "127.0.0.1");
    }
    void TearDown() override
    {
        // The sockets are closed while the test's settings still stand; the cvars are put back
        // afterwards, and the base fixture is torn down last, the reverse of SetUp.
        NET_Config(false);
        Cvar::SetValue("net_socksEnabled", "0");
        Cvar::SetValue("net_socksServer", "");
        Cvar::SetValue("net_socksPort", "1080");
        Cvar::SetValue("net_socksUsername", "");
        Cvar::SetValue("net_socksPassword", "");
        Cvar::SetValue("net_enabled", "3");
        PacketTest::TearDown();
    }

    // Opens the sockets with the relay of that port and these credentials; returns the log.
    static std::string OpenWithRelay(int port, const std::string& user, const std::string& password)
    {
        // The cvars must be set before NET_Config(true), which opens the sockets with them. That
        // call runs inside CapturedLog so that its notices can be returned.
        Cvar::SetValue("net_socksEnabled", "1");
        Cvar::SetValue("net_socksPort", std::to_string(port));
        Cvar::SetValue("net_socksUsername", user);
        Cvar::SetValue("net_socksPassword", password);
        return CapturedLog([] { NET_Config(true); });
    }

    // The association request for the engine's IPv4 port.
    static std::string AssociateRequest()
    {
        const uint16_t port = NetworkTest::BoundPort(Net::IpSocketFd());
        return Str::Format("request 0503000100000000%04x", port);
    }
};

TEST_F(SocksRelay, EachAnswerOfTheProxyGivesItsNotice)
{
    struct Case {
        const char* scenario;
        const char* proxyUser; // the credentials the proxy takes
        const char* proxyPassword;
        const char* user; // the engine's
        const char* password;
        const char* greeting;
        const char* auth; // the authentication the proxy saw, or "" for none
        bool request; // whether the proxy got as far as the association request
        const char* notice; // "" when the relay was granted
    };
    // A greeting of "050100" offers no authentication alone, while "05020200" offers user name and
    // password as well, which one nonempty credential is enough to cause. An auth text is version
    // 1 and two fields with a length byte in front: 05 and "alice", 06 and "secret". With no user
    // name the first length is 00.
    const Case kCases[] = {
        {"grant", "", "", "", "", "050100", "", true, ""},
        {"grant", "alice", "secret", "alice", "secret", "05020200", "0105616c69636506736563726574", true, ""},
        // A proxy may ask for credentials the engine lacks; it then sends empty fields.
        {"password", "", "", "", "", "050100", "010000", true, ""},
        {"grant", "alice", "secret", "", "secret", "05020200", "010006736563726574", false, "NET_OpenSocks: authentication failed"},
        {"refuse", "", "", "", "", "050100", "", false, "NET_OpenSocks: request denied\n"},
        {"bad-version", "", "", "", "", "050100", "", false, "NET_OpenSocks: bad response"},
        {"deny", "", "", "", "", "050100", "", true, "NET_OpenSocks: request denied: 2"},
        {"domain-relay", "", "", "", "", "050100", "", true, "NET_OpenSocks: relay address is not IPV4: 3"},
        {"ipv6-relay", "", "", "", "", "050100", "", true, "NET_OpenSocks: relay address is not IPV4: 4"},
        {"short-reply", "", "", "", "", "050100", "", true, "NET_OpenSocks: bad response"},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(std::string(row.scenario) + " " + row.user);
        SocksProxy proxy(row.scenario, row.proxyUser, row.proxyPassword);
        const std::string log = OpenWithRelay(proxy.Port(), row.user, row.password);
        EXPECT_THAT(log, HasSubstr("Opening connection to SOCKS server."));
        EXPECT_EQ(proxy.Next(), std::string("greeting ") + row.greeting);
        // A line is taken only if the scenario produces it; an extra Next would swallow the line
        // meant for the following check.
        if (*row.auth) {
            EXPECT_THAT(proxy.Next(), testing::StartsWith(std::string("auth ") + row.auth));
        }
        if (row.request) {
            EXPECT_EQ(proxy.Next(), AssociateRequest());
        }
        // An empty notice marks a granted relay, and only then does the proxy go on to report a
        // relay address.
        const bool granted = *row.notice == '\0';
        EXPECT_EQ(Net::detail::Relay().active, granted);
        if (granted) {
            EXPECT_THAT(proxy.Next(), testing::StartsWith("relay "));
        } else {
            EXPECT_THAT(log, HasSubstr(row.notice));
        }
        NET_Config(false);
        EXPECT_FALSE(Net::detail::Relay().active);
    }
}

TEST_F(SocksRelay, GrantedRelayCarriesEveryIpv4DatagramBothWays)
{
    SocksProxy proxy("grant");
    (void)OpenWithRelay(proxy.Port(), "", "");
    ASSERT_TRUE(Net::detail::Relay().active);
    // The handshake lines are taken off first, so that the next line read is about a datagram.
    ASSERT_EQ(proxy.Next(), "greeting 050100");
    ASSERT_EQ(proxy.Next(), AssociateRequest());
    ASSERT_THAT(proxy.Next(), testing::StartsWith("relay "));

    TestSocket peer(AF_INET);
    const std::string peerHeader = Str::Format("000000017f000001%04x", peer.Port());
    for (const char* text : {"getinfo", "getstatus xyz"}) {
        SCOPED_TRACE(text);
        NET_OutOfBandPrint(netSource_t::client, peer.Address(), text);
        const std::string packet = std::string("\xFF\xFF\xFF\xFF") + text;
        // The proxy must see the header and the packet, while the peer must receive the packet
        // alone.
        EXPECT_EQ(proxy.Next(), "relayed " + peerHeader + " " + HexText(packet));
        EXPECT_EQ(peer.Receive(), Bytes(packet));
    }

    // The peer answers the relay, which hands the datagram on with the peer named in front.
    sockaddr_in relay = Net::detail::Relay().address;
    const std::vector<uint8_t> answer = Bytes("\xFF\xFF\xFF\xFFinfoResponse\n");
    ASSERT_EQ(sendto(peer.Fd(), answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)),
        static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(proxy.Next(), "returned " + peerHeader + Hex(answer));

    std::vector<uint8_t> buffer(kMaxMsgLen);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), kMaxMsgLen);
    netAddress_t from;
    ASSERT_TRUE(NET_GetPacket(from, msg));
    // The header must be gone from the message, and the sender below must be the peer named in it,
    // not the relay that delivered the datagram.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + msg.usedBytes), answer);
    EXPECT_TRUE(NET_CompareAdr(from, peer.Address()));

    // Turning the relay off ends the association and sends directly again.
    Cvar::SetValue("net_socksEnabled", "0");
    (void)CapturedLog([] { NET_Config(true); });
    EXPECT_FALSE(Net::detail::Relay().active);
    EXPECT_EQ(proxy.Next(), "closed");
    NET_OutOfBandPrint(netSource_t::client, peer.Address(), "direct");
    // The literal is split because d is a hexadecimal digit and would otherwise be read as part of
    // the last escape.
    EXPECT_EQ(peer.Receive(), Bytes("\xFF\xFF\xFF\xFF" "direct"));
}

TEST_F(SocksRelay, CredentialsLongerThanTheirLengthByteAreRefused)
{
    // 255 is the largest length one byte can state; 256 is the first that does not fit.
    const std::string longest(255, 'u');
    const std::string tooLong(256, 'u');
    struct Case {
        const std::string& user;
        const std::string& password;
        bool refused;
    };
    // The members are references, yet the strings made from "p" and "u" live as long as the array,
    // because braces initialise an aggregate here.
    const Case kCases[] = {{tooLong, "p", true}, {"u", tooLong, true}, {longest, longest, false}};
    for (const Case& row : kCases) {
        // Puts both lengths in one number: 256001, 1256 and 255255 for the three rows.
        SCOPED_TRACE(row.user.size() * 1000 + row.password.size());
        SocksProxy proxy("grant", row.user, row.password);
        const std::string log = OpenWithRelay(proxy.Port(), row.user, row.password);
        EXPECT_EQ(Net::detail::Relay().active, !row.refused);
        NET_Config(false);
        if (row.refused) {
            EXPECT_THAT(log, HasSubstr("NET_OpenSocks: the user name and the password may have at most 255 bytes each"));
            // No greeting may appear, so the lengths must be checked before anything is sent to
            // the proxy.
            EXPECT_EQ(proxy.Rest(), "") << "the proxy was never asked";
        } else {
            EXPECT_THAT(proxy.Rest(), HasSubstr("auth 01ff" + Hex(Bytes(longest)) + "ff" + Hex(Bytes(longest))));
        }
    }
}

TEST_F(SocksRelay, AProxyThatCannotBeReachedIsReported)
{
    // A bound socket that never listens: connecting to its port is refused.
    int stream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address {};
    socklen_t length = NetworkTest::LocalSocketAddress(AF_INET, 0, address);
    ASSERT_EQ(bind(stream, reinterpret_cast<sockaddr*>(&address), length), 0);
    const uint16_t closedPort = NetworkTest::BoundPort(stream);

    struct Case {
        const char* server;
        const char* notice;
    };
    // The second row fails on the type of its address, so its notice differs although the port is
    // the same.
    constexpr Case kCases[] = {
        {"127.0.0.1", "NET_OpenSocks: connect: Connection refused"},
        {"::1", "NET_OpenSocks: gethostbyname: address type was not AF_INET"},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.server);
        Cvar::SetValue("net_socksServer", row.server);
        EXPECT_THAT(OpenWithRelay(closedPort, "", ""), HasSubstr(row.notice));
        EXPECT_FALSE(Net::detail::Relay().active);
        NET_Config(false);
    }
    // The socket stays bound until both rows are done, so that no other program can start
    // listening on that port meanwhile.
    close(stream);
}

} // namespace
