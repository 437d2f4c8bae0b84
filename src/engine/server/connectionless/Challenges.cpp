/*
 * Keeps the challenges handed to hosts that want to connect, and checks the ones quoted back.
 * Issuing appends random bytes to one queue and returns them as hexadecimal text; matching decodes
 * the text, looks for the same bytes and host, and removes the entry so that it works once. Both
 * drop expired entries first, so the queue needs no timer. The queue is in order of issue, which
 * makes its front the oldest entry.
 */
#include "engine/server/connectionless/Challenges.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/os/RandomBytes.h"

namespace {

Cvar::Range<Cvar::Cvar<int>> challengeTimeout("server.challenge.timeout", "Timeout (in seconds) of a challenge", 0, 5,
    1, 2147483647);
// The client quotes the challenge inside its connect line of at most 1023 characters, next
// to the rest of its userinfo: 256 bytes (512 hexadecimal digits) leave room for that.
constexpr unsigned long kMaxChallengeLength = 256;
Cvar::Range<Cvar::Cvar<unsigned long>> challengeLength("server.challenge.length",
    "Length in bytes of the challenge data (The hexadecimal representation will be twice as long)", 0, 8, 1,
    kMaxChallengeLength);
Cvar::Range<Cvar::Cvar<unsigned long>> challengeCount("server.challenge.count",
    "Maximum number of active challenges kept in memory", 0, 1024, 1, 230584300921369395UL);

struct Challenge {
    ChallengeClock::time_point issued;
    // Fixed at issue, so a later change of the timeout setting leaves challenges already handed
    // out alone. The largest setting, 2147483647 seconds, is about 2.1e18 nanoseconds and still
    // fits a signed 64-bit count.
    std::chrono::nanoseconds lifetime;
    std::vector<uint8_t> data;
    netAddress_t address; // ports cleared
};

std::deque<Challenge>& Store()
{
    static std::deque<Challenge> store;
    return store;
}

// The port is cleared both when storing and when matching, since a host may come back from another
// port. Type, address and scope still have to agree.
netAddress_t WithoutPorts(netAddress_t address)
{
    address.port = 0;
    address.port4 = 0;
    address.port6 = 0;
    return address;
}

bool SameAddress(const netAddress_t& a, const netAddress_t& b)
{
    return a.type == b.type && a.ip == b.ip && a.ip6 == b.ip6 && a.port == b.port && a.port4 == b.port4
        && a.port6 == b.port6 && a.scopeId == b.scopeId;
}

// Returns -1 for anything but a hexadecimal digit, which DecodeHex tests for before it combines
// the halves.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make a byte, the high half first: "3f" gives 3 << 4 | 15 = 63. An odd length or a
// foreign character rejects the whole text. An empty text decodes to no bytes, which equals no
// stored challenge because the length setting starts at 1.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace

std::string SV_IssueChallenge(const netAddress_t& from, ChallengeClock::time_point now)
{
    Challenge challenge;
    challenge.data.resize(challengeLength.Get());
    Sys::GenRandomBytes(challenge.data.data(), challenge.data.size());
    challenge.issued = now;
    challenge.lifetime = std::chrono::seconds(challengeTimeout.Get());
    challenge.address = WithoutPorts(from);

    // Expired entries go before the size is tested; otherwise a live challenge could be pushed out
    // while dead ones still filled the store.
    SV_CleanupChallenges(now);
    std::deque<Challenge>& store = Store();
    if (store.size() >= challengeCount.Get())
        store.pop_front();

    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(challenge.data.size() * 2);
    for (uint8_t byte : challenge.data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    // The bytes are moved away here, so the text has to be built beforehand.
    store.push_back(std::move(challenge));
    return text;
}

bool SV_MatchChallenge(const netAddress_t& from, std::string_view text, std::chrono::nanoseconds* age,
    ChallengeClock::time_point now)
{
    const std::optional<std::vector<uint8_t>> data = DecodeHex(text);
    if (!data)
        return false;
    SV_CleanupChallenges(now);
    const netAddress_t host = WithoutPorts(from);
    std::deque<Challenge>& store = Store();
    auto found = std::find_if(store.begin(), store.end(),
        [&](const Challenge& challenge) { return challenge.data == *data && SameAddress(challenge.address, host); });
    if (found == store.end())
        return false;
    if (age)
        *age = now - found->issued;
    // Ends the challenge's single use. It also invalidates found, so the age is read first.
    store.erase(found);
    return true;
}

void SV_CleanupChallenges(ChallengeClock::time_point now)
{
    std::deque<Challenge>& store = Store();
    // The whole queue is scanned, because lifetimes can differ and the oldest entry need not
    // expire first. The strict comparison keeps an entry alive at the exact moment its lifetime
    // ends.
    std::erase_if(store, [now](const Challenge& challenge) { return challenge.issued + challenge.lifetime < now; });
}

void SV_ClearChallenges()
{
    Store().clear();
}

size_t SV_ChallengeCount()
{
    return Store().size();
}

int SV_ChallengeTimeout()
{
    return challengeTimeout.Get();
}
