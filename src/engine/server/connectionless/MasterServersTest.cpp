#include "engine/server/connectionless/MasterServers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/network/DNSResolver.h"
#include "engine/network/NetConfig.h"
#include "engine/network/testing/LogWaiter.h"
#include "engine/network/testing/PrivateNetwork.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/testing/ServerSocketFixture.h"

namespace {

using NetworkTest::LogWaiter;
using ServerTest::PythonPeer;

std::string FromHex(const std::string& hex)
{
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// The stand-in master of testdata/master_server.py, on 127.0.0.1 and ::1.
class MasterStandIn {
public:
    // same: one port for both families; port: the IPv4 port (0: the system's choice).
    explicit MasterStandIn(bool same, int port = 0)
        : m_peer(std::vector<std::string> {VEXMOR_SOURCE_DIR "/src/engine/server/testdata/master_server.py",
              same ? "SAME" : "OTHER", std::to_string(port)})
    {
        const std::string line = m_peer.ReadLine();
        if (std::sscanf(line.c_str(), "ports %d %d", &m_port4, &m_port6) != 2)
            ADD_FAILURE() << line;
    }

    [[nodiscard]] int Port4() const { return m_port4; }
    [[nodiscard]] int Port6() const { return m_port6; }

    // "ipv4 TEXT" or "ipv6 TEXT" for the next datagram that came, "none" when none did.
    [[nodiscard]] std::string Receive()
    {
        const std::string line = m_peer.Command("recv");
        const size_t blank = line.find(' ');
        if (blank == std::string::npos || line.starts_with("noise"))
            return line;
        return line.substr(0, blank + 1) + FromHex(line.substr(blank + 1));
    }

    // Asks the server that last sent from that family ("ipv4", "ipv6") for its information.
    void GetInfo(const char* family, const char* challenge)
    {
        EXPECT_EQ(m_peer.Command(Str::Format("getinfo %s %s", family, challenge)), "sent");
    }

private:
    PythonPeer m_peer;
    int m_port4 = 0;
    int m_port6 = 0;
};

void SetMasters(const std::vector<std::string>& names)
{
    for (size_t i = 0; i < kMaxMasterServers; ++i)
        Cvar::SetValue(Str::Format("sv_master%d", static_cast<int>(i + 1)), i < names.size() ? names[i] : "");
}

// The server's sockets on 127.0.0.1 and ::1; every master cvar is set by the test, so that no
// name but the test's own is ever looked up.
class MasterServerTest : public ServerTest::ServerSocketFixture {
protected:
    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        SetMasters({});
        Cvar_Get("sv_hostname", "", 0);
        Cvar_Get("mapname", "", 0);
        Cvar::SetValueForce("sv_hostname", "Test Host");
        Cvar::SetValueForce("mapname", "arena");
        Cvar::SetValue("logs.level.server.net", "verbose");
        OpenBothFamilies();
        svs.time = 1000;
    }
    void TearDown() override
    {
        SetMasters({});
        SV_ResolveMasters(0);
        Net::Resolver().Stop();
        Cvar::SetValue("logs.level.server.net", "notice");
        Cvar::SetValue("net_ip6", "::");
        Cvar::SetValue("net_port6", "27960");
        ServerSocketFixture::TearDown();
        Cvar::SetValue("net_enabled", "3");
    }

    static void OpenBothFamilies()
    {
        Cvar::SetValue("net_enabled", "3");
        Cvar::SetValue("net_ip6", "::1");
        Cvar::SetValue("net_port6", "0");
        NET_Config(false);
        NET_Config(true);
    }

    // The frame's call, until the resolver has the names and they had their chance to go out.
    static void HeartbeatOnceResolved(LogWaiter& log, const std::vector<std::string>& resolved)
    {
        SV_MasterHeartbeat(kHeartbeatGameName);
        for (const std::string& line : resolved)
            ASSERT_TRUE(log.WaitFor(line)) << line << "\n" << log.All();
        SV_MasterHeartbeat(kHeartbeatGameName);
    }

    [[noreturn]] static void AnswerAMasterOfBothFamilies(const std::string& hostsFile);
};

TEST_F(MasterServerTest, HeartbeatsReachEachMasterOnItsPortAndFamily)
{
    LogWaiter log;
    MasterStandIn master(false);
    const std::string name4 = Str::Format("127.0.0.1:%d", master.Port4());
    const std::string name6 = Str::Format("[::1]:%d", master.Port6());
    SetMasters({name4, name6});
    Cvar::SetValue("server.private", "0");
    HeartbeatOnceResolved(log, {"Resolved " + name4 + " (IPv4) to 127.0.0.1", "Resolved " + name6 + " (IPv6) to ::1"});

    EXPECT_EQ(master.Receive(), "ipv4 heartbeat Tallowmere\n");
    EXPECT_EQ(master.Receive(), "ipv6 heartbeat Tallowmere\n");
    EXPECT_EQ(master.Receive(), "none");
    EXPECT_EQ(log.Count("Sending heartbeat (IPv4) to " + name4), 1);
    EXPECT_EQ(log.Count("Sending heartbeat (IPv6) to " + name6), 1);

    // Five minutes of server time between two heartbeats, unless one is asked for.
    struct Step {
        const char* what;
        int advance;
        bool ask;
        bool sends;
    };
    constexpr Step kSteps[] = {
        {"same frame", 0, false, false},
        {"just short of the interval", kHeartbeatInterval - 1, false, false},
        {"the interval", 1, false, true},
        {"right after", 1, false, false},
        {"heartbeat command", 0, true, true},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        svs.time += step.advance;
        if (step.ask)
            SV_Heartbeat_f();
        SV_MasterHeartbeat(kHeartbeatGameName);
        if (step.sends) {
            EXPECT_EQ(master.Receive(), "ipv4 heartbeat Tallowmere\n");
            EXPECT_EQ(master.Receive(), "ipv6 heartbeat Tallowmere\n");
        }
        EXPECT_EQ(master.Receive(), "none");
    }

    // The shut-down's last heartbeat goes out whatever the timers say.
    SV_Heartbeat_f();
    SV_MasterHeartbeat(kHeartbeatDeadGameName);
    EXPECT_EQ(master.Receive(), "ipv4 heartbeat Tallowmere-dead\n");
    EXPECT_EQ(master.Receive(), "ipv6 heartbeat Tallowmere-dead\n");
    EXPECT_EQ(master.Receive(), "none");
}

TEST_F(MasterServerTest, OnlyAServerThatAdvertisesEverythingSendsHeartbeats)
{
    LogWaiter log;
    MasterStandIn master(false);
    const std::string name4 = Str::Format("127.0.0.1:%d", master.Port4());
    SetMasters({"", name4});
    Cvar::SetValue("server.private", "1");
    SV_Heartbeat_f();
    SV_MasterHeartbeat(kHeartbeatGameName);
    EXPECT_EQ(log.Count("Starting DNS resolver thread"), 0) << "no name was handed to the resolver";
    EXPECT_EQ(master.Receive(), "none");

    Cvar::SetValue("server.private", "0");
    HeartbeatOnceResolved(log, {"Resolved " + name4 + " (IPv4) to 127.0.0.1"});
    EXPECT_EQ(master.Receive(), "ipv4 heartbeat Tallowmere\n");

    // Raising the level withdraws the names: nothing goes out even when asked for, and the
    // resolver no longer hands out the master's address.
    Cvar::SetValue("server.private", "1");
    SV_Heartbeat_f();
    SV_MasterHeartbeat(kHeartbeatGameName);
    EXPECT_EQ(master.Receive(), "none");
    EXPECT_EQ(Net::Resolver().GetResult(MasterServers()[1].resolverEntry).first.type, Net::AddressType::Bad);

    // With networking off the names are withdrawn the same way.
    Cvar::SetValue("server.private", "0");
    Cvar::SetValue("net_enabled", "0");
    SV_Heartbeat_f();
    SV_MasterHeartbeat(kHeartbeatGameName);
    EXPECT_EQ(Net::Resolver().GetResult(MasterServers()[1].resolverEntry).first.type, Net::AddressType::Bad);
    EXPECT_EQ(log.Count("Sending heartbeat"), 1);
    Cvar::SetValue("net_enabled", "3");
}

// Exits with the code, after what was logged and the line that failed, unless they match.
void Require(const std::string& actual, const std::string& expected, int code, LogWaiter& log)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "%s\nexpected: %s\nactual: %s\n", log.All().c_str(), expected.c_str(), actual.c_str());
    std::exit(code);
}

constexpr const char* kInfoTail = "\\clients\\0\\gamename\\ozt\\hostname\\Test Host\\mapname\\arena\\protocol\\86"
                                  "\\serverload\\-1\\sv_maxclients\\4";

void MasterServerTest::AnswerAMasterOfBothFamilies(const std::string& hostsFile)
{
    // A name that resolves to both 127.0.0.1 and ::1, and the masters' own port: a network
    // and a hosts table of the child's own.
    NetworkTest::EnterPrivateNetwork(hostsFile);
    LogWaiter log;
    // The sockets opened before the namespace belong to the machine's network.
    NET_Config(false);
    NET_Config(true);
    MasterStandIn master(true, kMasterServerPort);
    SetMasters({"", "", "both.test"});
    Cvar::SetValue("server.private", "0");

    // A name without a port: the masters' own port, in both families.
    SV_MasterHeartbeat(kHeartbeatGameName);
    if (!log.WaitFor("Resolved both.test (IPv4) to 127.0.0.1") || !log.WaitFor("Resolved both.test (IPv6) to ::1"))
        Require("not resolved", "resolved", 1, log);
    SV_MasterHeartbeat(kHeartbeatGameName);
    Require(master.Receive(), "ipv4 heartbeat Tallowmere\n", 2, log);
    Require(master.Receive(), "ipv6 heartbeat Tallowmere\n", 3, log);
    Require(std::to_string(log.Count("Sending heartbeat (IPv4) to both.test")), "1", 4, log);

    // The master asks from one family, then from the other: the second answer carries the
    // first challenge too, so that the master can tie the two addresses to one server.
    struct Query {
        const char* family;
        const char* challenge;
        const char* challenge2;
    };
    constexpr Query kQueries[] = {{"ipv4", "first", ""}, {"ipv6", "second", "first"}, {"ipv6", "third", ""},
        {"ipv4", "fourth", "third"}};
    int code = 10;
    for (const Query& query : kQueries) {
        master.GetInfo(query.family, query.challenge);
        Pump();
        std::string expected = std::string(query.family) + " infoResponse\n\\bots\\0\\challenge\\" + query.challenge;
        if (*query.challenge2)
            expected += std::string("\\challenge2\\") + query.challenge2;
        Require(master.Receive(), expected + kInfoTail, code++, log);
    }
    std::fputs(log.All().c_str(), stderr);
    std::exit(0);
}

TEST_F(MasterServerTest, AMasterOfBothFamiliesGetsItsEarlierChallengeBack)
{
    ScratchDir scratch;
    const std::string hosts = scratch.Path() + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 both.test\n::1 both.test\n";
    EXPECT_EXIT(AnswerAMasterOfBothFamilies(hosts), testing::ExitedWithCode(0),
        "Sending heartbeat \\(IPv4\\) to both.test.*Sending heartbeat \\(IPv6\\) to both.test");
}

} // namespace
