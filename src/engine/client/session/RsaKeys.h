#pragma once

#include <optional>
#include <string>

// The player's long-lived identity: an RSA key pair kept in the file "pubkey" under the home
// path (the whole pair despite the name), made anew when that file is missing or unusable.

// Loads the pair, or makes and saves a new one. Once per client initialisation.
void CL_LoadRSAKeys();
// Forgets the pair (client shut-down).
void CL_ClearRSAKeys();
// The public modulus as lower-case hexadecimal; empty before CL_LoadRSAKeys.
[[nodiscard]] const std::string& CL_PublicKeyText();
// The clear text of a number encrypted for the player's public key (PKCS#1 version 1.5,
// up to 1008 bytes), as a lower-case hexadecimal number; nothing when it does not decrypt.
[[nodiscard]] std::optional<std::string> CL_DecryptWithIdentity(const std::string& cipherHex);
