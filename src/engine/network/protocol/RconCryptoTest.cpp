/*
 * Checks the console encryption by round trips, by refused input and by fixed Base64 pairs. The
 * encryption tests share one key digested from a password. Malformed pads are made with the
 * encrypting function itself, whose own pad block is then cut off.
 */
#include "engine/network/protocol/RconCrypto.h"

#include <string>

#include <gtest/gtest.h>

namespace {

const std::string kKey = Sha256Digest("secret");

TEST(RconCrypto, PaddingAlwaysAddsOneToSixteenBytesAndDecryptsBack)
{
    // The lengths sit on both sides of block boundaries: 15 bytes still fit one block with their
    // pad, while 16 need a second.
    const struct {
        size_t plainLength;
        size_t cipherLength;
    } rows[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plainLength);
        // Encryption appends the pad to its argument, so the comparison needs an untouched copy.
        const std::string original(row.plainLength, 'x');
        std::string plain = original;
        std::string cipher;
        ASSERT_TRUE(Aes256EncryptPadded(plain, kKey, cipher));
        EXPECT_EQ(cipher.size(), row.cipherLength);
        std::string back;
        ASSERT_TRUE(Aes256DecryptPadded(cipher, kKey, back));
        EXPECT_EQ(back, original);
    }
}

TEST(RconCrypto, KeysOtherThan32BytesAndPartialBlocksAreRefused)
{
    std::string plain = "status";
    std::string cipher;
    EXPECT_FALSE(Aes256EncryptPadded(plain, "short", cipher));
    std::string out;
    // The cipher text is one whole block here, so only the 31-byte key can cause the refusal.
    EXPECT_FALSE(Aes256DecryptPadded(std::string(16, 'a'), kKey.substr(0, 31), out));
    EXPECT_FALSE(Aes256DecryptPadded(std::string(20, 'a'), kKey, out));
    EXPECT_TRUE(Aes256DecryptPadded("", kKey, out));
    EXPECT_EQ(out, "");
}

TEST(RconCrypto, MalformedPadBytesFailDecryption)
{
    // Whole blocks encrypted with a pad added, then the pad block replaced by one of ours:
    // its decryption is what the row says.
    const struct {
        const char* name;
        // Each block is 16 bytes long. The pad counts 0 and 17 lie outside 1 to 16; the last row
        // claims 3 pad bytes, but the first of them is 2.
        std::string lastBlock;
    } rows[] = {
        {"zero", std::string(15, 'a') + '\0'},
        {"seventeen", std::string(15, 'a') + '\x11'},
        {"uneven", std::string(13, 'a') + "\x02\x03\x03"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Encrypting 16 bytes gives 32: the first block is ours, the second the pad.
        std::string plain = row.lastBlock;
        std::string cipher;
        ASSERT_TRUE(Aes256EncryptPadded(plain, kKey, cipher));
        std::string out;
        EXPECT_FALSE(Aes256DecryptPadded(cipher.substr(0, 16), kKey, out));
    }
}

TEST(RconCrypto, Base64IsStandardWithFillAndRejectsOtherText)
{
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("f"), "Zg==");
    EXPECT_EQ(Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(Base64Encode("foo"), "Zm9v");
    // These bytes produce "+" and "/", the two characters in which the URL variant of the alphabet
    // differs.
    EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(Base64Decode("Zm8="), "fo");
    EXPECT_EQ(Base64Decode("+/8="), "\xfb\xff");
    // In turn: missing fill, a foreign character, a blank, the URL alphabet, and fill after a
    // single character.
    for (const char* bad : {"Zm8", "Zm8!", "Zm 8=", "Zm-_", "Z==="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Base64Decode(bad).has_value());
    }
}

} // namespace
