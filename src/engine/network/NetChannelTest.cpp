/*
 * Checks the packet layout, the sequence rules and the splitting and joining of long messages by
 * driving a client and a server channel against each other. Packets either come from
 * Netchan_Transmit and are taken off the loopback queues, or are built byte by byte to present
 * input that a well-behaved sender would not produce. Each is then given to Netchan_Process, and
 * the result, the rewritten message, the log and the channel's fields are compared. The channels
 * keep their sequences and partial messages from one packet to the next, so the order of the steps
 * inside a test matters.
 */
#include "engine/network/NetChannel.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/network/Loopback.h"
#include "engine/network/NetPacket.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/detail/NetCvars.h"
#include "engine/network/testing/PacketTestSupport.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::LoopbackAddress;
using NetworkTest::TestMessage;
using testing::HasSubstr;
using testing::Not;

// The two bytes differ and the top bit is set, so swapped bytes or a sign extension would show: it
// travels as EF BE.
constexpr int32_t kQport = 0xBEEF;

// Gives each test a fresh pair of channels that share a qport and a loopback address, so that
// either can process what the other sends.
class NetChannel : public NetworkTest::PacketTest {
protected:
    // Channels are 64 KiB each: kept off the stack.
    std::unique_ptr<netChannel_t> client = std::make_unique<netChannel_t>();
    std::unique_ptr<netChannel_t> server = std::make_unique<netChannel_t>();

    void SetUp() override
    {
        // The base fixture is prepared first, before the channels are set up on top of it.
        PacketTest::SetUp();
        Netchan_Setup(netSource_t::client, *client, LoopbackAddress(), kQport);
        Netchan_Setup(netSource_t::server, *server, LoopbackAddress(), kQport);
    }
};

// The packets waiting on side's loopback queue.
std::vector<std::vector<uint8_t>> Sent(netSource_t side)
{
    std::vector<std::vector<uint8_t>> packets;
    TestMessage message;
    netAddress_t from;
    // Taking a packet removes it from the queue, so a second call returns just what was sent
    // since. Each packet is copied out before the next one reuses the message.
    while (NET_GetLoopPacket(side, from, message.msg))
        packets.push_back(message.Used());
    return packets;
}

// Reads four bytes, lowest first. The top byte is widened to unsigned before the shift, as
// shifting it as an int could reach the sign bit: 01 00 00 80 gives 0x80000001.
uint32_t Long(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Reads two bytes, lowest first, as an unsigned value: EF BE gives 48879 and not a negative
// number, which lets it be compared with kQport.
int Short(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8;
}

// Random bytes make a fragment joined at the wrong place visible, and the fixed seed makes a
// failure repeatable. Tests use different seeds so that bytes left from another message do not
// match by chance.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// A packet as another end would build it.
std::vector<uint8_t> Packet(uint32_t sequence, std::vector<uint8_t> payload, bool withQport = false)
{
    // The sequence goes lowest byte first, then the qport if wanted, then the payload: sequence 1
    // with a qport and AA BB gives 01 00 00 00 EF BE AA BB.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
    if (withQport) {
        bytes.push_back(kQport & 0xFF);
        bytes.push_back(kQport >> 8);
    }
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Builds a fragment as the server sends it, without a qport, so the tests feed it to the client.
// The start and length fields are two bytes each, lowest first: 1300 becomes 14 05. The length is
// written as given and not taken from the payload, which lets a test declare more than it
// supplies; -1 becomes FF FF.
std::vector<uint8_t> Fragment(uint32_t sequence, int start, int length, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> fields = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
        static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    fields.insert(fields.end(), payload.begin(), payload.end());
    return Packet(sequence | kFragmentBit, fields);
}

// Netchan_Process on a copy of the packet in a message of the receiving capacity.
struct Received {
    // The channel's own answer; for a fragment it is true when that fragment completes the
    // message.
    bool accepted;
    std::vector<uint8_t> message; // msg's bytes afterwards
    // Where reading goes on, so the payload runs from here to the end of message.
    int32_t readPos;
    std::string log;
};

// The packet is copied without a length check, so capacity must be at least its size. A smaller
// capacity than the default lets a test provoke the refusal of a joined message.
Received Process(netChannel_t& channel, const std::vector<uint8_t>& packet, int32_t capacity = kNetchanMessageCapacity)
{
    TestMessage message(capacity);
    std::memcpy(message.buffer.data(), packet.data(), packet.size());
    message.msg.usedBytes = static_cast<int32_t>(packet.size());
    Received result {};
    result.log = CapturedLog([&] { result.accepted = Netchan_Process(channel, message.msg); });
    // Taken after the call, because joining fragments replaces the packet's bytes in the same
    // message.
    result.message = message.Used();
    result.readPos = message.msg.readPos;
    return result;
}

TEST_F(NetChannel, AcceptsNewerPacketsCountsTheMissingAndRefusesLateOnes)
{
    // An IP address in place of loopback, so that the traces have to name the remote end in full.
    server->remoteAddress = NetworkTest::LocalAddress(Net::AddressType::Ip, 27960);
    server->incomingSequence = 4;
    struct Case {
        uint32_t sequence;
        bool accepted;
        int32_t dropped;
        int32_t incoming;
        const char* trace;
    };
    // The cases run in this order on one channel, each starting from the incoming sequence the one
    // before left. dropped belongs to the last accepted packet and is no running total: going from
    // 7 to 11 misses 8, 9 and 10, which gives 11 - 7 - 1 = 3. A refusal leaves both numbers alone.
    constexpr Case kCases[] = {
        {5, true, 0, 5, nullptr},
        {7, true, 1, 7, "127.0.0.1: Dropped 1 packets at 7"},
        {6, false, 1, 7, "127.0.0.1: Out-of-order packet 6 at 7"},
        {7, false, 1, 7, "127.0.0.1: Out-of-order packet 7 at 7"}, // a duplicate
        {11, true, 3, 11, "127.0.0.1: Dropped 3 packets at 11"},
    };
    // The second pass shows that the switch silences the log without changing what is accepted.
    for (const char* showdrop : {"1", "0"}) {
        Cvar::SetValue("showdrop", showdrop);
        // The first pass ended at 11, which would make the whole table out of order.
        server->incomingSequence = 4;
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string("showdrop ") + showdrop + ", sequence " + std::to_string(c.sequence));
            Received result = Process(*server, Packet(c.sequence, {1, 2, 3}, true));
            EXPECT_EQ(result.accepted, c.accepted);
            EXPECT_EQ(server->dropped, c.dropped);
            EXPECT_EQ(server->incomingSequence, c.incoming);
            if (c.accepted) {
                EXPECT_EQ(result.readPos, 6); // behind sequence and qport
            }
            if (c.trace && *showdrop == '1')
                EXPECT_THAT(result.log, HasSubstr(c.trace));
            else
                EXPECT_EQ(result.log, "");
        }
    }
}

TEST_F(NetChannel, ShowpacketsTracesEveryPacketAndEveryRefusal)
{
    Cvar::SetValue("showpackets", "1");
    std::vector<uint8_t> payload(10, 9);
    std::string log = CapturedLog([&] { Netchan_Transmit(*client, 10, payload.data()); });
    // 16 bytes: 4 of sequence, 2 of qport and 10 of payload.
    EXPECT_THAT(log, HasSubstr("client send   16 : s=1 ack=0"));

    std::vector<uint8_t> large(1400, 1);
    log = CapturedLog([&] { Netchan_Transmit(*client, 1400, large.data()); });
    // 1310 bytes: sequence 4, qport 2, start 2, length 2 and 1300 of payload. Netchan_Transmit
    // sends just this first fragment; the other 100 bytes would need Netchan_TransmitNextFragment,
    // so two packets are waiting below.
    EXPECT_THAT(log, HasSubstr("client send 1310 : s=2 fragment=0,1300"));

    std::vector<std::vector<uint8_t>> packets = Sent(netSource_t::server);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_THAT(Process(*server, packets[0]).log, HasSubstr("server recv   16 : s=1"));
    EXPECT_THAT(Process(*server, packets[1]).log, HasSubstr("server recv 1310 : s=2 fragment=0,1300"));
    // showpackets alone also traces the refusals.
    EXPECT_THAT(Process(*server, packets[0]).log, HasSubstr("loopback: Out-of-order packet 1 at 1"));
}

TEST_F(NetChannel, FragmentsHaveTheSizesAndStartsOfTheMessageAndOneSequence)
{
    struct Case {
        int32_t length;
        std::vector<std::pair<int, int>> fragments; // start, length; empty: one plain packet
    };
    // A fragment shorter than 1300 bytes ends the message. A length that is a multiple of 1300
    // therefore needs an empty one at the end: 2600 gives 1300, 1300 and 0, while 2700 ends with
    // its 100 bytes.
    const Case kCases[] = {
        {1299, {}},
        {1300, {{0, 1300}, {1300, 0}}},
        {2600, {{0, 1300}, {1300, 1300}, {2600, 0}}},
        {2700, {{0, 1300}, {1300, 1300}, {2600, 100}}},
        {kMaxMsgLen - 4, {}}, // checked below by count
    };
    // Both directions run over the same two channels; each sender counts its own sequence, so the
    // second pass is not disturbed by the first.
    for (netSource_t side : {netSource_t::client, netSource_t::server}) {
        netChannel_t& sender = side == netSource_t::client ? *client : *server;
        netChannel_t& receiver = side == netSource_t::client ? *server : *client;
        const size_t header = side == netSource_t::client ? 6 : 4; // the qport only from a client
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(side == netSource_t::client ? "client " : "server ") + std::to_string(c.length));
            const std::vector<uint8_t> message = Pattern(static_cast<size_t>(c.length), static_cast<uint32_t>(c.length));
            // Noted before sending, as the sender moves on to the next sequence once the message
            // is out.
            const int32_t sequence = sender.outgoingSequence;
            Netchan_Transmit(sender, c.length, message.data());
            std::vector<std::vector<uint8_t>> packets;
            // Sent and taken one by one: a long message has more fragments than the queue slots.
            for (;;) {
                for (auto& packet : Sent(side == netSource_t::client ? netSource_t::server : netSource_t::client))
                    packets.push_back(std::move(packet));
                if (!sender.unsentFragments)
                    break;
                Netchan_TransmitNextFragment(sender);
            }
            // One step for the whole message, however many fragments it took.
            EXPECT_EQ(sender.outgoingSequence, sequence + 1);

            if (c.length < kFragmentSize) {
                ASSERT_EQ(packets.size(), 1u);
                EXPECT_EQ(Long(packets[0], 0), static_cast<uint32_t>(sequence));
                EXPECT_EQ(packets[0].size(), header + message.size());
            } else {
                std::vector<std::pair<int, int>> fragments = c.fragments;
                if (fragments.empty()) {
                    // The <= adds the empty closing fragment when the length is a multiple of
                    // 1300. For 32764 the last start is 32500 with 264 bytes, which makes 26
                    // fragments.
                    for (int start = 0; start <= c.length; start += kFragmentSize)
                        fragments.emplace_back(start, std::min(kFragmentSize, c.length - start));
                }
                ASSERT_EQ(packets.size(), fragments.size());
                for (size_t i = 0; i < packets.size(); i++) {
                    // The qport, where there is one, sits between the sequence and the fragment
                    // fields, so the offsets below count from header.
                    SCOPED_TRACE(i);
                    EXPECT_EQ(Long(packets[i], 0), static_cast<uint32_t>(sequence) | kFragmentBit);
                    EXPECT_EQ(Short(packets[i], header), fragments[i].first);
                    EXPECT_EQ(Short(packets[i], header + 2), fragments[i].second);
                    EXPECT_EQ(packets[i].size(), header + 4 + static_cast<size_t>(fragments[i].second));
                }
            }
            if (side == netSource_t::client) {
                for (const auto& packet : packets)
                    EXPECT_EQ(Short(packet, 4), kQport);
            }

            // The receiver completes the message on the last packet only.
            for (size_t i = 0; i < packets.size(); i++) {
                Received result = Process(receiver, packets[i]);
                const bool last = i + 1 == packets.size();
                // An ASSERT, as the checks that follow would make no sense for a message that
                // completed too early or not at all.
                ASSERT_EQ(result.accepted, last) << i;
                if (!last)
                    continue;
                EXPECT_EQ(receiver.incomingSequence, sequence);
                std::vector<uint8_t> body(result.message.begin() + result.readPos, result.message.end());
                EXPECT_EQ(body, message);
                if (c.length >= kFragmentSize) {
                    // A joined message: its sequence in bytes 0 to 3, the bytes from 4 on.
                    EXPECT_EQ(result.readPos, 4);
                    EXPECT_EQ(Long(result.message, 0), static_cast<uint32_t>(sequence));
                } else {
                    EXPECT_EQ(result.readPos, static_cast<int32_t>(header));
                }
            }
        }
    }
}

TEST_F(NetChannel, FragmentThatDoesNotFollowIsDroppedAndThePartialMessageKept)
{
    Cvar::SetValue("showdrop", "1");
    const std::vector<uint8_t> message = Pattern(2700, 1);
    auto part = [&](int start, int length) {
        return std::vector<uint8_t>(message.begin() + start, message.begin() + start + length);
    };

    // Nothing has been joined yet, so the one start that follows is 0.
    Received result = Process(*client, Fragment(1, 1300, 1300, part(1300, 1300)));
    EXPECT_FALSE(result.accepted);
    EXPECT_THAT(result.log, HasSubstr("loopback: Dropped a message fragment"));

    EXPECT_FALSE(Process(*client, Fragment(1, 0, 1300, part(0, 1300))).accepted);
    // The same fragment again does not follow either.
    result = Process(*client, Fragment(1, 0, 1300, part(0, 1300)));
    EXPECT_THAT(result.log, HasSubstr("loopback: Dropped a message fragment"));
    // This still follows at 1300, which shows that the repeated fragment neither added bytes nor
    // reset the partial message.
    EXPECT_FALSE(Process(*client, Fragment(1, 1300, 1300, part(1300, 1300))).accepted);
    // 100 bytes are fewer than 1300, so this fragment ends the message at 2700.
    result = Process(*client, Fragment(1, 2600, 100, part(2600, 100)));
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(std::vector<uint8_t>(result.message.begin() + 4, result.message.end()), message);

    // A lost fragment leaves the message unfinished; the next sequence starts afresh.
    EXPECT_FALSE(Process(*client, Fragment(2, 0, 1300, part(0, 1300))).accepted);
    // Sequence 2 was never completed, so the incoming sequence is still 1 and the step to 3 counts
    // one packet as dropped. Its five bytes are a whole message and must not be joined to the 1300
    // left over.
    result = Process(*client, Fragment(3, 0, 5, part(0, 5)));
    ASSERT_TRUE(result.accepted);
    EXPECT_THAT(result.log, HasSubstr("loopback: Dropped 1 packets at 3"));
    EXPECT_EQ(std::vector<uint8_t>(result.message.begin() + 4, result.message.end()), part(0, 5));
}

TEST_F(NetChannel, IllegalFragmentLengthsAreRefused)
{
    Cvar::SetValue("showdrop", "1");
    struct Case {
        const char* name;
        int length;
        size_t bytesPresent;
        int32_t alreadyJoined;
    };
    // The three ways a length can be wrong: -1 travels as FF FF and must be read as negative; 100
    // is declared where 99 bytes are present; and 31769 bytes already joined plus 1000 make 32769,
    // one more than a message may hold.
    constexpr Case kCases[] = {
        {"negative", -1, 0, 0},
        {"past the packet", 100, 99, 0},
        {"past the message size", 1000, 1000, kMaxMsgLen - 999},
    };
    uint32_t sequence = 1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Pretends that this message is already under way, with the fragment starting exactly
        // where it stands. Otherwise the fragment would be refused for not following, before its
        // length mattered.
        client->fragmentSequence = static_cast<int32_t>(sequence);
        client->fragmentLength = c.alreadyJoined;
        Received result = Process(*client, Fragment(sequence, c.alreadyJoined, c.length, std::vector<uint8_t>(c.bytesPresent, 1)));
        EXPECT_FALSE(result.accepted);
        EXPECT_THAT(result.log, HasSubstr("loopback: illegal fragment length"));
        // The refusal must not count the bytes as joined.
        EXPECT_EQ(client->fragmentLength, c.alreadyJoined);
        sequence++;
    }
}

TEST_F(NetChannel, JoinedMessageLargerThanTheReceiversBufferIsRefused)
{
    // The largest message, so that the payload alone fills a buffer of kMaxMsgLen.
    const std::vector<uint8_t> message = Pattern(kMaxMsgLen, 2);
    Netchan_Transmit(*server, kMaxMsgLen, message.data());
    std::vector<std::vector<uint8_t>> packets;
    for (;;) {
        for (auto& packet : Sent(netSource_t::client))
            packets.push_back(std::move(packet));
        if (!server->unsentFragments)
            break;
        Netchan_TransmitNextFragment(*server);
    }
    // A message buffer of the plain message size has no room for the sequence in front.
    for (size_t i = 0; i + 1 < packets.size(); i++)
        ASSERT_FALSE(Process(*client, packets[i], kMaxMsgLen).accepted);
    // Each packet by itself fits this buffer. Only the joined form, 32768 bytes and 4 of sequence,
    // does not, so the refusal comes with the last fragment.
    Received result = Process(*client, packets.back(), kMaxMsgLen);
    EXPECT_FALSE(result.accepted);
    EXPECT_THAT(result.log, HasSubstr("loopback: fragmentLength 32768 > msg->maxsize"));
}

TEST_F(NetChannel, QportOnlyInPacketsFromTheClient)
{
    const std::vector<uint8_t> payload = {0xAA, 0xBB};
    Netchan_Transmit(*client, 2, payload.data());
    Netchan_Transmit(*server, 2, payload.data());
    std::vector<std::vector<uint8_t>> toServer = Sent(netSource_t::server);
    std::vector<std::vector<uint8_t>> toClient = Sent(netSource_t::client);
    ASSERT_EQ(toServer.size(), 1u);
    ASSERT_EQ(toClient.size(), 1u);
    // Compares whole packets: eight bytes from the client, six from the server. Both have sequence
    // 1, the first one after Netchan_Setup.
    EXPECT_EQ(toServer[0], Packet(1, payload, true));
    EXPECT_EQ(toClient[0], Packet(1, payload, false));

    // The client reads its payload straight after the sequence; the server skips the qport.
    Received atClient = Process(*client, toClient[0]);
    ASSERT_TRUE(atClient.accepted);
    EXPECT_EQ(atClient.readPos, 4);
    Received atServer = Process(*server, toServer[0]);
    ASSERT_TRUE(atServer.accepted);
    EXPECT_EQ(atServer.readPos, 6);
}

TEST_F(NetChannel, EmptyMessageIsAHeaderOnlyPacket)
{
    // With length 0 the data pointer may be null.
    Netchan_Transmit(*client, 0, nullptr);
    std::vector<std::vector<uint8_t>> packets = Sent(netSource_t::server);
    ASSERT_EQ(packets.size(), 1u);
    // Four bytes of sequence and two of qport. It still counts as a packet and is accepted, with
    // the read position at its end.
    EXPECT_EQ(packets[0], Packet(1, {}, true));
    Received result = Process(*server, packets[0]);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.readPos, 6);
}

TEST_F(NetChannel, TraceSwitchesAreTemporaryAndTheQportIsATypedInt)
{
    // The views are fetched when first consulted; showdrop only on a refusal.
    (void)Net::detail::ShowPackets();
    (void)Net::detail::ShowDrop();
    for (const char* name : {"showpackets", "showdrop"}) {
        SCOPED_TRACE(name);
        // FindCvar can find the two because the calls above have registered them.
        Cvar::CvarRecord record;
        ASSERT_TRUE(Cvar::FindCvar(name, record));
        EXPECT_EQ(record.defaultValue, "0");
        EXPECT_TRUE(record.flags & Cvar::Temporary);
        EXPECT_FALSE(record.flags & Cvar::Archive);
    }

    EXPECT_EQ(net_qport.Get(), -1);
    // Text that is no number must read as -1, the same as the default, and not as 0.
    Cvar::SetValue("net_qport", "not a number");
    EXPECT_EQ(net_qport.Get(), -1);
    Cvar::SetValue("net_qport", "1234");
    EXPECT_EQ(net_qport.Get(), 1234);
    // Cvars outlive the test, so the default is put back for those that run later.
    Cvar::SetValue("net_qport", "-1");
}

// A fixture of its own, for calls that end in a drop instead of returning; it has no channels, so
// the test makes one.
class NetChannelDrop : public NetworkTest::DropTest {};

TEST_F(NetChannelDrop, OverlongMessageDropsTheGameAndLeavesTheChannel)
{
    auto channel = std::make_unique<netChannel_t>();
    Netchan_Setup(netSource_t::client, *channel, LoopbackAddress(), kQport);
    // A recognisable value: if Netchan_Transmit began to prepare the message before checking its
    // length, 77 would be gone.
    channel->unsentStart = 77;
    std::vector<uint8_t> message(kMaxMsgLen + 1);
    struct Case {
        int32_t length;
        const char* text;
    };
    // A negative length would have been copied as a huge one.
    constexpr Case kCases[] = {{kMaxMsgLen + 1, "Netchan_Transmit: length = 32769"}, {-1, "Netchan_Transmit: length = -1"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        // DropMessage hands back the text of the drop, which lets the test go on and inspect the
        // channel.
        EXPECT_EQ(Sys::detail::DropMessage([&] { Netchan_Transmit(*channel, c.length, message.data()); }), c.text);
        // Still the first sequence after Netchan_Setup, so the refused messages used none up.
        EXPECT_EQ(channel->outgoingSequence, 1);
        EXPECT_EQ(channel->unsentStart, 77);
        EXPECT_FALSE(channel->unsentFragments);
    }
    Net::ClearLoopback();
}

// Client and server ends joined by the loopback queues: what one sends, the other
// processes, a packet at a time, as the event loop would deliver them.
TEST_F(NetChannel, LargestMessageGoesOutInFragmentsAndComesBackWhole)
{
    // Sends one message, delivers its packets and returns the bytes that arrived, or nothing if
    // the message never completed.
    auto relay = [](netChannel_t& from, netChannel_t& to, const std::vector<uint8_t>& message) {
        // Packets wait on the queue of the end that receives them, hence the opposite side.
        const netSource_t queue = from.source == netSource_t::client ? netSource_t::server : netSource_t::client;
        TestMessage received(kNetchanMessageCapacity);
        netAddress_t sender;
        std::vector<uint8_t> whole;
        int packets = 0;
        Netchan_Transmit(from, static_cast<int32_t>(message.size()), message.data());
        for (;;) {
            while (NET_GetLoopPacket(queue, sender, received.msg)) {
                packets++;
                // Copied out at once, as the next packet would overwrite the shared buffer.
                if (Netchan_Process(to, received.msg))
                    whole = received.Used();
            }
            if (!from.unsentFragments)
                break;
            Netchan_TransmitNextFragment(from);
        }
        EXPECT_EQ(packets, 26); // 25 fragments of 1300 bytes and one of 268
        // Cuts off the 4 byte sequence in front of the joined bytes. The min keeps the range valid
        // when whole is still empty.
        return std::vector<uint8_t>(whole.begin() + std::min<size_t>(4, whole.size()), whole.end());
    };

    const std::vector<uint8_t> message = Pattern(kMaxMsgLen, 3);
    const std::vector<uint8_t> atServer = relay(*client, *server, message);
    EXPECT_EQ(atServer, message);
    // Returns what arrived, not the original, so the second comparison covers the round trip.
    const std::vector<uint8_t> back = relay(*server, *client, atServer);
    EXPECT_EQ(back, message);
    // One message went each way, and each end counts what it receives separately.
    EXPECT_EQ(server->incomingSequence, 1);
    EXPECT_EQ(client->incomingSequence, 1);
}

} // namespace
