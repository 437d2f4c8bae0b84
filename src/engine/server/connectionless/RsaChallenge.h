#pragma once

#include <string>
#include <string_view>

// The challenge by which the game checks that a player holds the private key of the public
// key it announced: random bytes enciphered for that key, which only its holder can turn
// back into the clear text.
struct RsaChallenge {
    bool ok = false; // the cipher text means something only when set
    std::string clearText; // lower-case hexadecimal
    std::string cipherText; // lower-case hexadecimal
};

// 245 random bytes enciphered with RSA PKCS#1 v1.5 for the key of exponent 65537 whose
// modulus is publicKey in hexadecimal. Not ok when the modulus is not plain hexadecimal
// digits or too short to carry the bytes. Safe on any thread.
[[nodiscard]] RsaChallenge SV_RSAGenMsg(std::string_view publicKey);
