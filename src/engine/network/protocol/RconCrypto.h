#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The remote console's encryption: the key is the SHA-256 digest of the password, each
// 16-byte block is encrypted on its own with AES-256, the plain text is padded with n bytes
// of value n (1 to 16), and the cipher text travels as standard Base64 with "=" fill.

// The 32-byte digest of the bytes.
[[nodiscard]] std::string Sha256Digest(std::string_view bytes);

// Extends plain by its pad bytes and fills cipher with the encrypted blocks; false when the
// key is not 32 bytes long.
[[nodiscard]] bool Aes256EncryptPadded(std::string& plain, std::string_view key, std::string& cipher);

// Decrypts every block and strips well-formed pad bytes into plain; false when the key is
// not 32 bytes long, the length is not a multiple of 16 or the pad bytes are malformed.
[[nodiscard]] bool Aes256DecryptPadded(std::string_view cipher, std::string_view key, std::string& plain);

[[nodiscard]] std::string Base64Encode(std::string_view bytes);
// Nothing on a character outside the alphabet or a malformed end.
[[nodiscard]] std::optional<std::string> Base64Decode(std::string_view text);
