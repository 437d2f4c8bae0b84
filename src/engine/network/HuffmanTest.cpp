#include "engine/network/Huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/network/Message.h"
#include "engine/network/detail/FixedCode.h"
#include "engine/network/detail/TreeImage.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::BitsOf;
using NetworkTest::CodeOfLeaf;
using NetworkTest::TestMessage;
using NetworkTest::TreeCodeOf;

const std::vector<uint8_t> kConnectHeader = {0xFF, 0xFF, 0xFF, 0xFF, 'c', 'o', 'n', 'n', 'e', 'c', 't', ' '};

// A packet in a message of the given capacity: the 12-byte header followed by body.
struct Packet : TestMessage {
    explicit Packet(const std::vector<uint8_t>& body, int32_t size = kMaxMsgLen)
        : TestMessage(size)
    {
        std::copy(kConnectHeader.begin(), kConnectHeader.end(), buffer.begin());
        std::copy(body.begin(), body.end(), buffer.begin() + 12);
        msg.usedBytes = static_cast<int32_t>(12 + body.size());
        msg.outOfBand = true;
    }
    std::vector<uint8_t> Body() const { return {buffer.begin() + 12, buffer.begin() + msg.usedBytes}; }
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

TEST(HuffStaticTrees, HoldEveryByteValueAndAgree)
{
    Huff_Init();
    const huffTree_t& compression = Huff_CompressionTree();
    const huffTree_t& decompression = Huff_DecompressionTree();
    EXPECT_EQ(compression.nodesUsed, 513);
    EXPECT_EQ(decompression.nodesUsed, 513);
    for (int value = 0; value < 256; value++) {
        SCOPED_TRACE(value);
        ASSERT_NE(compression.leafOf[value], nullptr);
        ASSERT_NE(decompression.leafOf[value], nullptr);
        EXPECT_EQ(CodeOfLeaf(compression, value), CodeOfLeaf(decompression, value));
    }
}

// The trees laid down at compile time are, node for node and cell for cell, the ones the
// adaptive coder grows from the frequency table.
TEST(HuffStaticTrees, AreTheTreesTheAdaptiveCoderGrows)
{
    auto grown = std::make_unique<huffTree_t>();
    Huff_GrowStaticTree(*grown);
    const auto expected = std::make_unique<HuffTreeImage>(Huff_ImageOf(*grown));
    for (const huffTree_t* tree : {&Huff_CompressionTree(), &Huff_DecompressionTree()}) {
        SCOPED_TRACE(tree == &Huff_CompressionTree() ? "compression" : "decompression");
        const auto image = std::make_unique<HuffTreeImage>(Huff_ImageOf(*tree));
        EXPECT_EQ(image->nodesUsed, expected->nodesUsed);
        EXPECT_EQ(image->cellsUsed, expected->cellsUsed);
        EXPECT_EQ(image->root, expected->root);
        EXPECT_EQ(image->listHead, expected->listHead);
        EXPECT_EQ(image->freeCells, expected->freeCells);
        for (int symbol = 0; symbol <= kHuffEscape; symbol++)
            EXPECT_EQ(image->leafOf[symbol], expected->leafOf[symbol]) << "symbol " << symbol;
        for (int i = 0; i < kHuffMaxNodes; i++) {
            EXPECT_TRUE(image->nodes[i] == expected->nodes[i]) << "node " << i;
            EXPECT_TRUE(image->cells[i] == expected->cells[i]) << "cell " << i;
        }
    }
}

// The code table holds the grown tree's code of every symbol, and each index of the decode
// table decodes as the grown tree's walk decodes the same bits.
TEST(HuffStaticTrees, CodeTablesAreTheGrownTreesCodes)
{
    auto grown = std::make_unique<huffTree_t>();
    Huff_GrowStaticTree(*grown);
    const HuffFixedCode& fixed = Huff_FixedCode();
    for (int symbol = 0; symbol <= kHuffEscape; symbol++) {
        SCOPED_TRACE(symbol);
        const uint8_t code[4] = {static_cast<uint8_t>(fixed.code[symbol]), static_cast<uint8_t>(fixed.code[symbol] >> 8),
            static_cast<uint8_t>(fixed.code[symbol] >> 16), static_cast<uint8_t>(fixed.code[symbol] >> 24)};
        EXPECT_EQ(BitsOf(code, 0, fixed.length[symbol]), CodeOfLeaf(*grown, symbol));
    }
    ASSERT_EQ(fixed.tableBits, 11);
    for (uint32_t index = 0; index < (1u << fixed.tableBits); index++) {
        SCOPED_TRACE(index);
        uint8_t bits[2] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
        HuffBitStream in{bits, sizeof(bits), 0, false};
        EXPECT_EQ(fixed.decode[index].symbol, Huff_Receive(*grown, in));
        EXPECT_EQ(fixed.decode[index].length, in.cursor);
    }
}

TEST(HuffStaticTrees, CodesHaveTheWireLengths)
{
    Huff_Init();
    const huffTree_t& tree = Huff_CompressionTree();
    EXPECT_EQ(CodeOfLeaf(tree, 0), "01");
    size_t longest = 0;
    for (int value = 0; value < 256; value++)
        longest = std::max(longest, CodeOfLeaf(tree, value).size());
    EXPECT_EQ(longest, 11u);
}

TEST(HuffStaticTrees, EveryByteValueRoundTripsThroughMessages)
{
    TestMessage all;
    for (int value = 0; value < 256; value++) {
        SCOPED_TRACE(value);
        TestMessage one;
        MSG_WriteByte(&one.msg, value);
        // The message coder writes exactly the code the tree walk gives.
        EXPECT_EQ(BitsOf(one.buffer.data(), 0, one.msg.bitPos), TreeCodeOf(Huff_CompressionTree(), value));
        HuffBitStream in{one.buffer.data(), one.msg.usedBytes, 0, false};
        EXPECT_EQ(Huff_Receive(Huff_DecompressionTree(), in), value);
        MSG_BeginReading(&one.msg);
        EXPECT_EQ(MSG_ReadByte(&one.msg), value);
        MSG_WriteByte(&all.msg, value);
    }
    MSG_BeginReading(&all.msg);
    for (int value = 0; value < 256; value++)
        ASSERT_EQ(MSG_ReadByte(&all.msg), value);
}

TEST(HuffAdaptive, FreshTreeSendsNewBytesAfterTheEscape)
{
    huffTree_t tree;
    Huff_ResetTree(tree);
    std::vector<uint8_t> buffer(16);
    HuffBitStream out{buffer.data(), 16, 0, false};
    for (const char c : std::string("abca")) {
        Huff_OffsetTransmit(tree, static_cast<uint8_t>(c), out);
        Huff_AddRef(tree, static_cast<uint8_t>(c));
    }
    // a alone (the escape is the root), escape 0 + b, escape 00 + c, then a again.
    const std::string a = "01100001", b = "01100010", c = "01100011";
    EXPECT_EQ(BitsOf(buffer.data(), 0, 27), a + "0" + b + "00" + c);
    EXPECT_EQ(out.cursor - 27, static_cast<int64_t>(TreeCodeOf(tree, 'a').size()));

    // The second occurrence of the first byte is the single bit 1.
    huffTree_t second;
    Huff_ResetTree(second);
    Huff_AddRef(second, 'x');
    EXPECT_EQ(TreeCodeOf(second, 'x'), "1");
}

TEST(HuffCompress, KeepsTheHeaderAndFramesTheCodes)
{
    struct Case {
        std::string body;
        std::vector<uint8_t> expected; // after the header
    };
    const Case kCases[] = {
        {"", {}},
        // length 1, 'a' (0x61) most significant bit first = 0x86, then one 0 byte
        {"a", {0x00, 0x01, 0x86, 0x00}},
        // 27 code bits: 16 + 27 = 43, plus 8 = 51 bits, 6 bytes; the last one half used
        {"abc", {0x00, 0x03, 0x86, 0x8C, 0x30, 0x06}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.body);
        Packet packet(Bytes(c.body));
        Huff_Compress(&packet.msg);
        EXPECT_FALSE(packet.msg.overflowed);
        EXPECT_EQ(std::vector<uint8_t>(packet.buffer.begin(), packet.buffer.begin() + 12), kConnectHeader);
        EXPECT_EQ(packet.Body(), c.expected);
    }
}

TEST(HuffCompress, RoundTripsThroughDecompress)
{
    std::mt19937 random(99);
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> body(random() % 3000);
        const bool text = round % 2;
        for (uint8_t& b : body)
            b = static_cast<uint8_t>(text ? "\\name\\player\\rate\\25000 "[random() % 25] : random());
        Packet packet(body);
        Huff_Compress(&packet.msg);
        ASSERT_FALSE(packet.msg.overflowed);
        if (text && body.size() > 100) {
            EXPECT_LT(packet.msg.usedBytes, 12 + static_cast<int32_t>(body.size()));
        }
        Huff_Decompress(&packet.msg);
        ASSERT_EQ(packet.Body(), body);
    }
}

TEST(HuffCompress, RefusesAPacketThatWouldNotFit)
{
    // Random bytes grow under coding; in a 100-byte buffer they cannot be written back.
    std::mt19937 random(7);
    std::vector<uint8_t> body(80);
    for (uint8_t& b : body)
        b = static_cast<uint8_t>(random());
    Packet packet(body, 100);
    const std::vector<uint8_t> before = packet.buffer;
    Huff_Compress(&packet.msg);
    EXPECT_TRUE(packet.msg.overflowed);
    EXPECT_EQ(packet.msg.usedBytes, 92);
    EXPECT_EQ(packet.buffer, before);

    // The same bytes fit a larger buffer.
    Packet roomy(body, 200);
    Huff_Compress(&roomy.msg);
    EXPECT_FALSE(roomy.msg.overflowed);
    EXPECT_GT(roomy.msg.usedBytes, 100);
}

TEST(HuffDecompress, ShortInputFillsTheDeclaredLengthWithZeros)
{
    Packet source(Bytes("hello"));
    Huff_Compress(&source.msg);
    std::vector<uint8_t> coded = source.Body();
    coded[1] = 200; // declares 200 bytes where 5 were coded

    Packet packet(coded);
    Huff_Decompress(&packet.msg);
    ASSERT_EQ(packet.msg.usedBytes, 12 + 200);
    const std::vector<uint8_t> body = packet.Body();
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 5), Bytes("hello"));
    // Whatever the closing zero bits decode to (each symbol takes at least one bit), decoding
    // stops once the cursor has passed the input: at most 16 bits on. The rest is zero.
    EXPECT_EQ(std::count(body.begin() + 5 + 16, body.end(), 0), 200 - 5 - 16);
}

TEST(HuffDecompress, DeclaredLengthIsCutToTheCapacity)
{
    struct Case {
        int32_t size;
        int32_t usedBytes;
    };
    constexpr Case kCases[] = {{kMaxMsgLen, 14}, {kMaxMsgLen, kMaxMsgLen}, {13, 13}, {40, 40}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.usedBytes);
        TestMessage m(c.size);
        std::fill(m.buffer.begin() + 12, m.buffer.end(), 0xFF);
        m.msg.usedBytes = c.usedBytes;
        Huff_Decompress(&m.msg);
        EXPECT_EQ(m.msg.usedBytes, c.size == 13 ? 13 : c.size);
    }
}

} // namespace
