/*
 * Exercises issuing, matching, expiry and the size limits of the challenge store. Times are passed
 * in explicitly, counted from a start point two hours ahead of the real clock, so nothing has to
 * wait. The store and its settings outlast a test, so the fixture empties the one and restores
 * timeout and count around each test.
 */
#include "engine/server/connectionless/Challenges.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/NetByteOrder.h"

namespace {

using namespace std::chrono_literals;

// A host in 192.0.2.x. The port is given in host order and stored in network order.
netAddress_t Host(uint8_t last, uint16_t port)
{
    netAddress_t address;
    address.type = Net::AddressType::Ip;
    address.ip = {192, 0, 2, last};
    address.port = Net::HostToNetwork16(port);
    return address;
}

class Challenges : public testing::Test {
protected:
    // An hour past start lies beyond every lifetime these tests use, at most 60 seconds, so each
    // test begins with none of their challenges left.
    void SetUp() override { SV_CleanupChallenges(start + 1h); }
    void TearDown() override
    {
        Cvar::SetValue("server.challenge.timeout", "5");
        Cvar::SetValue("server.challenge.count", "1024");
        SV_CleanupChallenges(start + 1h);
    }
    // Far beyond the real clock, so that challenges of other tests are long expired by then.
    const ChallengeClock::time_point start = ChallengeClock::now() + 2h;
};

// The failed try from another host must not use the challenge up, or the match from port 5555
// after it would fail. After that match the text is worthless even to the port it was issued to.
TEST_F(Challenges, UsedOnceFromTheSameHostOnAnyPort)
{
    const std::string text = SV_IssueChallenge(Host(1, 27960), start);
    EXPECT_FALSE(SV_MatchChallenge(Host(2, 27960), text, nullptr, start)); // another host
    std::chrono::nanoseconds age {};
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 5555), text, &age, start + 2s));
    EXPECT_EQ(age, 2s);
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 27960), text, nullptr, start + 2s));
}

TEST_F(Challenges, MatchesEitherHexCaseButNeverAnOddLength)
{
    std::string text = SV_IssueChallenge(Host(1, 1), start);
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The default 8 bytes give 16 digits. These tries have 15 digits, 17 digits, and 16 characters
    // ending in two that are not hexadecimal; none of them consumes the challenge, as the
    // upper-case match then shows.
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 1), text.substr(1), nullptr, start));
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 1), text + "0", nullptr, start));
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 1), text.substr(0, 14) + "zz", nullptr, start));
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 1), upper, nullptr, start));
    const std::string second = SV_IssueChallenge(Host(1, 1), start);
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 1), second, nullptr, start));
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 1), "", nullptr, start));
}

TEST_F(Challenges, ExpireAfterTheTimeoutTheyWereIssuedWith)
{
    const size_t before = SV_ChallengeCount();
    const std::string atLimit = SV_IssueChallenge(Host(1, 1), start);
    const std::string expired = SV_IssueChallenge(Host(1, 1), start);
    // Raised after both were issued, so they must keep their 5 seconds: exactly 5 s still matches
    // and one nanosecond more does not. The challenge issued next gets the full 60.
    Cvar::SetValue("server.challenge.timeout", "60");
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 1), atLimit, nullptr, start + 5s));
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 1), expired, nullptr, start + 5s + 1ns));
    // One of the two was used up and the other expired, so the count is back where it began.
    EXPECT_EQ(SV_ChallengeCount(), before);
    const std::string longer = SV_IssueChallenge(Host(1, 1), start);
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 1), longer, nullptr, start + 60s));
}

TEST_F(Challenges, AFullStoreForgetsTheOldest)
{
    Cvar::SetValue("server.challenge.count", "2");
    SV_CleanupChallenges(start + 1h);
    const std::string first = SV_IssueChallenge(Host(1, 1), start);
    const std::string second = SV_IssueChallenge(Host(1, 1), start);
    // The store holds two, so this third challenge pushes out the first. The remaining two can be
    // matched in any order.
    const std::string third = SV_IssueChallenge(Host(1, 1), start);
    EXPECT_EQ(SV_ChallengeCount(), 2u);
    EXPECT_FALSE(SV_MatchChallenge(Host(1, 1), first, nullptr, start));
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 1), third, nullptr, start));
    EXPECT_TRUE(SV_MatchChallenge(Host(1, 1), second, nullptr, start));
}

TEST_F(Challenges, LengthFollowsTheSetting)
{
    Cvar::SetValue("server.challenge.length", "3");
    const std::string text = SV_IssueChallenge(Host(1, 1), start);
    // The fixture does not restore the length, so the test does it itself. 3 bytes give 6 digits
    // and 8 bytes give 16.
    Cvar::SetValue("server.challenge.length", "8");
    EXPECT_EQ(text.size(), 6u);
    EXPECT_EQ(SV_IssueChallenge(Host(1, 1), start).size(), 16u);
}

} // namespace
