// Checks the coder against an independent one written in Python (testdata/huffman_reference.py):
// both are built from the same description of the wire format, so any difference is a bug in
// one of them, and peers depend on the bits. The byte counts of the static trees are data
// both read from HuffmanFrequencies.inc, not code either could get wrong on its own.

#include "engine/network/Huffman.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/network/Message.h"
#include "engine/network/testing/ReferenceCoder.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::Hex;
using NetworkTest::TestMessage;

// One answer line is expected back per command, in the same order, since both tests pair answers
// with commands by index.
std::vector<std::string> RunReference(const std::vector<std::string>& commands)
{
    return NetworkTest::RunReference("huffman_reference.py", commands);
}

// The first 12 bytes match the default offset of Huff_Compress and Huff_Decompress, so they travel
// unchanged and only the random payload behind them is coded.
std::vector<uint8_t> RandomPacket(std::mt19937& random)
{
    std::vector<uint8_t> packet = {0xFF, 0xFF, 0xFF, 0xFF, 'c', 'o', 'n', 'n', 'e', 'c', 't', ' '};
    // One packet in eight gets a payload of 0 to 2 bytes. With 0, both coding directions return
    // early and leave the packet as it is.
    const size_t length = random() % 8 == 0 ? random() % 3 : random() % 700;
    const int style = static_cast<int>(random() % 3);
    const std::string userinfo = "\"\\challenge\\-12345\\qport\\4711\\protocol\\86\\name\\^1Player\\rate\\25000\"";
    for (size_t i = 0; i < length; i++) {
        // Uniform bytes keep meeting values without a leaf and so send many escapes; text repeats
        // a modest set of characters; four values soon leave only short codes and heavy reordering
        // of the tree.
        switch (style) {
        case 0: packet.push_back(static_cast<uint8_t>(random())); break;
        case 1: packet.push_back(static_cast<uint8_t>(userinfo[random() % userinfo.size()])); break;
        default: packet.push_back(static_cast<uint8_t>(random() % 4)); break;
        }
    }
    return packet;
}

// The items stay in write order, because the packed bytes hold no field boundaries and can only be
// read back with the same widths in the same order.
struct Writes {
    std::vector<std::pair<int32_t, int32_t>> items; // bits, value
    std::vector<uint8_t> bytes; // as our coder wrote them
};

Writes RandomWrites(std::mt19937& random)
{
    Writes writes;
    TestMessage m;
    const int count = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < count; i++) {
        int32_t bits = 1 + static_cast<int32_t>(random() % 32);
        // A negative width marks a signed field of that many bits. Widths here run from -31 to 32;
        // the foreign reads further down also cover -32.
        if (bits < 32 && random() % 3 == 0)
            bits = -bits;
        // Small values dominate real traffic; whole random words test the rest.
        const auto value = static_cast<int32_t>(random() % 2 ? random() % 300 : random());
        writes.items.emplace_back(bits, value);
        MSG_WriteBits(&m.msg, value, bits);
    }
    writes.bytes = m.Used();
    return writes;
}

// The size is the buffer's capacity, which also caps the decoded length. It must be at least
// packet.size(), as the copy has no bound of its own.
std::vector<uint8_t> Decompressed(const std::vector<uint8_t>& packet, int32_t size)
{
    TestMessage m(size);
    std::copy(packet.begin(), packet.end(), m.buffer.begin());
    m.msg.usedBytes = static_cast<int32_t>(packet.size());
    Huff_Decompress(&m.msg);
    return m.Used();
}

TEST(HuffReference, AgreesOnWholePacketCoding)
{
    // The fixed seed repeats the same packets on each run, so a mismatch can be reproduced.
    std::mt19937 random(20261221);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::vector<uint8_t>> compressed;
    std::vector<std::string> commands;
    for (int i = 0; i < 1000; i++) {
        packets.push_back(RandomPacket(random));
        TestMessage m;
        std::copy(packets.back().begin(), packets.back().end(), m.buffer.begin());
        m.msg.usedBytes = static_cast<int32_t>(packets.back().size());
        // Coding happens in place, so it works on a copy and packets keeps the plain bytes for the
        // later comparison.
        Huff_Compress(&m.msg);
        ASSERT_FALSE(m.msg.overflowed);
        compressed.push_back(m.Used());
        commands.push_back("C " + Hex(packets.back()));
        commands.push_back("D 32768 " + Hex(compressed.back()));
    }
    // Corrupt and truncated input, some of it filling its buffer to the last byte.
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> garbage;
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> packet(13 + random() % 200);
        for (uint8_t& b : packet)
            b = static_cast<uint8_t>(random());
        // This is the high byte of the coded length, so declared lengths stay within 0 to 511. A
        // fully random one would mostly declare more than the buffer holds and test little but the
        // cap.
        packet[12] = static_cast<uint8_t>(random() % 2);
        // Odd rounds leave no spare room. A 100-byte packet declaring 511 bytes then decodes to
        // 100 - 12 = 88.
        const auto size = static_cast<int32_t>(packet.size() + (i % 2 ? 0 : random() % 600));
        garbage.emplace_back(packet, size);
        commands.push_back("D " + std::to_string(size) + " " + Hex(packet));
    }

    const std::vector<std::string> answers = RunReference(commands);
    // The indexing below relies on this: packet i owns answers 2i and 2i + 1, and the garbage
    // answers start after all the pairs, at 2000.
    ASSERT_EQ(answers.size(), commands.size());
    for (size_t i = 0; i < packets.size(); i++) {
        SCOPED_TRACE(commands[2 * i]);
        ASSERT_EQ(answers[2 * i], Hex(compressed[i])); // theirs compressed = ours compressed
        ASSERT_EQ(answers[2 * i + 1], Hex(packets[i])); // they decode ours
        ASSERT_EQ(Decompressed(compressed[i], kMaxMsgLen), packets[i]); // and we decode ours (= theirs)
    }
    for (size_t i = 0; i < garbage.size(); i++) {
        SCOPED_TRACE(commands[2 * packets.size() + i]);
        ASSERT_EQ(answers[2 * packets.size() + i], Hex(Decompressed(garbage[i].first, garbage[i].second)));
    }
}

TEST(HuffReference, AgreesOnPackedMessages)
{
    std::mt19937 random(4107);
    std::vector<Writes> messages;
    std::vector<std::string> commands;
    for (int i = 0; i < 1000; i++) {
        messages.push_back(RandomWrites(random));
        std::string write = "W";
        std::string read = "R " + Hex(messages.back().bytes);
        // The read command repeats the widths with their signs but not the values, which the
        // reference has to recover from our bytes.
        for (const auto& [bits, value] : messages.back().items) {
            write += " " + std::to_string(bits) + ":" + std::to_string(value);
            read += " " + std::to_string(bits);
        }
        commands.push_back(write);
        commands.push_back(read);
    }
    // Random bytes read as packed values, escape codes and reads past the end included.
    std::vector<std::pair<std::vector<uint8_t>, std::vector<int32_t>>> foreign;
    for (int i = 0; i < 300; i++) {
        std::vector<uint8_t> bytes(1 + random() % 40);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        std::vector<int32_t> widths(1 + random() % 40);
        for (int32_t& w : widths)
            w = (random() % 2 ? 1 : -1) * static_cast<int32_t>(1 + random() % 32);
        std::string read = "R " + Hex(bytes);
        for (const int32_t w : widths)
            read += " " + std::to_string(w);
        commands.push_back(read);
        foreign.emplace_back(bytes, widths);
    }

    const std::vector<std::string> answers = RunReference(commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (size_t i = 0; i < messages.size(); i++) {
        SCOPED_TRACE(commands[2 * i]);
        ASSERT_EQ(answers[2 * i], Hex(messages[i].bytes));
        std::istringstream values(answers[2 * i + 1]);
        for (const auto& [bits, value] : messages[i].items) {
            const int n = bits < 0 ? -bits : bits;
            // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask.
            const uint32_t mask = n == 32 ? ~0u : (1u << n) - 1;
            uint32_t expected = static_cast<uint32_t>(value) & mask;
            // Sign extension by hand: 276 written with -5 bits keeps 276 & 31 = 20, whose top bit
            // 4 is set, so the expected value is 20 - 32 = -12.
            if (bits < 0 && (expected >> (n - 1)) & 1)
                expected |= ~mask;
            // Sixty-four bits keep an answer such as 4294967284 as printed, where a 32-bit
            // extraction would clamp it.
            int64_t theirs = 0;
            values >> theirs;
            ASSERT_EQ(theirs, static_cast<int32_t>(expected));
        }
    }
    for (size_t i = 0; i < foreign.size(); i++) {
        SCOPED_TRACE(commands[2 * messages.size() + i]);
        std::vector<uint8_t> bytes = foreign[i].first;
        msg_t msg;
        // The capacity equals the data length, so wide or numerous reads soon run out of bytes,
        // and both coders must agree on what those return.
        MSG_Init(&msg, bytes.data(), static_cast<int32_t>(bytes.size()));
        msg.usedBytes = static_cast<int32_t>(bytes.size());
        std::string ours;
        for (const int32_t w : foreign[i].second)
            ours += (ours.empty() ? "" : " ") + std::to_string(MSG_ReadBits(&msg, w));
        ASSERT_EQ(answers[2 * messages.size() + i], ours);
    }
}

} // namespace
