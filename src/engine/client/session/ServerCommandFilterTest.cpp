/*
 * Feeds server command texts to CL_PreprocessServerCommand and checks its three outlets: the
 * return value that passes a command on to the cgame, the rewritten text, and the changes left in
 * the client's records. Drops are caught as text, so a refused command can be compared like any
 * other result. The pubkey_decrypt test plays the server's part by encrypting for the player's
 * public modulus and then looks at the queue of reliable commands for the answer. Connection state
 * and demo flag are shared globals, which the tests set by hand.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/rsa.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/session/RsaKeys.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/os/RandomBytes.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"

namespace {

using ClientTest::ClientFixture;
using Sys::detail::DropMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ServerCommandFilter : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        // Set after the base fixture's own set-up. DecryptForServer answers only from Connected
        // upwards, so a lower state would silence the key test.
        Client::Static().state = Client::ConnState::Active;
        Cvar::SetValueForce("sv_running", "1");
    }
    void TearDown() override
    {
        Cvar::SetValueForce("sv_running", "0");
        ClientFixture::TearDown();
    }
};

TEST_F(ServerCommandFilter, CommandsTheEngineTakesOrPassesOn)
{
    struct Row {
        const char* text;
        bool toCGame;
        const char* drop;
    };
    // "cs 1024 x" tests the first index past the table, and "cs -1 x" the other end. "bcs2 7" has
    // only two arguments, so it is consumed before any piece is joined.
    const Row kRows[] = {
        { "", false, "" },
        { "print hello", true, "" },
        { "popup menu", false, "" },
        { "disconnect \"kicked for lag\"", false, "^3Server disconnected:\n^7kicked for lag" },
        { "disconnect", false, "^3Server disconnected:\n^7(reason unknown)" },
        { "cs 7", false, "CL_ConfigstringModified: wrong command received" },
        { "cs 1024 x", false, "CL_ConfigstringModified: bad index 1024" },
        { "cs -1 x", false, "CL_ConfigstringModified: bad index -1" },
        { "cs 7 \"seven here\"", true, "" },
        { "bcs2 7", false, "" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text);
        std::string newText;
        bool toCGame = false;
        // A drop leaves the lambda before the assignment, so toCGame keeps its false; that is why
        // the dropping rows expect false too.
        EXPECT_EQ(DropMessage([&] { toCGame = CL_PreprocessServerCommand(row.text, newText); }), row.drop);
        EXPECT_EQ(toCGame, row.toCGame);
        // Only a complete bcs2 writes newText, and no row holds one.
        EXPECT_EQ(newText, "");
    }
    EXPECT_EQ(Client::Game().configstrings[7], "seven here");
}

TEST_F(ServerCommandFilter, BigConfigstringPiecesJoinIntoOneCs)
{
    const std::string first(990, 'a');
    // Quotes and a backslash in a middle piece show that the joined text is escaped once, at the
    // end, and comes back unchanged from the cs command.
    const std::string second = std::string(500, 'b') + "\"quoted\" \\back";
    std::string newText;
    EXPECT_FALSE(CL_PreprocessServerCommand("bcs0 9 \"" + first + "\"", newText));
    EXPECT_FALSE(CL_PreprocessServerCommand("bcs1 9 " + Cmd::Escape(second), newText));
    EXPECT_TRUE(CL_PreprocessServerCommand("bcs2 9 tail", newText));
    EXPECT_EQ(Client::Game().configstrings[9], first + second + "tail");
    EXPECT_EQ(Cmd::Args(newText).Argv(0), "cs");
    EXPECT_EQ(Cmd::Args(newText).Argv(2), first + second + "tail");

    // bcs0 must throw away the 1508 characters joined above; if they stayed, the loop below would
    // reach the limit early and its assertion would fail.
    EXPECT_FALSE(CL_PreprocessServerCommand("bcs0 9 start", newText));
    const std::string piece(1000, 'c');
    // Eight pieces bring the text to 5 + 8 * 1000 = 8005 characters. The closing 187 would make
    // 8192, one more than kMaxBigConfigstring (8191), so AppendPiece drops before adding them.
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(CL_PreprocessServerCommand("bcs1 9 " + piece, newText));
    // 5 + 8000 characters so far; 191 more fit, 192 do not.
    EXPECT_EQ(DropMessage([&] { (void)CL_PreprocessServerCommand("bcs2 9 " + std::string(187, 'd'), newText); }),
        "bcs exceeded BIG_INFO_STRING");
}

TEST_F(ServerCommandFilter, SystemInfoConfigstringAppliesOnlyWhenItChanges)
{
    std::string newText;
    ASSERT_TRUE(CL_PreprocessServerCommand("cs 1 " + Cmd::Escape("\\sv_serverid\\31"), newText));
    EXPECT_EQ(Client::Game().mapServerId, 31);
    // A marker value: applying the system information again would set it back to 31. It stays 5
    // because ConfigstringModified returns early when the stored text is equal.
    Client::Game().mapServerId = 5;
    EXPECT_TRUE(CL_PreprocessServerCommand("cs 1 " + Cmd::Escape("\\sv_serverid\\31"), newText));
    EXPECT_EQ(Client::Game().mapServerId, 5);
}

TEST_F(ServerCommandFilter, MapRestartZeroesTheUsercmdRing)
{
    Client::Game().commands[3].serverTime = 77;
    Client::Game().commands[63].forwardmove = 9;
    std::string newText;
    EXPECT_TRUE(CL_PreprocessServerCommand("map_restart", newText));
    EXPECT_EQ(Client::Game().commands[3].serverTime, 0);
    EXPECT_EQ(Client::Game().commands[63].forwardmove, 0);
}

// The clear bytes encrypted for the player's public key, as the server's challenge does.
std::string EncryptForPlayer(const std::vector<uint8_t>& clear)
{
    rsa_public_key key;
    rsa_public_key_init(&key);
    EXPECT_EQ(mpz_set_str(key.n, CL_PublicKeyText().c_str(), 16), 0);
    mpz_set_ui(key.e, 65537);
    // Prepare derives the key's byte size from the modulus, which rsa_encrypt needs, so n has to
    // be set first. The exponent is not part of the public text and must match the 65537 of the
    // generated pair.
    EXPECT_TRUE(rsa_public_key_prepare(&key));
    mpz_t cipher;
    mpz_init(cipher);
    EXPECT_TRUE(rsa_encrypt(&key, nullptr, Sys::RandomBytesCallback, clear.size(), clear.data(), cipher));
    // GMP allocated this text with malloc, so it is released with free.
    std::unique_ptr<char, decltype(&std::free)> text(mpz_get_str(nullptr, 16, cipher), &std::free);
    std::string hex = text.get();
    mpz_clear(cipher);
    rsa_public_key_clear(&key);
    return hex;
}

TEST_F(ServerCommandFilter, PubkeyDecryptAnswersWithTheClearNumber)
{
    // The leading zero byte and the high zero digit of 0x1F vanish, because the answer is a number
    // and not a byte string: 00 1F AB CD EF comes back as 1fabcdef.
    const std::string cipher = EncryptForPlayer({ 0x00, 0x1F, 0xAB, 0xCD, 0xEF });
    std::string newText;
    EXPECT_FALSE(CL_PreprocessServerCommand("pubkey_decrypt " + cipher, newText));
    EXPECT_THAT(CL_PendingReliableCommands(), ElementsAre("pubkey_identify 1fabcdef"));

    struct Row {
        const char* name;
        std::string text;
        Client::ConnState state;
        bool demo;
    };
    // The first two rows fail inside the decryption. The last two carry the good cipher and are
    // stopped by the state and demo checks before it is tried.
    const Row kRows[] = {
        { "not decryptable", "pubkey_decrypt " + cipher.substr(0, cipher.size() - 2), Client::ConnState::Active, false },
        { "not hexadecimal", "pubkey_decrypt xyz", Client::ConnState::Active, false },
        { "before the connection", "pubkey_decrypt " + cipher, Client::ConnState::Challenging, false },
        { "demo", "pubkey_decrypt " + cipher, Client::ConnState::Active, true },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The answer queued by the successful case, still pending here, would otherwise fail the
        // first row.
        CL_ClearReliableCommands();
        Client::Static().state = row.state;
        Client::Connection().demoPlaying = row.demo;
        const std::string log = CapturedLog([&] { EXPECT_FALSE(CL_PreprocessServerCommand(row.text, newText)); });
        EXPECT_THAT(CL_PendingReliableCommands(), IsEmpty());
        // The log must not repeat the cipher text either; its first 16 digits are enough to
        // recognise it.
        EXPECT_EQ(log.find(cipher.substr(0, 16)), std::string::npos);
    }
    Client::Connection().demoPlaying = false;
    Client::Static().state = Client::ConnState::Active;
    // The missing argument is checked before the state and the demo flag, and it is the one
    // refusal that logs a notice.
    const std::string log = CapturedLog([&] { EXPECT_FALSE(CL_PreprocessServerCommand("pubkey_decrypt", newText)); });
    EXPECT_THAT(log, ::testing::HasSubstr("^3Server sent a pubkey_decrypt command, but sent nothing to decrypt!"));
}

} // namespace
