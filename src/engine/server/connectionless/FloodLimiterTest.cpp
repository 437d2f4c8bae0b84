/*
 * Drives SV_CheckDRDoS with made-up addresses and a hand-set server time, and reads its log lines
 * through a capture. Each test starts with an empty table at time 10000, so the window and the log
 * interval can be tested to the millisecond. The address helpers build senders that share a
 * neighbourhood or differ in one.
 */
#include "engine/server/connectionless/FloodLimiter.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/server/records/ServerStatic.h"

namespace {

netAddress_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    netAddress_t address;
    address.type = Net::AddressType::Ip;
    address.ip = {a, b, c, d};
    return address;
}

// A documentation network that is not one of this machine's own (a test host may sit on
// one): only a remote neighbourhood is limited.
std::array<uint8_t, 3> RemoteTestNet()
{
    // An address on one of the host's own networks counts as LAN and would pass without limit, so
    // the first network that is not local is taken.
    for (std::array<uint8_t, 3> net : {std::array<uint8_t, 3> {192, 0, 2}, {198, 51, 100}, {203, 0, 113}}) {
        if (!NET_IsLANAddress(Ip(net[0], net[1], net[2], 1)))
            return net;
    }
    ADD_FAILURE() << "every documentation network is local";
    return {192, 0, 2};
}

netAddress_t Remote(uint8_t last)
{
    const std::array<uint8_t, 3> net = RemoteTestNet();
    return Ip(net[0], net[1], net[2], last);
}

std::string RemoteText(uint8_t last)
{
    const std::array<uint8_t, 3> net = RemoteTestNet();
    return Str::Format("%d.%d.%d.%d", net[0], net[1], net[2], last);
}

// The two parameters straddle the /56 boundary: byte6 is the last byte that the limiter keeps,
// byte7 the first that it clears.
netAddress_t Ip6(uint8_t byte6, uint8_t byte7)
{
    netAddress_t address;
    address.type = Net::AddressType::Ip6;
    address.ip6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, byte6, byte7, 0, 0, 0, 0, 0, 0, 0, 1};
    return address;
}

// Serves as a format pattern, so a test can look for the complete line with one particular
// address.
constexpr const char* kAttack = "Possible DRDoS attack to address %s, ignoring getinfo/getstatus connectionless packet";
constexpr const char* kFlood = "Detected flood of getinfo/getstatus connectionless packets";

class FloodLimiter : public testing::Test {
protected:
    void SetUp() override
    {
        SV_ResetFloodLimiter();
        svs.time = 10000;
    }
    void TearDown() override
    {
        SV_ResetFloodLimiter();
        svs.time = 0;
    }
    // Counts the captured lines that contain the text; a line counts once however often the text
    // occurs in it.
    [[nodiscard]] int Logged(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : capture.lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    [[nodiscard]] int LoggedAttack(const char* address) const { return Logged(Str::Format(kAttack, address)); }
    CvarCapture capture;
};

TEST_F(FloodLimiter, FiveQueriesPerNeighbourhoodInTwoSeconds)
{
    // The five are admitted at 10000, 10100 and so on up to 10400, and the clock then stands at
    // 10500.
    for (uint8_t last = 1; last <= 5; ++last) {
        EXPECT_FALSE(SV_CheckDRDoS(Remote(last))) << int(last);
        svs.time += 100;
    }
    EXPECT_FALSE(SV_CheckDRDoS(Ip6(0x12, 0))); // another neighbourhood
    EXPECT_TRUE(SV_CheckDRDoS(Remote(77)));
    EXPECT_EQ(LoggedAttack(RemoteText(77).c_str()), 1);
    // The first refusal was logged at 10500. At 11499 the second stays silent, and at 11500 a full
    // second has passed and the third is logged.
    svs.time += 999;
    EXPECT_TRUE(SV_CheckDRDoS(Remote(78)));
    EXPECT_EQ(Logged("Possible DRDoS"), 1); // at most one line a second
    svs.time += 1;
    EXPECT_TRUE(SV_CheckDRDoS(Remote(79)));
    EXPECT_EQ(LoggedAttack(RemoteText(79).c_str()), 1);
    // The first query was admitted at 10000; from 12000 on it no longer counts.
    svs.time = 11999;
    EXPECT_TRUE(SV_CheckDRDoS(Remote(80)));
    svs.time = 12000;
    EXPECT_FALSE(SV_CheckDRDoS(Remote(80)));
}

TEST_F(FloodLimiter, IPv6NeighbourhoodsShareTheFirst56Bits)
{
    for (uint8_t i = 0; i < 5; ++i)
        EXPECT_FALSE(SV_CheckDRDoS(Ip6(0x12, i)));
    // A changed byte6 is a new neighbourhood with a count of its own, while 0xff in byte7 still
    // falls among the five.
    EXPECT_FALSE(SV_CheckDRDoS(Ip6(0x13, 0)));
    EXPECT_TRUE(SV_CheckDRDoS(Ip6(0x12, 0xff)));
    // The sender's own address, not an empty IPv4 one.
    EXPECT_EQ(LoggedAttack("2001:db8:0:12ff::1"), 1) << capture.Text();
    EXPECT_EQ(Logged("0.0.0.0"), 0);
}

TEST_F(FloodLimiter, FortyEightNeighbourhoodsFillTheTable)
{
    // One request from each of 48 neighbourhoods fills the slots while none comes near the limit
    // of five. The refusals that follow therefore come from the full table, even for senders that
    // have not asked before.
    for (int i = 0; i < 48; ++i)
        EXPECT_FALSE(SV_CheckDRDoS(Ip6(static_cast<uint8_t>(i), 1))) << i;
    EXPECT_TRUE(SV_CheckDRDoS(Remote(1)));
    EXPECT_TRUE(SV_CheckDRDoS(Ip6(0x40, 0)));
    // Two refusals at the same time give one line. A second later the requests are still inside
    // the window, so the next refusal is logged again.
    EXPECT_EQ(Logged(kFlood), 1);
    svs.time += 1000;
    EXPECT_TRUE(SV_CheckDRDoS(Remote(1)));
    EXPECT_EQ(Logged(kFlood), 2);
    // LAN senders are neither limited nor recorded.
    for (const netAddress_t& lan : {Ip(10, 0, 0, 5), Ip(127, 0, 0, 1)}) {
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(SV_CheckDRDoS(lan));
    }
    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    EXPECT_FALSE(SV_CheckDRDoS(loopback));
}

// These types are turned away before the table and both log branches, so no line may appear.
TEST_F(FloodLimiter, AddressesWithoutAHostAreRefusedQuietly)
{
    for (Net::AddressType type : {Net::AddressType::Bot, Net::AddressType::Bad, Net::AddressType::Broadcast}) {
        netAddress_t address;
        address.type = type;
        EXPECT_TRUE(SV_CheckDRDoS(address));
    }
    EXPECT_EQ(capture.lines.size(), 0u) << capture.Text();
}

} // namespace
