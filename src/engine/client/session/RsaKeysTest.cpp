/*
 * Checks the player's stored RSA key pair against a real file: created on first start, found again
 * on the next, replaced when damaged and closed to other users when its mode is too open. The
 * fixture points FS::homePath at a scratch directory, so the tests never touch a real key. Each
 * test loads once to create the file, alters or inspects it, and loads again in the same process.
 * The log text tells which branch the loader took, and comparing moduli tells whether the pair was
 * kept or replaced.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include <gmp.h>
#include <nettle/rsa.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/session/RsaKeys.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class RsaKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = FS::homePath;
        FS::homePath = home.Path();
    }
    void TearDown() override { FS::homePath = m_savedHome; }

    std::string KeyPath() const { return home.Path() + "/pubkey"; }
    std::string ReadFile(const std::string& path) const
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    mode_t Mode(const std::string& path) const
    {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_mode & 0777;
    }

    ScratchDir home;

private:
    std::string m_savedHome;
};

TEST_F(RsaKeys, FirstStartWritesAnOwnerOnlyKeyPairThatTheNextStartFinds)
{
    ::umask(022);
    // The 022 mask would still let others read a file created with ordinary permissions, so the
    // mode 0600 checked below has to come from the writer itself.
    const std::string first = CapturedLog([] { CL_LoadRSAKeys(); });
    EXPECT_TRUE(LinesInOrder(first, {"Loading RSA keys from pubkey", "^2Vexmor RSA public-key file not found, regenerating",
                                        "^5Regenerating RSA keypair; writing to pubkey", "Vexmor RSA keys generated"}));
    EXPECT_EQ(Mode(KeyPath()), 0600u);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/pubkey.tmp"));

    // Read back with Nettle: a 2048-bit pair with exponent 65537, whose modulus is the text sent.
    const std::string bytes = ReadFile(KeyPath());
    rsa_public_key publicKey;
    rsa_private_key privateKey;
    rsa_public_key_init(&publicKey);
    rsa_private_key_init(&privateKey);
    // The limit of 0 sets no upper bound on the modulus size, so the size is left to the explicit
    // 2048-bit check.
    ASSERT_TRUE(rsa_keypair_from_sexp(
        &publicKey, &privateKey, 0, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())));
    EXPECT_EQ(mpz_sizeinbase(publicKey.n, 2), 2048u);
    EXPECT_EQ(mpz_cmp_ui(publicKey.e, 65537), 0);
    char* hex = mpz_get_str(nullptr, 16, publicKey.n);
    EXPECT_EQ(CL_PublicKeyText(), hex);
    // Given a null buffer, mpz_get_str allocates the text with GMP's allocator, malloc by default,
    // and the caller has to free it.
    std::free(hex);
    rsa_public_key_clear(&publicKey);
    rsa_private_key_clear(&privateKey);
    // 2048 bits at four bits a digit make 512 digits; the top bit is set, so no leading zero is
    // lost.
    EXPECT_THAT(CL_PublicKeyText(), MatchesRegex("[0-9a-f]{512}"));

    const std::string modulus = CL_PublicKeyText();
    const std::string second = CapturedLog([] { CL_LoadRSAKeys(); });
    EXPECT_THAT(second, HasSubstr("Vexmor RSA public-key found."));
    EXPECT_EQ(CL_PublicKeyText(), modulus);
}

TEST_F(RsaKeys, ATruncatedFileIsKeptAsBadAndReplaced)
{
    CL_LoadRSAKeys();
    const std::string whole = ReadFile(KeyPath());
    const std::string modulus = CL_PublicKeyText();
    // An earlier pubkey.bad must not block the rename or survive it: the file has to end up
    // holding the half written below.
    std::ofstream(home.Path() + "/pubkey.bad") << "an older bad file";
    {
        std::ofstream file(KeyPath(), std::ios::binary | std::ios::trunc);
        file << whole.substr(0, whole.size() / 2);
    }
    const std::string log = CapturedLog([] { CL_LoadRSAKeys(); });
    EXPECT_THAT(log, HasSubstr("^1Invalid RSA keypair in file, regenerating"));
    EXPECT_THAT(log, HasSubstr("Vexmor RSA keys generated"));
    EXPECT_EQ(ReadFile(home.Path() + "/pubkey.bad"), whole.substr(0, whole.size() / 2));
    EXPECT_NE(CL_PublicKeyText(), modulus);
    // One more load shows that the replacement was saved to disk and reads back as valid.
    EXPECT_THAT(CapturedLog([] { CL_LoadRSAKeys(); }), HasSubstr("Vexmor RSA public-key found."));
}

TEST_F(RsaKeys, AKeyFileOthersCanReadIsMadeOwnerOnly)
{
    CL_LoadRSAKeys();
    // Mode 0644 leaves the contents intact, so the pair must be kept and only the permissions
    // tightened.
    ASSERT_EQ(chmod(KeyPath().c_str(), 0644), 0);
    const std::string log = CapturedLog([] { CL_LoadRSAKeys(); });
    EXPECT_THAT(log, HasSubstr("Making pubkey readable by its owner only"));
    EXPECT_THAT(log, HasSubstr("Vexmor RSA public-key found."));
    EXPECT_EQ(Mode(KeyPath()), 0600u);
}

} // namespace
