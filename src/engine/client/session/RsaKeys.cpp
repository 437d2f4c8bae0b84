/*
 * Keeps the player's RSA identity: loads the key pair from the home folder or makes and stores a
 * new one, gives out the modulus as text and decrypts with the private half. The public functions
 * share one pair, which is absent before the first load and after a clear; the text is then empty
 * and decryption returns nothing. Loading tries the file first, sets an unreadable pair aside, and
 * derives the modulus text last on either path. There is no locking, so the calls must not
 * overlap.
 */
#include "engine/client/session/RsaKeys.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/buffer.h>
#include <nettle/rsa.h>
#include <nettle/sexp.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/RandomBytes.h"
#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"

namespace {

constexpr const char* kKeyFile = "pubkey";
constexpr const char* kBadKeyFile = "pubkey.bad";
// In the same folder as the final file, so the rename can replace it in one step.
constexpr const char* kTemporaryKeyFile = "pubkey.tmp";
constexpr unsigned kModulusBits = 2048;
constexpr unsigned long kPublicExponent = 65537;
constexpr mode_t kOwnerOnly = 0600;
// The most clear text a proof of identity carries.
constexpr size_t kMaxClearBytes = 1008;

// Owns the GMP numbers inside both nettle structures. Copying is deleted because a member-wise
// copy would share their memory and free it twice.
struct KeyPair {
    KeyPair()
    {
        rsa_public_key_init(&publicKey);
        rsa_private_key_init(&privateKey);
    }
    ~KeyPair()
    {
        rsa_public_key_clear(&publicKey);
        rsa_private_key_clear(&privateKey);
    }
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    rsa_public_key publicKey;
    rsa_private_key privateKey;
    // The modulus in lower-case hex; empty until SetModulusText has run.
    std::string modulusText;
};

// Returned by reference so that callers can replace or reset the pair.
std::unique_ptr<KeyPair>& Keys()
{
    static std::unique_ptr<KeyPair> keys;
    return keys;
}

// CL_PublicKeyText returns a reference, so the empty answer needs a string that outlives the call.
const std::string& EmptyText()
{
    static const std::string empty;
    return empty;
}

std::string HomeFile(const char* name)
{
    return FS::Path::Build(FS::homePath, name);
}

// Adapts the system's generator to nettle's callback, which passes a context, not used here, and
// the length before the destination.
void RandomBytes(void*, size_t length, uint8_t* destination)
{
    Sys::GenRandomBytes(destination, length);
}

void SetModulusText(KeyPair& keys)
{
    // With a null buffer GMP allocates the text itself, by default with malloc, so free releases
    // it.
    std::unique_ptr<char, decltype(&std::free)> text(mpz_get_str(nullptr, 16, keys.publicKey.n), &std::free);
    keys.modulusText = text.get();
}

// The file's bytes when it exists and is not empty. A file others may read is made the
// owner's alone: it holds the private key.
bool ReadKeyFile(std::vector<uint8_t>& bytes)
{
    // With O_NOFOLLOW a symbolic link in place of the file fails to open and counts as no key
    // file.
    auto fd = Sys::Open(HomeFile(kKeyFile), O_RDONLY | O_NOFOLLOW, 0);
    if (fd.Failed())
        return false;
    auto status = Sys::FStat(fd.Value().Get());
    if (status.Failed() || !S_ISREG(status.Value().st_mode) || status.Value().st_size <= 0)
        return false;
    // The mask covers the group and other bits: 0644 leaves 0044 and is tightened, 0600 leaves 0.
    // The change goes through the descriptor, so it reaches the very file being read.
    if ((status.Value().st_mode & 0077) != 0) {
        Log::DefaultLogger().Notice("Making %s readable by its owner only", kKeyFile);
        (void)Sys::FChmod(fd.Value().Get(), kOwnerOnly);
    }
    bytes.assign(static_cast<size_t>(status.Value().st_size), 0);
    size_t done = 0;
    // One read may return less than asked for; 0 means the file ended earlier than its status
    // said.
    while (done < bytes.size()) {
        auto read = Sys::Read(fd.Value().Get(), bytes.data() + done, bytes.size() - done);
        if (read.Failed() || read.Value() == 0)
            break;
        done += read.Value();
    }
    bytes.resize(done);
    return !bytes.empty();
}

// The new pair goes to a temporary file of the owner's alone and is renamed into place, so a
// crash never leaves half a key. A file that cannot be made is fatal; one that cannot be
// filled (a full disk, a size limit) leaves the pair for this session only, with a warning,
// and the next start makes another.
void WriteKeyFile(const nettle_buffer& encoded)
{
    const std::string temporary = HomeFile(kTemporaryKeyFile);
    auto fd = Sys::Open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kOwnerOnly);
    if (fd.Failed())
        Sys::Error("Vexmor could not open %s for writing the RSA keypair", kKeyFile);
    std::error_code error;
    size_t done = 0;
    // A write may take only part of the bytes, so it goes on from what was accepted.
    while (!error && done < encoded.size) {
        auto written = Sys::Write(fd.Value().Get(), encoded.contents + done, encoded.size - done);
        if (written.Failed())
            error = written.Error();
        else
            done += written.Value();
    }
    if (!error) {
        // Synced before the rename, so the final name does not come to stand for data that has not
        // reached the disk.
        if (auto synced = Sys::FSync(fd.Value().Get()); synced.Failed())
            error = synced.Error();
    }
    // The close runs even after an error, but its own failure counts only if nothing failed
    // before, so the warning names the first cause.
    if (auto closed = Sys::Close(std::move(fd.Value())); !error && closed.Failed())
        error = closed.Error();
    if (!error) {
        if (auto renamed = Sys::Rename(temporary, HomeFile(kKeyFile)); renamed.Failed())
            error = renamed.Error();
    }
    if (error) {
        (void)Sys::Unlink(temporary);
        Log::DefaultLogger().Warn("Vexmor could not write %s: %s", kKeyFile, error.message());
    }
}

// Fills the pair that Keys() already holds, so a fresh one must be there. The file name serves the
// log line only.
void GenerateRSAKeys(const char* fileName)
{
    KeyPair& keys = *Keys();
    mpz_set_ui(keys.publicKey.e, kPublicExponent);
    // The final 0 makes nettle use the exponent already set in the public key instead of choosing
    // one, so the exponent must be set first.
    if (!rsa_generate_keypair(&keys.publicKey, &keys.privateKey, nullptr, &RandomBytes, nullptr, nullptr, kModulusBits, 0))
        Sys::Error("Error generating RSA keypair");
    nettle_buffer encoded;
    nettle_buffer_init(&encoded);
    std::unique_ptr<nettle_buffer, decltype(&nettle_buffer_clear)> guard(&encoded, &nettle_buffer_clear);
    if (!rsa_keypair_to_sexp(&encoded, nullptr, &keys.publicKey, &keys.privateKey))
        Sys::Error("Error converting RSA keypair to sexp");
    Log::DefaultLogger().Notice("^5Regenerating RSA keypair; writing to %s", fileName);
    WriteKeyFile(encoded);
    Log::DefaultLogger().Notice("Vexmor RSA keys generated");
}

} // namespace

void CL_LoadRSAKeys()
{
    Keys() = std::make_unique<KeyPair>();
    KeyPair& keys = *Keys();
    Log::DefaultLogger().Notice("Loading RSA keys from %s", kKeyFile);
    std::vector<uint8_t> bytes;
    if (ReadKeyFile(bytes)) {
        // The 0 sets no limit on the size of the modulus.
        if (rsa_keypair_from_sexp(&keys.publicKey, &keys.privateKey, 0, bytes.size(), bytes.data())) {
            Log::DefaultLogger().Notice("Vexmor RSA public-key found.");
            SetModulusText(keys);
            return;
        }
        Log::DefaultLogger().Notice("^1%s", "Invalid RSA keypair in file, regenerating");
        // Kept for the player: a damaged identity is not thrown away without a trace.
        (void)Sys::Rename(HomeFile(kKeyFile), HomeFile(kBadKeyFile));
        // A failed parse may have filled part of the old pair, so generation starts from a new
        // one. The reference above is dangling from here on, which is why the end of the function
        // asks Keys() again.
        Keys() = std::make_unique<KeyPair>();
    } else {
        Log::DefaultLogger().Notice("^2%s\n", "Vexmor RSA public-key file not found, regenerating");
    }
    GenerateRSAKeys(kKeyFile);
    SetModulusText(*Keys());
}

void CL_ClearRSAKeys()
{
    Keys().reset();
}

// The reference holds until the next load or clear.
const std::string& CL_PublicKeyText()
{
    return Keys() ? Keys()->modulusText : EmptyText();
}

// Returns the clear text as one big-endian number in hex, so leading zeros are lost: the bytes 00
// 1F give "1f". Without a pair, with text that is not hex, or when the padding does not check out,
// there is no result.
std::optional<std::string> CL_DecryptWithIdentity(const std::string& cipherHex)
{
    if (!Keys())
        return std::nullopt;
    mpz_t cipher;
    mpz_init(cipher);
    std::optional<std::string> result;
    if (mpz_set_str(cipher, cipherHex.c_str(), 16) == 0) {
        uint8_t clear[kMaxClearBytes];
        // Goes in as the room available and comes back as the real length; a longer clear text
        // makes the decryption fail.
        size_t length = sizeof(clear);
        if (rsa_decrypt(&Keys()->privateKey, &length, clear, cipher)) {
            mpz_t clearNumber;
            mpz_init(clearNumber);
            nettle_mpz_set_str_256_u(clearNumber, length, clear);
            std::unique_ptr<char, decltype(&std::free)> text(mpz_get_str(nullptr, 16, clearNumber), &std::free);
            result = text.get();
            mpz_clear(clearNumber);
        }
        // The clear text is the server's proof; nothing of it stays behind.
        volatile uint8_t* wipe = clear;
        // Runs after a failed decryption too. Writing through volatile keeps the compiler from
        // dropping stores to a buffer that is not read again.
        for (size_t i = 0; i < sizeof(clear); ++i)
            wipe[i] = 0;
    }
    mpz_clear(cipher);
    return result;
}
