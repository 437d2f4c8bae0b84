/*
 * Sends packets for one side with the ordinary network calls and reads them back on the other,
 * checking order, sender address and the size limits at which packets are dropped. Drain empties
 * one side's queue; tests that look at the sender or the reader's capacity call NET_GetLoopPacket
 * themselves. The two queues are static and outlive a test, so packets left unread stay waiting
 * until something reads or clears them.
 */
#include "engine/network/Loopback.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetConfig.h"
#include "engine/network/NetPacket.h"
#include "engine/network/testing/PacketTestSupport.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::Bytes;
using NetworkTest::LoopbackAddress;
using NetworkTest::TestMessage;
using testing::ElementsAre;
using testing::HasSubstr;

class Loopback : public NetworkTest::PacketTest {};

// The next packet waiting for side as bytes, or nothing.
std::vector<std::vector<uint8_t>> Drain(netSource_t side)
{
    // Takes every waiting packet, oldest first. The bytes are copied out because message only
    // points into the queue's slot, which later sends overwrite.
    std::vector<std::vector<uint8_t>> packets;
    TestMessage message;
    netAddress_t from;
    while (NET_GetLoopPacket(side, from, message.msg)) {
        EXPECT_EQ(from.type, Net::AddressType::Loopback);
        packets.push_back(message.Used());
    }
    return packets;
}

TEST_F(Loopback, ClientAndServerExchangePacketsWithNoSocketOpen)
{
    NET_Config(false);
    ASSERT_LT(Net::IpSocketFd(), 0);
    ASSERT_LT(Net::Ip6SocketFd(), 0);

    NET_OutOfBandPrint(netSource_t::client, LoopbackAddress(), "getinfo");
    NET_SendPacket(netSource_t::server, 3, "abc", LoopbackAddress());

    // The last \xFF ends at the g, which is no hex digit; a text starting with a to f or a digit
    // would be drawn into the escape.
    EXPECT_THAT(Drain(netSource_t::server), ElementsAre(Bytes("\xFF\xFF\xFF\xFFgetinfo")));
    EXPECT_THAT(Drain(netSource_t::client), ElementsAre(Bytes("abc")));

    // The sender is the loopback address with every other field zero.
    NET_SendPacket(netSource_t::server, 1, "x", LoopbackAddress());
    TestMessage message;
    // Starts as an IP address with a port, so a field the call left unset would show in the byte
    // comparison.
    netAddress_t from = NetworkTest::LocalAddress(Net::AddressType::Ip, 27960);
    ASSERT_TRUE(NET_GetLoopPacket(netSource_t::client, from, message.msg));
    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    EXPECT_EQ(std::memcmp(&from, &loopback, sizeof(from)), 0);
}

TEST_F(Loopback, LaggingReaderGetsTheSixteenNewestInOrder)
{
    struct Case {
        int sent;
        int firstKept;
    };
    // A full ring of 16 loses nothing. With 40 sent the reader is 40 behind and is moved on to 16
    // behind, so the first packet kept is 40 - 16 = 24.
    constexpr Case kCases[] = {{16, 0}, {17, 1}, {40, 24}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sent);
        for (int i = 0; i < c.sent; i++) {
            std::string text = std::to_string(i);
            NET_SendPacket(netSource_t::client, static_cast<int32_t>(text.size()), text.data(), LoopbackAddress());
        }
        std::vector<std::vector<uint8_t>> expected;
        for (int i = c.firstKept; i < c.sent; i++)
            expected.push_back(Bytes(std::to_string(i)));
        EXPECT_EQ(Drain(netSource_t::server), expected);
        EXPECT_TRUE(Drain(netSource_t::client).empty());
    }
}

TEST_F(Loopback, SlotHoldsAWholeMessage)
{
    // A status reply or a remote-console print far beyond one network packet.
    std::string reply = "print\n";
    // Each line carries the length so far, so a lost or repeated stretch changes the bytes.
    while (reply.size() < 20000)
        reply += "line of console output " + std::to_string(reply.size()) + "\n";
    NET_OutOfBandPrint(netSource_t::server, LoopbackAddress(), "%s", reply);

    std::vector<uint8_t> expected = Bytes("\xFF\xFF\xFF\xFF" + reply);
    EXPECT_THAT(Drain(netSource_t::client), ElementsAre(expected));

    // Exactly 32768 bytes still pass, as only a greater length is refused.
    std::vector<uint8_t> largest(kLoopbackSlotBytes, 0x5A);
    NET_SendPacket(netSource_t::server, kLoopbackSlotBytes, largest.data(), LoopbackAddress());
    EXPECT_THAT(Drain(netSource_t::client), ElementsAre(largest));
}

TEST_F(Loopback, PacketLargerThanASlotIsDroppedWithANotice)
{
    std::vector<uint8_t> tooLong(kLoopbackSlotBytes + 1, 1);
    std::string log = CapturedLog([&] { NET_SendPacket(netSource_t::client, kLoopbackSlotBytes + 1, tooLong.data(), LoopbackAddress()); });
    EXPECT_THAT(log, HasSubstr("NET_SendLoopPacket: dropped a packet of 32769 bytes, larger than a loopback slot"));
    EXPECT_TRUE(Drain(netSource_t::server).empty());
}

TEST_F(Loopback, PacketLargerThanTheReadersBufferIsDroppedWithANotice)
{
    std::vector<uint8_t> packet(100, 7);
    NET_SendPacket(netSource_t::client, 100, packet.data(), LoopbackAddress());
    NET_SendPacket(netSource_t::client, 3, "end", LoopbackAddress());

    // One call drops the 100-byte packet, goes on to the next and returns it, so the notice and
    // the result both come from it.
    TestMessage small(64);
    netAddress_t from;
    bool got = false;
    std::string log = CapturedLog([&] { got = NET_GetLoopPacket(netSource_t::server, from, small.msg); });
    EXPECT_THAT(log, HasSubstr("NET_GetLoopPacket: dropped a packet of 100 bytes, larger than the 64-byte buffer"));
    ASSERT_TRUE(got);
    EXPECT_EQ(small.Used(), Bytes("end"));
}

} // namespace
