/*
 * Builds the remote console's cipher steps on Nettle. A sender digests the password into a key,
 * pads and encrypts the text, then encodes the result as Base64; a reader decodes and decrypts
 * with the same digest. Each function sets up its own context, so calls share no state.
 */
#include "engine/network/protocol/RconCrypto.h"

#include <algorithm>
#include <cstddef>

#include <nettle/aes.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>

namespace {

constexpr size_t kBlock = AES_BLOCK_SIZE;

const uint8_t* Bytes(std::string_view text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

uint8_t* Bytes(std::string& text)
{
    return reinterpret_cast<uint8_t*>(text.data());
}

} // namespace

std::string Sha256Digest(std::string_view bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), Bytes(bytes));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context, SHA256_DIGEST_SIZE, Bytes(digest));
    return digest;
}

bool Aes256EncryptPadded(std::string& plain, std::string_view key, std::string& cipher)
{
    if (key.size() != AES256_KEY_SIZE)
        return false;
    // The pad is never zero: 6 bytes get 10 more, while 16 bytes get a whole block of 16. The last
    // decrypted byte therefore always tells how much to strip.
    const size_t pad = kBlock - plain.size() % kBlock;
    plain.append(pad, static_cast<char>(pad));
    aes256_ctx context;
    aes256_set_encrypt_key(&context, Bytes(key));
    cipher.resize(plain.size());
    aes256_encrypt(&context, plain.size(), Bytes(cipher), Bytes(std::string_view(plain)));
    return true;
}

bool Aes256DecryptPadded(std::string_view cipher, std::string_view key, std::string& plain)
{
    if (key.size() != AES256_KEY_SIZE || cipher.size() % kBlock != 0)
        return false;
    // The cipher view must not point into plain, since resizing may move or overwrite that
    // storage.
    plain.resize(cipher.size());
    // Reading the last byte below needs a non-empty string.
    if (cipher.empty())
        return true;
    aes256_ctx context;
    aes256_set_decrypt_key(&context, Bytes(key));
    aes256_decrypt(&context, cipher.size(), Bytes(plain), Bytes(cipher));
    const size_t pad = static_cast<uint8_t>(plain.back());
    // The range checks come first, so the iterator never steps before the start of plain. On
    // failure plain keeps the decrypted bytes, pad included.
    if (pad < 1 || pad > kBlock || pad > plain.size()
        || !std::all_of(plain.end() - static_cast<ptrdiff_t>(pad), plain.end(),
            [pad](char c) { return static_cast<uint8_t>(c) == pad; }))
        return false;
    plain.resize(plain.size() - pad);
    return true;
}

std::string Base64Encode(std::string_view bytes)
{
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(text.data(), bytes.size(), Bytes(bytes));
    return text;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    // The decoder would skip blanks; the encoding has none.
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }))
        return std::nullopt;
    base64_decode_ctx context;
    base64_decode_init(&context);
    // This size is an upper bound: "Zm8=" reserves 3 bytes but decodes to 2, hence the final
    // resize.
    std::string bytes(BASE64_DECODE_LENGTH(text.size()), '\0');
    size_t length = bytes.size();
    // The final call refuses text that stops inside a group, such as "Zm8".
    if (!base64_decode_update(&context, &length, Bytes(bytes), text.size(), text.data()) || !base64_decode_final(&context))
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}
