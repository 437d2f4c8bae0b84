/*
 * Draws random bytes, enciphers them with RSA under the caller's modulus and hands back both forms
 * in hexadecimal. The key text is checked before GMP parses it, and small owning wrappers free the
 * GMP and Nettle values on every return. The clear text is filled in first, so a refused key still
 * leaves it set beside a false ok.
 */
#include "engine/server/connectionless/RsaChallenge.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/rsa.h>

#include "engine/core/os/RandomBytes.h"

namespace {

// PKCS#1 v1.5 padding adds at least 11 bytes, so the modulus needs 245 + 11 = 256 bytes, that is
// 2048 bits.
constexpr size_t kChallengeBytes = 245;
constexpr unsigned long kPublicExponent = 65537;

// GMP's own reader also skips blanks and takes a sign; the key must be digits only.
bool IsHexadecimal(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Leading zeros are lost: the bytes 00 0a give "a", so a challenge may come out shorter than 490
// digits.
std::string LowerHex(const mpz_t number)
{
    std::unique_ptr<char, decltype(&std::free)> text(mpz_get_str(nullptr, 16, number), &std::free);
    return text.get();
}

class PublicKey {
public:
    PublicKey() { rsa_public_key_init(&m_key); }
    ~PublicKey() { rsa_public_key_clear(&m_key); }
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;

    rsa_public_key* operator->() { return &m_key; }
    rsa_public_key* get() { return &m_key; }

private:
    rsa_public_key m_key;
};

class BigNumber {
public:
    BigNumber() { mpz_init(m_value); }
    ~BigNumber() { mpz_clear(m_value); }
    BigNumber(const BigNumber&) = delete;
    BigNumber& operator=(const BigNumber&) = delete;

    mpz_ptr get() { return m_value; }

private:
    mpz_t m_value;
};

} // namespace

RsaChallenge SV_RSAGenMsg(std::string_view publicKey)
{
    RsaChallenge challenge;
    std::array<uint8_t, kChallengeBytes> clear {};
    Sys::GenRandomBytes(clear.data(), clear.size());
    BigNumber clearNumber;
    nettle_mpz_set_str_256_u(clearNumber.get(), clear.size(), clear.data());
    challenge.clearText = LowerHex(clearNumber.get());

    if (!IsHexadecimal(publicKey))
        return challenge;
    PublicKey key;
    // The modulus must be set before the prepare call, which derives the key's size from it.
    mpz_set_ui(key->e, kPublicExponent);
    if (mpz_set_str(key->n, std::string(publicKey).c_str(), 16) != 0 || !rsa_public_key_prepare(key.get()))
        return challenge;

    BigNumber cipher;
    challenge.ok = rsa_encrypt(key.get(), nullptr, Sys::RandomBytesCallback, clear.size(), clear.data(), cipher.get()) != 0;
    if (challenge.ok)
        challenge.cipherText = LowerHex(cipher.get());
    return challenge;
}
