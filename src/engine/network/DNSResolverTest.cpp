/*
 * Drives the resolver through its public calls, with the real look-up or a fake one, and on a
 * clock moved by hand except where the engine's own resolver is used. Since look-ups run on
 * another thread, a LogWaiter is set up before the first request, and the tests wait for the line
 * a look-up logs before they read results or count lines. Whatever a fake look-up captures by
 * reference is declared before the resolver, whose destructor ends the thread that uses it. The
 * failing look-up runs in a child process, which reports through its exit code and stderr.
 */
#include "engine/network/DNSResolver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetConfig.h"
#include "engine/network/testing/LogWaiter.h"
#include "engine/network/testing/PrivateNetwork.h"
#include "engine/core/testing/ManualClock.h"

namespace {

using Net::AddressFamily;
using Net::AddressType;
using Net::DNSResolver;
using NetworkTest::LogWaiter;

// Atomic because the test moves the time while the resolver's thread may be reading it.
std::atomic<int>& fakeNow = Sys::detail::manualMilliseconds;

// 127.0.0.last; the port is given in host order and stored in network order.
netAddress_t Ip(uint8_t last, uint16_t port = 0)
{
    netAddress_t address;
    address.type = AddressType::Ip;
    address.ip = {127, 0, 0, last};
    address.port = Net::HostToNetwork16(port);
    return address;
}

// The loopback address ::1, given by the last of the sixteen bytes.
netAddress_t Ip6(uint16_t port = 0)
{
    netAddress_t address;
    address.type = AddressType::Ip6;
    address.ip6[15] = 1;
    address.port = Net::HostToNetwork16(port);
    return address;
}

class DNSResolverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests wait on the resolver's log lines, so the level has to let them through.
        Cvar::SetValue("logs.level.server.net", "verbose");
        // Both family bits: 1 for IPv4 and 2 for IPv6.
        Cvar::SetValue("net_enabled", "3");
        fakeNow = 1000;
    }
    void TearDown() override { Cvar::SetValue("logs.level.server.net", "notice"); }
};

TEST_F(DNSResolverTest, ResolvesLocalhostAtOnceAndHandsTheResultOutForAnHour)
{
    LogWaiter log;
    DNSResolver resolver(&Sys::detail::ManualMilliseconds, &NET_StringToAdr);
    const int bare = resolver.AddEntry();
    const int withPort = resolver.AddEntry();
    EXPECT_NE(bare, 0);
    EXPECT_NE(withPort, bare);

    // Only IPv4: the system's table may not name localhost for IPv6, and the name must not
    // be asked of a name server.
    resolver.Request(bare, "localhost", DNSResolver::kFamilyIp);
    resolver.Request(withPort, "localhost:27961", DNSResolver::kFamilyIp);
    ASSERT_TRUE(log.WaitFor("Resolved localhost (IPv4) to 127.0.0.1"));
    ASSERT_TRUE(log.WaitFor("Resolved localhost:27961 (IPv4) to 127.0.0.1"));
    EXPECT_EQ(log.Count("Starting DNS resolver thread"), 1);

    struct Case {
        int age;
        bool valid;
    };
    // A result is valid strictly below the limit: at an age of 3599999 ms it is still handed out,
    // at 3600000 no longer.
    constexpr Case kAges[] = {{0, true}, {DNSResolver::kRefreshMilliseconds, true},
        {DNSResolver::kValidMilliseconds - 1, true}, {DNSResolver::kValidMilliseconds, false}, {10 * DNSResolver::kValidMilliseconds, false}};
    for (const Case& row : kAges) {
        SCOPED_TRACE(row.age);
        // The look-ups ran at 1000, so this gives the result exactly the row's age. Wake is not
        // called: a refresh would date the result anew, and the last two rows would not find it
        // expired.
        fakeNow = 1000 + row.age;
        auto [ip, ip6] = resolver.GetResult(bare);
        EXPECT_EQ(ip.type, row.valid ? AddressType::Ip : AddressType::Bad);
        EXPECT_EQ(ip6.type, AddressType::Bad);
        if (row.valid) {
            EXPECT_EQ(ip.ip, Ip(1).ip);
            EXPECT_EQ(ip.port, 0) << "a name without a port resolves to port 0";
            // Stored in network order, so it is converted before the comparison.
            EXPECT_EQ(Net::NetworkToHost16(resolver.GetResult(withPort).first.port), 27961);
        }
    }
    auto [none4, none6] = resolver.GetResult(0);
    EXPECT_EQ(none4.type, AddressType::Bad);
    EXPECT_EQ(none6.type, AddressType::Bad);
}

// The look-ups the resolver asks for, and the answers a fake name service gives.
struct Answers {
    int any = 0; // 0 none, 4 IPv4, 6 IPv6
    // These two answer a look-up of one family, while the field above picks the address that a
    // look-up of any family returns.
    bool ip = false;
    bool ip6 = false;
};

TEST_F(DNSResolverTest, AsksTheOtherFamilyAfterTheFirstAnswer)
{
    struct Case {
        const char* name;
        int families;
        Answers answers;
        const char* calls; // the families asked, in order: a(ny), 4, 6
        bool ip;
        bool ip6;
    };
    // With both families (3) the resolver asks for any address first, then for the family it did
    // not get: an IPv4 answer leads to "a6". If the first question fails there is no second, hence
    // "a". A single family is asked for directly and never as "any".
    const Case kCases[] = {
        {"ipv4 first", 3, {4, true, true}, "a6", true, true},
        {"ipv6 first", 3, {6, true, true}, "a4", true, true},
        {"ipv4 only known", 3, {4, true, false}, "a6", true, false},
        {"nothing known", 3, {0, false, false}, "a", false, false},
        {"ipv4 asked", 1, {4, true, true}, "4", true, false},
        {"ipv6 asked", 2, {4, true, true}, "6", false, true},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        LogWaiter log;
        // The look-up appends to calls on the resolver's thread.
        std::mutex mutex;
        std::string calls;
        auto lookup = [&](const char*, netAddress_t& address, AddressFamily family) {
            std::lock_guard lock(mutex);
            calls += family == AddressFamily::Any ? 'a' : family == AddressFamily::Ip ? '4' : '6';
            bool known = family == AddressFamily::Any ? row.answers.any != 0
                : family == AddressFamily::Ip         ? row.answers.ip
                                                      : row.answers.ip6;
            if (!known) {
                address.type = AddressType::Bad;
                return Net::kStringToAdrFailed;
            }
            bool asIp = family == AddressFamily::Ip || (family == AddressFamily::Any && row.answers.any == 4);
            address = asIp ? Ip(1, 27960) : Ip6(27960);
            return Net::kStringToAdrDefaultPort;
        };
        DNSResolver resolver(&Sys::detail::ManualMilliseconds, lookup);
        const int index = resolver.AddEntry();
        resolver.Request(index, "master", row.families);
        const bool any = row.ip || row.ip6;
        ASSERT_TRUE(log.WaitFor(any ? "Resolved master" : "Failed to resolve hostname master"));
        // The line waited for may be only the first of two. Stop waits for the thread to end, so
        // the other family's line can be counted too, and calls can be read without the mutex.
        resolver.Stop();
        auto [ip, ip6] = resolver.GetResult(index);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(ip.type, row.ip ? AddressType::Ip : AddressType::Bad);
        EXPECT_EQ(ip6.type, row.ip6 ? AddressType::Ip6 : AddressType::Bad);
        EXPECT_EQ(log.Count("Resolved master (IPv4) to 127.0.0.1"), row.ip ? 1 : 0);
        EXPECT_EQ(log.Count("Resolved master (IPv6) to ::1"), row.ip6 ? 1 : 0);
    }
}

TEST_F(DNSResolverTest, DropsTheAnswerToARequestThatChangedDuringItsLookUp)
{
    LogWaiter log;
    // The two promises hold the first look-up open: started tells the test that it is running,
    // release lets it return.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto lookup = [&](const char* text, netAddress_t& address, AddressFamily) {
        if (std::strcmp(text, "first") == 0) {
            // A promise can be set only once; that holds because "first" is replaced while its
            // only look-up is still running.
            started.set_value();
            released.wait();
            address = Ip(1);
        } else {
            address = Ip(2);
        }
        return Net::kStringToAdrDefaultPort;
    };
    DNSResolver resolver(&Sys::detail::ManualMilliseconds, lookup);
    const int index = resolver.AddEntry();
    resolver.Request(index, "first", DNSResolver::kFamilyIp);
    // Without this wait the second request could replace the name before "first" was ever looked
    // up, and there would be no old answer to drop.
    started.get_future().wait();
    resolver.Request(index, "second", DNSResolver::kFamilyIp);
    release.set_value();

    // The overtaken look-up is still logged; only its result is discarded.
    ASSERT_TRUE(log.WaitFor("Resolved first (IPv4) to 127.0.0.1"));
    // The old answer never becomes the entry's result, before or after the new one.
    EXPECT_NE(resolver.GetResult(index).first.ip, Ip(1).ip);
    ASSERT_TRUE(log.WaitFor("Resolved second (IPv4) to 127.0.0.2"));
    EXPECT_EQ(resolver.GetResult(index).first.ip, Ip(2).ip);
}

TEST_F(DNSResolverTest, StopEndsTheThreadAndTheNextRequestStartsAnother)
{
    LogWaiter log;
    auto lookup = [](const char*, netAddress_t& address, AddressFamily) {
        address = Ip(1);
        return Net::kStringToAdrDefaultPort;
    };
    DNSResolver resolver(&Sys::detail::ManualMilliseconds, lookup);
    resolver.Stop();
    EXPECT_EQ(log.Count("Stopping DNS resolver thread"), 0) << "no thread yet";

    const int index = resolver.AddEntry();
    resolver.Request(index, "master", DNSResolver::kFamilyIp);
    ASSERT_TRUE(log.WaitFor("Resolved master (IPv4)"));
    resolver.Stop();
    // A second Stop finds no thread and logs nothing, so the count stays at 1.
    resolver.Stop();
    EXPECT_EQ(log.Count("Stopping DNS resolver thread"), 1);
    // The entry and its result outlive the thread.
    EXPECT_EQ(resolver.GetResult(index).first.type, AddressType::Ip);

    // Withdrawing a name needs no thread.
    resolver.Request(index, "", 0);
    EXPECT_EQ(log.Count("Starting DNS resolver thread"), 1);
    resolver.Request(index, "master", DNSResolver::kFamilyIp);
    // Counted without waiting, so the line must be in the log by the time Request returns.
    EXPECT_EQ(log.Count("Starting DNS resolver thread"), 2);
    // The first thread's line is still in the log, so the wait is for two in all.
    EXPECT_TRUE(log.WaitFor("Resolved master (IPv4)", 2));
}

TEST_F(DNSResolverTest, NetRestartStopsTheEnginesResolverThread)
{
    Cvar::SetValue("net_enabled", "1");
    Cvar::SetValue("net_ip", "127.0.0.1");
    Cvar::SetValue("net_port", "0");
    LogWaiter log;
    Net::DNSResolver& resolver = Net::Resolver();
    const int index = resolver.AddEntry();
    // A numeric address needs no name server.
    resolver.Request(index, "127.0.0.1", DNSResolver::kFamilyIp);
    ASSERT_TRUE(log.WaitFor("Resolved 127.0.0.1 (IPv4) to 127.0.0.1"));

    NET_Restart_f();
    EXPECT_EQ(log.Count("Stopping DNS resolver thread"), 1);
    NET_Config(false);
    Cvar::SetValue("net_enabled", "3");
}

// Look-ups that must fail run in a child inside a network namespace of its own, so that no
// query leaves the machine.
// Exits with the code and what was logged when the condition fails.
void Require(bool condition, int code, LogWaiter& log)
{
    if (condition)
        return;
    // The parent process sees only the exit code and stderr, so the log has to go there; the code
    // tells which step failed.
    std::fputs(log.All().c_str(), stderr);
    std::exit(code);
}

[[noreturn]] void FailAndRetryWithoutNetwork()
{
    // Comes before the first Request, which starts the thread, so that its look-ups run inside the
    // namespace.
    NetworkTest::EnterPrivateNetwork();
    LogWaiter log;
    DNSResolver resolver(&Sys::detail::ManualMilliseconds, &NET_StringToAdr);
    const int failing = resolver.AddEntry();
    const int other = resolver.AddEntry();
    // The top-level domain .invalid is reserved and never resolves.
    resolver.Request(failing, "no-such-host.invalid", DNSResolver::kFamilyIp | DNSResolver::kFamilyIp6);
    constexpr const char* kFailed = "Failed to resolve hostname no-such-host.invalid";
    Require(log.WaitFor(kFailed), 1, log);
    auto [ip, ip6] = resolver.GetResult(failing);
    Require(ip.type == AddressType::Bad && ip6.type == AddressType::Bad, 2, log);

    // Just short of the interval the name is not asked again: another request is served and
    // the failed name stays at one attempt.
    fakeNow += DNSResolver::kRefreshMilliseconds - 1;
    resolver.Request(other, "localhost", DNSResolver::kFamilyIp);
    Require(log.WaitFor("Resolved localhost (IPv4) to 127.0.0.1"), 3, log);
    Require(log.Count(kFailed) == 1, 4, log);

    fakeNow += 1;
    // Moving the clock by hand does not rouse the waiting thread.
    resolver.Wake();
    Require(log.WaitFor(kFailed, 2), 5, log);
    // std::exit does not destroy local objects, so the thread is ended explicitly, before the log
    // is printed.
    resolver.Stop();
    std::fputs(log.All().c_str(), stderr);
    std::exit(0);
}

TEST_F(DNSResolverTest, RetriesANameThatFailedAfterTheRefreshInterval)
{
    // The pattern needs the failure twice in the child's stderr; (.|\n)* lets the match run across
    // the lines between.
    EXPECT_EXIT(FailAndRetryWithoutNetwork(), testing::ExitedWithCode(0),
        "Failed to resolve hostname no-such-host.invalid(.|\n)*Failed to resolve hostname no-such-host.invalid");
}

} // namespace
