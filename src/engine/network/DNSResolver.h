#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/network/NetAddress.h"

namespace Net {

// Resolves host names on a thread of its own, so that a slow name server never holds up the
// main thread. Each entry is one name, looked up for IPv4, IPv6 or both; its results are
// refreshed every kRefreshMilliseconds and handed out while younger than
// kValidMilliseconds. The thread starts with the first request and ends with Stop (the
// next request starts it again). Entries are never removed: the owner keeps the index.
class DNSResolver {
public:
    // Families of a request: bit 1 IPv4, bit 2 IPv6 (the bits of net_enabled); 0 is idle.
    static constexpr int kFamilyIp = 1;
    static constexpr int kFamilyIp6 = 2;
    static constexpr int kRefreshMilliseconds = 180000;
    static constexpr int kValidMilliseconds = 3600000;

    // The millisecond clock (Sys::Milliseconds) and the look-up of one text in one family
    // (NET_StringToAdr); tests pass their own.
    using Clock = std::function<int()>;
    using Lookup = std::function<int(const char* text, netAddress_t& address, AddressFamily family)>;

    DNSResolver();
    DNSResolver(Clock clock, Lookup lookup);
    // Stops the thread if it still runs.
    ~DNSResolver();
    DNSResolver(const DNSResolver&) = delete;
    DNSResolver& operator=(const DNSResolver&) = delete;

    // A new idle entry; its index is never 0, which stands for "no entry".
    [[nodiscard]] int AddEntry();

    // Sets the entry's name and families and makes it due at once. Families 0 makes it
    // idle: its name is no longer looked up. The first request that has something to
    // resolve starts the thread ("Starting DNS resolver thread").
    void Request(int index, std::string host, int families);

    // The entry's IPv4 and IPv6 results; both bad for index 0, for an entry without a result
    // younger than kValidMilliseconds, and for a family that did not resolve. A name given
    // without a port has results with port 0.
    [[nodiscard]] std::pair<netAddress_t, netAddress_t> GetResult(int index);

    // Ends the thread and waits for it ("Stopping DNS resolver thread"); nothing when none
    // runs. The entries stay.
    void Stop();

    // Makes the thread look at the clock again, for a clock that tests move by hand.
    void Wake();

private:
    struct Entry {
        std::string host;
        netAddress_t ip;
        netAddress_t ip6;
        int families = 0;
        int time = 0;
    };

    void Run();
    // Index of the due-soonest entry with families, or 0 (the placeholder) when none has.
    [[nodiscard]] size_t NextEntry();
    [[nodiscard]] std::pair<netAddress_t, netAddress_t> Resolve(const std::string& host, int families) const;

    Clock m_clock;
    Lookup m_lookup;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    std::thread m_thread;
    bool m_stop = false;
};

// The engine's resolver, which the server's master list uses.
[[nodiscard]] DNSResolver& Resolver();

} // namespace Net
