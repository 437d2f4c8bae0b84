/*
 * Feeds hand-built master packets to the browser and compares the resulting global list, its
 * records and the log text with what is expected. The fixture registers one master before each
 * test, because packets from any other sender are ignored. The tests cover malformed and cut-off
 * entries, the limits per packet and per list, duplicates, a changed packet count, and links that
 * join an IPv4 and an IPv6 address. The browser state is shared by the whole process, so the tests
 * ask the master again or restart the list wherever they need an empty one.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/testing/BrowserFixture.h"
#include "engine/network/NetAddress.h"

namespace {

using ClientTest::Address127;
using ClientTest::ExtendedHeader;
using ClientTest::Ip4Entry;
using ClientTest::Ip6Entry;
using ::testing::HasSubstr;
using ::testing::Not;

class MasterResponses : public ClientTest::BrowserFixture {
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        AskMaster(master);
    }

    // Reads only the records below globalCount, since the vector may hold older ones beyond it. A
    // count of -1, meaning that no answer has come yet, gives an empty result.
    static std::vector<std::string> GlobalAddresses()
    {
        std::vector<std::string> texts;
        const Client::ServerBrowser& browser = Client::Browser();
        for (int i = 0; i < browser.globalCount; ++i)
            texts.push_back(NET_AddressToString(browser.globalServers[static_cast<size_t>(i)].address, true));
        return texts;
    }

    const netAddress_t master = Address127(9, 27950);
};

TEST_F(MasterResponses, TableOfCraftedPackets)
{
    const std::string ip4 = Ip4Entry(10, 0, 0, 1, 27960);
    const std::string ip6 = Ip6Entry(5, 27961);
    std::string longLabel(40, 'L');
    // One packet with the addresses it must leave in the list, texts the log must contain, and the
    // label that each stored server must carry.
    struct Row {
        const char* name;
        std::string packet;
        std::vector<std::string> servers;
        std::vector<std::string> logged;
        std::string label;
    };
    // An IPv4 entry is 7 bytes with its leading separator, so substr(0, 6) cuts off the last port
    // byte. In the IPv6 row 17 bytes and a closing separator follow the leading one, 18 where 19
    // are needed.
    const Row rows[] = {
        {"extended form takes both families", "getserversExtResponse" + ip4 + ip6 + "\\",
            {"10.0.0.1:27960", "[2001:db8::5]:27961"}, {"2 servers parsed, 2 new, 0 duplicate (total 2)"}, ""},
        {"plain form ends at an IPv6 entry", "getserversResponse" + ip4 + ip6 + "\\", {"10.0.0.1:27960"},
            {"1 servers parsed, 1 new, 0 duplicate (total 1)"}, ""},
        {"an entry must be followed by a separator", "getserversExtResponse" + ip4 + ip4.substr(0, 6) + "X",
            {"10.0.0.1:27960"}, {}, ""},
        {"an entry needs 7 bytes after its separator", "getserversExtResponse" + ip4 + ip4.substr(0, 6),
            {"10.0.0.1:27960"}, {}, ""},
        {"an IPv6 entry needs 19 bytes", "getserversExtResponse" + ip6.substr(0, 18) + "\\", {}, {}, ""},
        {"sequence header and label", ExtendedHeader("1", "2", "Featured") + ip4 + "\\", {"10.0.0.1:27960"},
            {"CL_ServersResponsePacket: packet 1 of 2"}, "Featured"},
        {"label cut at 31 characters", ExtendedHeader("1", "1", longLabel) + ip4 + "\\", {"10.0.0.1:27960"},
            {"CL_GSRFeaturedLabel: overflow"}, std::string(31, 'L')},
        {"index above count is no sequence", ExtendedHeader("3", "2", "x") + ip4 + "\\", {"10.0.0.1:27960"}, {}, ""},
        {"count 0 is no sequence", ExtendedHeader("0", "0", "x") + ip4 + "\\", {"10.0.0.1:27960"}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Asking again makes the next answer start a new list; the totals in the expected log
        // lines count on that.
        AskMaster(master);
        const std::string log = Feed(master, row.packet);
        EXPECT_THAT(log, HasSubstr("CL_ServersResponsePacket"));
        EXPECT_EQ(GlobalAddresses(), row.servers);
        for (const std::string& line : row.logged)
            EXPECT_THAT(log, HasSubstr(line));
        // Rows that expect no sequence line must not log one: a header with index 3 and count 2
        // would otherwise show up as "3 of 2".
        if (row.logged.empty() || row.logged[0].find("packet") == std::string::npos) {
            EXPECT_THAT(log, Not(HasSubstr("of 2")));
        }
        for (int i = 0; i < Client::Browser().globalCount; ++i) {
            const Client::ServerRecord& server = Client::Browser().globalServers[static_cast<size_t>(i)];
            // Apart from the label, a server fresh from the master has no ping result yet.
            EXPECT_EQ(server.label, row.label);
            EXPECT_EQ(server.ping, -1);
            EXPECT_EQ(server.pingStatus, Client::PingStatus::Waiting);
        }
    }
}

TEST_F(MasterResponses, LimitsPerPacketAndList)
{
    std::string packet = "getserversExtResponse";
    for (int i = 0; i < 300; ++i)
        packet += Ip4Entry(10, 1, static_cast<uint8_t>(i / 256), static_cast<uint8_t>(i % 256), 27960);
    packet += "\\";
    Feed(master, packet);
    EXPECT_EQ(Client::Browser().globalCount, 256);

    // Sixteen more packets of 256 new addresses offer 256 + 4096 = 4352 servers in total, of which
    // the list keeps 4096.
    for (int n = 1; n < 17; ++n) {
        std::string more = "getserversExtResponse";
        for (int i = 0; i < 256; ++i)
            more += Ip4Entry(10, 2, static_cast<uint8_t>(n), static_cast<uint8_t>(i), 27960);
        Feed(master, more + "\\");
    }
    EXPECT_EQ(Client::Browser().globalCount, 4096);
}

TEST_F(MasterResponses, DuplicatesAndAChangeOfPacketCount)
{
    const std::string a = Ip4Entry(10, 0, 0, 1, 1);
    const std::string b = Ip4Entry(10, 0, 0, 2, 1);
    const std::string c = Ip6Entry(3, 1);
    Feed(master, ExtendedHeader("1", "2", "") + a + c + "\\");
    // The first packet stored a and c, so of these three entries only b is new.
    std::string log = Feed(master, ExtendedHeader("2", "2", "") + a + b + c + "\\");
    EXPECT_THAT(log, HasSubstr("3 servers parsed, 1 new, 2 duplicate (total 3)"));

    // A count of 3 after a count of 2 restarts the list, which is why b is accepted as new
    // although it was stored before.
    log = Feed(master, ExtendedHeader("2", "3", "") + b + "\\");
    EXPECT_THAT(log, HasSubstr("Master changed its mind about packet count!"));
    EXPECT_EQ(GlobalAddresses(), (std::vector<std::string> {"10.0.0.2:1"}));
}

TEST_F(MasterResponses, OnlyAnAskedMasterIsHeard)
{
    const std::string packet = "getserversExtResponse" + Ip4Entry(10, 0, 0, 1, 1) + "\\";
    // One sender differs from the master only in its port, the next only in its host; both must be
    // refused.
    EXPECT_THAT(Feed(Address127(9, 27951), packet), Not(HasSubstr("servers parsed")));
    EXPECT_THAT(Feed(Address127(8, 27950), packet), Not(HasSubstr("servers parsed")));
    Client::Browser().askedMasters.clear();
    EXPECT_THAT(Feed(master, packet), Not(HasSubstr("servers parsed")));
    // Still -1: the refused packets did not even start a list.
    EXPECT_EQ(Client::Browser().globalCount, -1);
    AskMaster(master);
    EXPECT_THAT(Feed(master, packet), HasSubstr("1 servers parsed"));
}

std::string LinkRecord(uint8_t ip4Last, uint16_t port4, uint8_t ip6Last, uint16_t port6)
{
    // The IPv4 half and the IPv6 half are the same bytes as their entries, without separators.
    return Ip4Entry(10, 0, 0, ip4Last, port4).substr(1) + Ip6Entry(ip6Last, port6).substr(1);
}

TEST_F(MasterResponses, LinksJoinTheTwoHalvesOfAServer)
{
    std::string links = "getserversExtResponseLinks";
    links += '\0';
    // With the four marker bytes in front, the name and its 0 take 31 bytes, so the records start
    // at offset 31.
    ASSERT_EQ(links.size() + 4, 31u);
    // The third record has only 20 of its 24 bytes and must not become a link.
    links += LinkRecord(1, 27960, 7, 27961) + LinkRecord(2, 1, 8, 2) + LinkRecord(3, 1, 9, 2).substr(0, 20);
    EXPECT_THAT(Feed(master, links), HasSubstr("2 server address pairs parsed"));
    ASSERT_EQ(Client::Browser().serverLinks.size(), 2u);

    // With an X where the 0 belongs the packet is refused before the old links are cleared, so the
    // two from above stay.
    std::string noZero = "getserversExtResponseLinksX" + LinkRecord(1, 1, 1, 1);
    Feed(master, noZero);
    EXPECT_EQ(Client::Browser().serverLinks.size(), 2u);

    struct Row {
        const char* netEnabled;
        const char* address;
    };
    // The same pair is read under different net_enabled values, which decide whether the joined
    // server shows its IPv4 or its IPv6 address and port. Restarting the list keeps the links, so
    // they need not be sent again.
    for (const Row& row : {Row {"3", "10.0.0.1:27960"}, Row {"7", "[2001:db8::7]:27961"}, Row {"2", "[2001:db8::7]:27961"}}) {
        SCOPED_TRACE(row.netEnabled);
        Cvar::SetValue("net_enabled", row.netEnabled);
        Client::RestartGlobalList(-1);
        const std::string log
            = Feed(master, "getserversExtResponse" + Ip4Entry(10, 0, 0, 1, 27960) + Ip6Entry(7, 27961) + "\\");
        // The IPv6 entry merges into the IPv4 entry before it and is counted as a duplicate.
        EXPECT_THAT(log, HasSubstr("2 servers parsed, 1 new, 1 duplicate"));
        ASSERT_EQ(Client::Browser().globalCount, 1);
        const netAddress_t& server = Client::Browser().globalServers[0].address;
        EXPECT_EQ(server.type, Net::AddressType::Dual);
        EXPECT_EQ(NET_AddressToString(server, true), row.address);
    }
}

} // namespace
