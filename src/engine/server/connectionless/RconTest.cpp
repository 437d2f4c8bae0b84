/*
 * Drives the remote console end to end: a peer process sends packets to the server's socket,
 * SV_RemoteCommand handles them, and the tests compare the reply and the log. Two small commands
 * registered here produce output of a known size and order. Time comes from a manual clock that
 * the tests move by hand, so the rate limits can be checked to the millisecond without waiting.
 * Only the test of the common ceiling calls SV_RemoteCommand directly, with made-up senders.
 */
#include "engine/server/connectionless/Rcon.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/LogText.h"
#include "engine/network/protocol/RconCrypto.h"
#include "engine/server/testing/ServerSocketFixture.h"
#include "engine/core/testing/ManualClock.h"

namespace {

using ServerTest::ServerSocketFixture;

// A reference to the manual clock's own counter: assigning to it moves the time that the rate
// limit sees once SetUp has installed that clock.
std::atomic<int>& fakeNow = Sys::detail::manualMilliseconds;

// "rcontest.lines COUNT LENGTH": COUNT lines of LENGTH letters.
class LinesCmd : public Cmd::StaticCmd {
public:
    LinesCmd()
        : StaticCmd("rcontest.lines", 0, "prints lines")
    {
    }
    void Run(const Cmd::Args& args) const override
    {
        const int count = std::stoi(args.Argv(1));
        // The letter changes with each line and starts again at 'a' after 26, so lost or swapped
        // lines show up in short outputs. Each line takes LENGTH + 1 bytes of the reply, because
        // RconEnvironment::Print adds a newline.
        for (int i = 0; i < count; ++i)
            Print(std::string(std::stoul(args.Argv(2)), static_cast<char>('a' + i % 26)));
    }
};
// Nothing refers to this object by name; it has to exist so that the command can be found.
const LinesCmd linesCmd;

// "rcontest.after TEXT": prints "first" and has TEXT run after it.
class AfterCmd : public Cmd::StaticCmd {
public:
    AfterCmd()
        : StaticCmd("rcontest.after", 0, "queues a follow-up")
    {
    }
    void Run(const Cmd::Args& args) const override
    {
        Print("first");
        // The rest of the line is queued, not run here. SV_RemoteCommand empties the command
        // buffer before it flushes the environment, which is why the follow-up's output lands
        // behind "first" in the same packet.
        ExecuteAfter(args.ConcatArgs(1));
    }
};
const AfterCmd afterCmd;

class Rcon : public ServerSocketFixture {
protected:
    void SetUp() override
    {
        ServerSocketFixture::SetUp();
        fakeNow = 0;
        // Also forgets the remembered hosts and the handled requests, so no test is rate limited
        // by packets of the one before it.
        SV_SetRconClock(&Sys::detail::ManualMilliseconds);
        Cvar::SetValue("rcon.server.password", "secret");
        Cvar::SetValue("rcon.server.secure", "0");
        // At this level refusals are answered; at 2 and above a failed request is only logged.
        Cvar::SetValue("server.private", "0");
        StartClient();
    }
    void TearDown() override
    {
        // Null brings the real clock back and clears the rate-limit records made with fake times.
        SV_SetRconClock(nullptr);
        Cvar::SetValue("rcon.server.password", "");
        Cvar::SetValue("rcon.server.secure", "0");
        Cvar::SetValue("server.private", "0");
        ServerSocketFixture::TearDown();
    }

    // The client's command a second after the previous one: never rate limited.
    std::string Later(const std::string& command)
    {
        // 1000 ms is beyond the 180 ms and 600 ms limits per host and just enough for the
        // one-second ceiling to drop the earlier requests, so failures are answered too.
        fakeNow += 1000;
        return Ask(command);
    }
    // Like Later, but the text goes out as the packet itself, which allows malformed requests.
    std::string LaterQuery(std::string_view text)
    {
        fakeNow += 1000;
        return Query(text);
    }

    // The texts of every further datagram the client has taken.
    std::vector<std::string> MoreReplies()
    {
        std::vector<std::string> replies;
        // Stops at the first answer that is not a datagram, so it must run after the query whose
        // reply may be split.
        for (std::string received = peer->Command("recv"); received.starts_with("reply "); received = peer->Command("recv")) {
            std::string text;
            // The hex digits start after the six characters of "reply ", two to a byte: "reply
            // 6161" gives "aa".
            for (size_t i = 6; i + 1 < received.size(); i += 2)
                text += static_cast<char>(std::stoi(received.substr(i, 2), nullptr, 16));
            replies.push_back(text);
        }
        return replies;
    }
};

TEST_F(Rcon, PlainRequestRunsTheCommandAndRepliesWithItsOutput)
{
    EXPECT_EQ(LaterQuery("rcon secret rcontest.lines 2 3"), "print\naaa\nbbb\n");
    // Follow-up commands print into the same reply.
    EXPECT_EQ(LaterQuery("rcon secret rcontest.after rcontest.lines 1 2"), "print\nfirst\naa\n");
    // Nothing printed, nothing sent.
    EXPECT_EQ(LaterQuery("rcon secret rcontest.lines 0 0"), "none");
}

TEST_F(Rcon, LongOutputIsSplitOverPrintPackets)
{
    // The maximum reply less the five characters of "print". Print flushes once the collected
    // bytes plus the new text exceed 32761: the 32nd line makes 31000 + 999 and stays, the 33rd
    // would make 32000 + 999 and starts a new packet.
    constexpr size_t kMaxCollected = 32767 - 5;
    // 40 lines of 1000 letters: 32 fit in the first packet, 8 go in the second.
    std::vector<std::string> replies = {LaterQuery("rcon secret rcontest.lines 40 999")};
    for (std::string& more : MoreReplies())
        replies.push_back(more);
    ASSERT_EQ(replies.size(), 2U);
    std::string all;
    for (const std::string& reply : replies) {
        ASSERT_TRUE(reply.starts_with("print\n"));
        EXPECT_LE(reply.size() - 6, kMaxCollected);
        all += reply.substr(6);
    }
    EXPECT_EQ(replies[0].size() - 6, 32U * 1000);
    EXPECT_EQ(all.size(), 40U * 1000);

    // A single line longer than the maximum goes whole in a packet of its own.
    replies = {LaterQuery("rcon secret rcontest.lines 2 40000")};
    for (std::string& more : MoreReplies())
        replies.push_back(more);
    // The first line finds nothing collected and is taken whole; the second finds 40001 bytes
    // waiting, so these are sent before it is added.
    ASSERT_EQ(replies.size(), 2U);
    EXPECT_EQ(replies[0], "print\n" + std::string(40000, 'a') + "\n");
    EXPECT_EQ(replies[1], "print\n" + std::string(40000, 'b') + "\n");
}

TEST_F(Rcon, EncryptedRequestsRunAndAChallengeIsUsedOnce)
{
    Cvar::SetValue("rcon.server.secure", "1");
    EXPECT_EQ(Later("srcon PLAIN secret rcontest.lines 1 4"), "print\naaaa\n");

    Cvar::SetValue("rcon.server.secure", "2");
    // PLAIN counts as level 1, below the 2 now demanded, and is refused before its password is
    // compared.
    EXPECT_EQ(Later("srcon PLAIN secret rcontest.lines 1 4"), "error\nWeak security");
    // The client needs a challenge from the server first, as its CHALLENGE request carries it in
    // front of the command.
    EXPECT_TRUE(Later("getchallenge").starts_with("challengeResponse "));
    EXPECT_EQ(Later("srcon CHALLENGE secret rcontest.lines 1 5"), "print\naaaaa\n");
    // The same challenge goes out again, but the request before has used it up.
    EXPECT_EQ(Later("srcon CHALLENGE secret rcontest.lines 1 5"), "error\nMismatched challenge");
}

TEST_F(Rcon, RequestsTooSoonAfterAnotherAreIgnoredAndFailuresSilenced)
{
    // Every packet resets its host's timer, even an ignored one. The one at 1200 is 200 ms after
    // the last handled request but only 100 ms after the one at 1100, so it is dropped. At 1500
    // the gap is 300 ms: the password is checked, but the failure stays silent. At 2200 the gap is
    // 700 ms and the failure is logged and answered.
    const struct {
        int atMs;
        const char* privateLevel;
        const char* request;
        const char* reply;
        const char* log; // empty: no log line
    } rows[] = {
        {1000, "0", "rcon secret rcontest.lines 1 1", "print\na\n", "Rcon from 127.0.0.1:\nrcontest.lines 1 1"},
        {1100, "0", "rcon secret rcontest.lines 1 1", "none", ""},
        {1200, "0", "rcon secret rcontest.lines 1 1", "none", ""},
        {1500, "0", "rcon wrong rcontest.lines 1 1", "none", ""},
        {2200, "0", "rcon wrong rcontest.lines 1 1", "error\nBad password",
            "Bad rcon from 127.0.0.1:\nBad password\nrcontest.lines 1 1"},
        {3000, "1", "rcon wrong rcontest.lines 1 1", "error\nBad password", "Bad password"},
        {4000, "2", "rcon wrong rcontest.lines 1 1", "none", "Bad password"},
        {5000, "3", "rcon wrong rcontest.lines 1 1", "none", "Bad password"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.atMs);
        fakeNow = row.atMs;
        Cvar::SetValue("server.private", row.privateLevel);
        std::string reply;
        const std::string log = CapturedLog([&] { reply = Query(row.request); });
        EXPECT_EQ(reply, row.reply);
        if (*row.log) {
            EXPECT_NE(log.find(row.log), std::string::npos) << log;
        } else {
            // Both spellings are needed, since the search is case-sensitive and "Bad rcon from"
            // does not contain "Rcon from".
            EXPECT_EQ(log.find("Rcon from"), std::string::npos) << log;
            EXPECT_EQ(log.find("Bad rcon"), std::string::npos) << log;
        }
        // The log shows the request from its third word on, which leaves the password out.
        EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
    }
}

std::string Hex(std::string_view text)
{
    std::string hex;
    for (char c : text)
        hex += Str::Format("%02x", static_cast<unsigned char>(c));
    return hex;
}

// One host floods wrong passwords every 100 ms, from a new port each time; the operator on
// another host sends a command a second, 50 ms after one of the flood's packets. The rate
// rule holds for each host on its own: the operator is never locked out, and the flood
// gets one guess checked.
TEST_F(Rcon, AFloodFromOneHostLeavesTheOperatorIn)
{
    ServerTest::PythonPeer attacker({VEXMOR_SOURCE_DIR "/src/engine/server/testdata/server_client.py", "127.0.0.1",
        std::to_string(ServerTest::ServerPort()), "127.0.0.2"});
    ASSERT_TRUE(attacker.ReadLine().starts_with("port "));
    int ran = 0;
    const std::string log = CapturedLog([&] {
        for (int ms = 0; ms < 10000; ms += 100) {
            // The flood's packets come 100 ms apart, under the 180 ms limit. Only the first is
            // checked; the others are dropped before they count against the ceiling, which leaves
            // room there for the operator.
            fakeNow = 100000 + ms;
            // A new port does not make a new host, because hosts are compared without their port.
            ASSERT_TRUE(attacker.Command("rebind").starts_with("port "));
            ASSERT_EQ(attacker.Command("oob " + Hex("rcon wrong rcontest.lines 1 1")), "sent");
            // Lets the server take the flood's packet at its own time, before the clock moves on
            // for the operator.
            Pump();
            if (ms % 1000 != 0)
                continue;
            fakeNow += 50;
            ran += Query("rcon secret rcontest.lines 1 1") == "print\na\n" ? 1 : 0;
        }
    });
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(CountOccurrences(log, "Bad rcon from 127.0.0.2"), 1u) << log;
}

// Many hosts at once share one ceiling, so a swarm of addresses cannot guess faster than
// ten passwords a second.
TEST_F(Rcon, AllHostsTogetherGetTenRequestsASecond)
{
    auto guessFromEveryHost = [] {
        return CapturedLog([] {
            // Thirty hosts fit in the table of 64, and each is new in the first round, so the rule
            // per host stops none of them and only the ceiling can.
            for (uint8_t host = 1; host <= 30; ++host) {
                netAddress_t from;
                from.type = Net::AddressType::Ip;
                from.ip = {127, 0, 1, host};
                from.port = 9;
                SV_RemoteCommand(from, Cmd::Args("rcon wrong rcontest.lines 1 1"));
            }
        });
    };
    fakeNow = 100000;
    EXPECT_EQ(CountOccurrences(guessFromEveryHost(), "Bad rcon from"), 10u);
    // The ten handled requests are 999 ms old and still fill the window.
    fakeNow += 999;
    EXPECT_EQ(CountOccurrences(guessFromEveryHost(), "Bad rcon from"), 0u);
    // Now they are 1999 ms old and expire. The thirty turned away in between were not recorded, so
    // ten places are free again.
    fakeNow += 1000;
    EXPECT_EQ(CountOccurrences(guessFromEveryHost(), "Bad rcon from"), 10u);
}

TEST_F(Rcon, RefusedRequestsAreAnsweredWithTheReason)
{
    // Valid Base64, but 20 bytes are not a whole number of AES's 16-byte blocks, so it is the
    // decryption that fails.
    const std::string partialBlock = Base64Encode(std::string(20, 'x'));
    const struct {
        const char* secure;
        const char* password;
        bool raw; // the request is the packet text, else a client command
        std::string request;
        const char* error;
    } rows[] = {
        {"0", "secret", true, "rcon secret", "Invalid command"},
        {"1", "secret", true, "rcon secret rcontest.lines 1 1", "Weak security"},
        {"0", "", true, "rcon secret rcontest.lines 1 1", "rcon.server.password not set"},
        {"0", "", false, "srcon PLAIN secret rcontest.lines 1 1", "rcon.server.password not set"},
        {"0", "secret", true, "rcon wrong rcontest.lines 1 1", "Bad password"},
        {"0", "secret", true, "rcon \"\" rcontest.lines 1 1", "Missing password"},
        {"0", "secret", true, "srcon PLAIN abc!", "Invalid Base64 string"},
        {"0", "secret", true, "srcon PLAIN Zm8", "Invalid Base64 string"},
        {"0", "secret", true, "srcon PLAIN " + partialBlock, "Error during decryption"},
        {"0", "secret", false, "srconblocks PLAIN secret 6161616161616161616161616161610f", "Error during decryption"},
        {"0", "secret", false, "srconblocks PLAIN secret 61616161616161616161616161616100", "Error during decryption"},
        {"0", "secret", false, "srconblocks PLAIN secret 61616161616161616161616161616111", "Error during decryption"},
        {"0", "secret", false, "srcon OTHER secret rcontest.lines 1 1", "Unknown secure protocol"},
        {"0", "secret", false, "srcon PLAIN secret", "Missing command"},
        // No challenge received yet: the plain text starts with the blank.
        {"0", "secret", false, "srcon CHALLENGE secret rcontest.lines 1 1", "Missing challenge"},
        {"0", "secret", false, "srconblocks CHALLENGE secret 3132333420780a0a0a0a0a0a0a0a0a0a", "Mismatched challenge"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        Cvar::SetValue("rcon.server.secure", row.secure);
        Cvar::SetValue("rcon.server.password", row.password);
        // Either way a second passes first; refusals within 600 ms of each other would go
        // unanswered.
        const std::string reply = row.raw ? LaterQuery(row.request) : Later(row.request);
        EXPECT_EQ(reply, std::string("error\n") + row.error);
    }
}

TEST_F(Rcon, SecretValuesAreMaskedInTheLog)
{
    const std::string log = CapturedLog([&] {
        EXPECT_EQ(LaterQuery("rcon secret set rcon.server.password newone"), "none");
        // The command before has changed the password, so "secret" is now wrong and the refused
        // request's log line is covered as well.
        EXPECT_EQ(LaterQuery("rcon secret set rcon.server.password other"), "error\nBad password");
    });
    EXPECT_NE(log.find("Rcon from 127.0.0.1:\nset rcon.server.password ********"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad password\nset rcon.server.password ********"), std::string::npos) << log;
    EXPECT_EQ(log.find("newone"), std::string::npos) << log;
    EXPECT_EQ(log.find("other"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

TEST_F(Rcon, RconInfoReportsTheDemandedLevel)
{
    const struct {
        const char* secure;
        const char* reply;
    } rows[] = {
        {"0", "rconInfoResponse\n\\challenge\\0\\encryption\\AES256\\key\\SHA256\\secure\\0\\timeout\\5\n"},
        {"1", "rconInfoResponse\n\\challenge\\0\\encryption\\AES256\\key\\SHA256\\secure\\1\\timeout\\5\n"},
        {"2", "rconInfoResponse\n\\challenge\\1\\encryption\\AES256\\key\\SHA256\\secure\\2\\timeout\\5\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.secure);
        Cvar::SetValue("rcon.server.secure", row.secure);
        // The clock stands still between these queries and each is answered, so "rconinfo" is not
        // held to the rate limit of rcon requests. Only level 2 reports that a challenge is
        // needed.
        EXPECT_EQ(Query("rconinfo"), row.reply);
    }
}

} // namespace
