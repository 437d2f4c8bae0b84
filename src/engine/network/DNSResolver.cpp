#include "engine/network/DNSResolver.h"

#include <chrono>
#include <cstdint>

#include "engine/core/os/Clock.h"
#include "engine/network/ServerNetLogger.h"

namespace Net {

namespace {

// An entry made due at once: older than any refresh interval from any clock reading.
constexpr int kDueAtOnce = -DNSResolver::kValidMilliseconds;
// The placeholder's time, so that with no entry to resolve the thread sleeps for as long as
// a 32-bit millisecond time can say.
constexpr int kPlaceholderTime = INT32_MAX - DNSResolver::kRefreshMilliseconds;

netAddress_t BadAddress()
{
    netAddress_t address;
    address.type = AddressType::Bad;
    return address;
}

// One look-up in one family; a result without a port of its own gets port 0. Anything but an
// address of the asked family ("loopback" can only be the in-process one) counts as failed.
netAddress_t LookUp(const DNSResolver::Lookup& lookup, const std::string& host, AddressFamily family)
{
    netAddress_t address = BadAddress();
    int result = lookup(host.c_str(), address, family);
    bool wanted = family == AddressFamily::Any ? address.type == AddressType::Ip || address.type == AddressType::Ip6
                                               : static_cast<int32_t>(address.type) == static_cast<int32_t>(family);
    if (result == kStringToAdrFailed || !wanted)
        return BadAddress();
    if (result == kStringToAdrDefaultPort)
        address.port = 0;
    return address;
}

void Report(const std::string& host, const netAddress_t& ip, const netAddress_t& ip6)
{
    if (ip.type == AddressType::Bad && ip6.type == AddressType::Bad) {
        ServerNetLogger().Notice("Failed to resolve hostname %s", host);
        return;
    }
    if (ip.type != AddressType::Bad)
        ServerNetLogger().Verbose("Resolved %s (IPv4) to %s", host, NET_AddressToString(ip, false));
    if (ip6.type != AddressType::Bad)
        ServerNetLogger().Verbose("Resolved %s (IPv6) to %s", host, NET_AddressToString(ip6, false));
}

} // namespace

DNSResolver::DNSResolver()
    : DNSResolver(&Sys::Milliseconds, &NET_StringToAdr)
{
}

DNSResolver::DNSResolver(Clock clock, Lookup lookup)
    : m_clock(std::move(clock))
    , m_lookup(std::move(lookup))
    , m_entries(1)
{
    m_entries[0].ip = BadAddress();
    m_entries[0].ip6 = BadAddress();
}

DNSResolver::~DNSResolver()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

int DNSResolver::AddEntry()
{
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries.emplace_back();
    entry.ip = BadAddress();
    entry.ip6 = BadAddress();
    return static_cast<int>(m_entries.size() - 1);
}

void DNSResolver::Request(int index, std::string host, int families)
{
    std::lock_guard lock(m_mutex);
    if (index <= 0 || static_cast<size_t>(index) >= m_entries.size())
        return;
    Entry& entry = m_entries[static_cast<size_t>(index)];
    entry.host = std::move(host);
    entry.families = families & (kFamilyIp | kFamilyIp6);
    entry.time = kDueAtOnce;
    if (m_thread.joinable()) {
        m_wake.notify_all();
        return;
    }
    // An idle entry needs no thread; the next real request starts one.
    if (entry.families == 0)
        return;
    ServerNetLogger().Notice("Starting DNS resolver thread");
    m_thread = std::thread([this] { Run(); });
}

std::pair<netAddress_t, netAddress_t> DNSResolver::GetResult(int index)
{
    std::lock_guard lock(m_mutex);
    if (index <= 0 || static_cast<size_t>(index) >= m_entries.size())
        return {BadAddress(), BadAddress()};
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    if (static_cast<int64_t>(m_clock()) - kValidMilliseconds >= entry.time)
        return {BadAddress(), BadAddress()};
    return {entry.ip, entry.ip6};
}

void DNSResolver::Stop()
{
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable())
        return;
    m_stop = true;
    ServerNetLogger().Notice("Stopping DNS resolver thread");
    lock.unlock();
    m_wake.notify_all();
    m_thread.join();
    lock.lock();
    m_stop = false;
}

void DNSResolver::Wake()
{
    // Under the mutex, so that the thread is either before its look at the clock or already
    // waiting: it cannot miss the change between the two.
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

size_t DNSResolver::NextEntry()
{
    m_entries[0].time = kPlaceholderTime;
    size_t pick = 0;
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (m_entries[i].families != 0 && m_entries[i].time < m_entries[pick].time)
            pick = i;
    }
    return pick;
}

void DNSResolver::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        size_t pick = NextEntry();
        int64_t wait = static_cast<int64_t>(m_entries[pick].time) + kRefreshMilliseconds - m_clock();
        if (pick == 0 || wait > 0) {
            m_wake.wait_for(lock, std::chrono::milliseconds(wait > 0 ? wait : 1));
            continue;
        }

        const std::string host = m_entries[pick].host;
        const int families = m_entries[pick].families;
        lock.unlock();
        auto [ip, ip6] = Resolve(host, families);
        lock.lock();

        // A request that came in meanwhile wins: its name has still to be looked up.
        Entry& entry = m_entries[pick];
        if (entry.host == host && entry.families == families) {
            entry.ip = ip;
            entry.ip6 = ip6;
            entry.time = m_clock();
        }
        // Reported once stored, so that whoever reads the report finds the results.
        Report(host, ip, ip6);
    }
}

std::pair<netAddress_t, netAddress_t> DNSResolver::Resolve(const std::string& host, int families) const
{
    netAddress_t ip = BadAddress();
    netAddress_t ip6 = BadAddress();
    switch (families) {
    case kFamilyIp | kFamilyIp6: {
        // Whichever family net_enabled prefers answers first; the other is asked for alone.
        netAddress_t first = LookUp(m_lookup, host, AddressFamily::Any);
        if (first.type == AddressType::Ip) {
            ip = first;
            ip6 = LookUp(m_lookup, host, AddressFamily::Ip6);
        } else if (first.type == AddressType::Ip6) {
            ip6 = first;
            ip = LookUp(m_lookup, host, AddressFamily::Ip);
        }
        break;
    }
    case kFamilyIp:
        ip = LookUp(m_lookup, host, AddressFamily::Ip);
        break;
    case kFamilyIp6:
        ip6 = LookUp(m_lookup, host, AddressFamily::Ip6);
        break;
    default:
        break;
    }
    return {ip, ip6};
}

DNSResolver& Resolver()
{
    static DNSResolver resolver;
    return resolver;
}

} // namespace Net
