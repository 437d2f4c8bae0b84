/*
 * Checks address parsing, printing, comparison, socket conversion and LAN classification, largely
 * as tables of cases walked by one loop, with a trace naming the failing row. The fixture sets
 * net_enabled before each of its tests, and tests that need other flags set them in their own
 * body. Look-ups that must fail without a network run in child processes cut off from it, which
 * report through their exit status and the log text on stderr. The text-splitting and error-text
 * tests need no flags and stand outside the fixture.
 */
#include "engine/network/NetAddress.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetConfig.h"
#include "engine/network/detail/AddressText.h"
#include "engine/network/detail/LocalAddressTable.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Net::AddressFamily;
using Net::AddressType;
using testing::HasSubstr;
using testing::Not;

// Takes the port in host order and stores it in network order. A malformed text fails the running
// test but does not stop it, and the fields of the other family stay 0.
netAddress_t Ip(const char* text, uint16_t port = 0)
{
    netAddress_t address;
    address.type = AddressType::Ip;
    EXPECT_EQ(inet_pton(AF_INET, text, address.ip.data()), 1) << text;
    address.port = Net::HostToNetwork16(port);
    return address;
}

netAddress_t Ip6(const char* text, uint16_t port = 0)
{
    netAddress_t address;
    address.type = AddressType::Ip6;
    EXPECT_EQ(inet_pton(AF_INET6, text, address.ip6.data()), 1) << text;
    address.port = Net::HostToNetwork16(port);
    return address;
}

netAddress_t OfType(AddressType type)
{
    netAddress_t address;
    address.type = type;
    return address;
}

// 10.1.2.3:1000 and [2001:db8::5]:2000 with port 3000 left in the plain port field.
netAddress_t Dual()
{
    netAddress_t address;
    address.type = AddressType::Dual;
    inet_pton(AF_INET, "10.1.2.3", address.ip.data());
    inet_pton(AF_INET6, "2001:db8::5", address.ip6.data());
    // Three different ports make it visible which field a function has read.
    address.port4 = Net::HostToNetwork16(1000);
    address.port6 = Net::HostToNetwork16(2000);
    address.port = Net::HostToNetwork16(3000);
    return address;
}

class NetAddress : public testing::Test {
protected:
    // Both families on, no preference: a dual address then counts as IPv4. Set before each test
    // because some tests leave another value behind.
    void SetUp() override { Cvar::SetValue("net_enabled", "3"); }
};

// The expected host is the text NET_AdrToString gives back, empty for a Bad address; the port is
// in host order.
struct ParseCase {
    const char* text;
    AddressFamily family;
    int result;
    AddressType type;
    const char* host;
    uint16_t port;
};

// Text after the bracket that doesn't start with a colon is dropped along with any port in it, so
// "[::1]27961" gets the default 27960. The localhost rows rely on the machine resolving that name
// to 127.0.0.1.
constexpr ParseCase kParseCases[] = {
    {"[::1]:27961", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Ip6, "::1", 27961},
    {"[::1]", AddressFamily::Any, Net::kStringToAdrDefaultPort, AddressType::Ip6, "::1", 27960},
    {"::1", AddressFamily::Any, Net::kStringToAdrDefaultPort, AddressType::Ip6, "::1", 27960},
    {"[::1]27961", AddressFamily::Any, Net::kStringToAdrDefaultPort, AddressType::Ip6, "::1", 27960},
    {"[::1", AddressFamily::Any, Net::kStringToAdrDefaultPort, AddressType::Ip6, "::1", 27960},
    {"::ffff:127.0.0.1", AddressFamily::Ip6, Net::kStringToAdrDefaultPort, AddressType::Ip6, "::ffff:127.0.0.1", 27960},
    {"127.0.0.1", AddressFamily::Any, Net::kStringToAdrDefaultPort, AddressType::Ip, "127.0.0.1", 27960},
    {"127.0.0.1:1234", AddressFamily::Ip, Net::kStringToAdrWithPort, AddressType::Ip, "127.0.0.1", 1234},
    {"localhost:1234", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Ip, "127.0.0.1", 1234},
    {"localhost", AddressFamily::Ip, Net::kStringToAdrDefaultPort, AddressType::Ip, "127.0.0.1", 27960},
    {"127.0.0.1:65535", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Ip, "127.0.0.1", 65535},
    {"127.0.0.1:0", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Ip, "127.0.0.1", 0},
    // The port is read in base 10 up to the first non-digit.
    {"127.0.0.1:80abc", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Ip, "127.0.0.1", 80},
    {"127.0.0.1:", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Ip, "127.0.0.1", 0},
    {"loopback", AddressFamily::Any, Net::kStringToAdrWithPort, AddressType::Loopback, "loopback", 0},
    // Ports outside 0..65535 are refused rather than wrapped into another port.
    {"127.0.0.1:99999", AddressFamily::Any, Net::kStringToAdrFailed, AddressType::Bad, "", 0},
    {"127.0.0.1:65536", AddressFamily::Any, Net::kStringToAdrFailed, AddressType::Bad, "", 0},
    {"127.0.0.1:-1", AddressFamily::Any, Net::kStringToAdrFailed, AddressType::Bad, "", 0},
    {"[::1]:123456789012345678901234567890", AddressFamily::Any, Net::kStringToAdrFailed, AddressType::Bad, "", 0},
};

TEST_F(NetAddress, ParsesTheAddressForms)
{
    for (const ParseCase& row : kParseCases) {
        SCOPED_TRACE(row.text);
        netAddress_t address = Ip("192.0.2.99", 5); // anything left over would show
        EXPECT_EQ(NET_StringToAdr(row.text, address, row.family), row.result);
        EXPECT_EQ(address.type, row.type);
        EXPECT_STREQ(NET_AdrToString(address), row.host);
        EXPECT_EQ(Net::NetworkToHost16(address.port), row.port);
    }
}

TEST_F(NetAddress, LoopbackHasEveryOtherFieldZero)
{
    netAddress_t address = Dual();
    ASSERT_EQ(NET_StringToAdr("loopback", address, AddressFamily::Any), 1);
    netAddress_t expected;
    expected.type = AddressType::Loopback;
    EXPECT_EQ(std::memcmp(&address, &expected, sizeof(address)), 0);
}

// EXPECT_EXIT runs the block in a child process, so the new network namespace does not touch the
// other tests. Status 2 means unshare was refused, which needs privileges on many systems, and
// status 1 means a wrong parse result. The text is matched against the child's stderr, so the
// notice has to arrive there.
TEST_F(NetAddress, SysStringToAdrDoesNotKnowLoopback)
{
    // Outside a network namespace "loopback" could be a real host name; inside one,
    // with no network, the look-up must fail instead of giving the loopback address.
    EXPECT_EXIT(
        {
            if (unshare(CLONE_NEWNET) != 0)
                std::exit(2);
            netAddress_t address;
            int result = Sys_StringToAdr("loopback", address, AddressFamily::Any);
            std::exit(result == 0 && address.type == AddressType::Bad ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Sys_StringToSockaddr: Error resolving loopback: ");
}

TEST_F(NetAddress, PortIsKeptInNetworkByteOrder)
{
    netAddress_t address;
    ASSERT_EQ(NET_StringToAdr("127.0.0.1:1234", address, AddressFamily::Any), 1);
    uint8_t bytes[2];
    std::memcpy(bytes, &address.port, sizeof(bytes));
    // 1234 is 0x04d2, and network order puts the high byte 0x04 first whatever the machine's own
    // order.
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[1], 0xd2);
    EXPECT_EQ((std::vector<uint8_t>(address.ip.begin(), address.ip.end())), (std::vector<uint8_t> {127, 0, 0, 1}));
}

// Texts that must fail by name look-up. Run in a child with no network, so that no
// query leaves the machine; the exit status counts the texts that did not fail.
[[noreturn]] void ParseUnresolvableTextsWithoutNetwork()
{
    struct FailCase {
        const char* text;
        AddressFamily family;
    };
    // 100 lies above the number of rows, so a refused unshare cannot pass for a count of failures.
    if (unshare(CLONE_NEWNET) != 0)
        std::exit(100);
    // The rows include a name close to loopback, loopback with a port, a name reserved as
    // unresolvable, and numeric addresses asked for in the other family.
    const FailCase cases[] = {
        {"loopbackx", AddressFamily::Any},
        {"loopback:27960", AddressFamily::Any},
        {"no-such-host.invalid:27960", AddressFamily::Any},
        {"::1", AddressFamily::Ip},
        {"127.0.0.1", AddressFamily::Ip6},
        {"", AddressFamily::Any},
    };
    int failures = 0;
    for (const FailCase& row : cases) {
        netAddress_t address = Ip("127.0.0.1", 5);
        int result = NET_StringToAdr(row.text, address, row.family);
        if (result != 0 || address.type != AddressType::Bad)
            ++failures;
    }
    std::exit(failures);
}

TEST_F(NetAddress, UnresolvableTextsGiveABadAddress)
{
    EXPECT_EXIT(ParseUnresolvableTextsWithoutNetwork(), testing::ExitedWithCode(0),
        "Sys_StringToSockaddr: Error resolving loopbackx: ");
}

[[noreturn]] void AskIp6OfAnIpv4LiteralWithoutNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        std::exit(100);
    netAddress_t address;
    // The parse result is itself the exit status: 0 is the failure, 1 or 2 would mean that an
    // address was found, and 100 above stays outside these.
    std::exit(NET_StringToAdr("127.0.0.1", address, AddressFamily::Ip6));
}

TEST_F(NetAddress, OneFamilyAskedWithBothEnabledFailsSilently)
{
    // The child inherits net_enabled 3 from the fixture. One named family with both bits set is
    // the case in which Sys_StringToSockaddr returns false on a resolver error without a notice,
    // so stderr must not contain the message.
    EXPECT_EXIT(AskIp6OfAnIpv4LiteralWithoutNetwork(), testing::ExitedWithCode(0), Not(HasSubstr("Error resolving")));
}

TEST_F(NetAddress, ResultOfADisabledFamilyIsRefused)
{
    // With IPv6 off the literal still resolves, but ChooseResult rejects the only entry. The log
    // therefore has the text about the required type instead of a resolver error.
    Cvar::SetValue("net_enabled", "1");
    netAddress_t address;
    std::string log = CapturedLog([&] { EXPECT_EQ(NET_StringToAdr("::1", address, AddressFamily::Any), 0); });
    EXPECT_THAT(log,
        HasSubstr("Sys_StringToSockaddr: Error resolving ::1: No address of required type found."));
    EXPECT_EQ(address.type, AddressType::Bad);

    Cvar::SetValue("net_enabled", "2");
    EXPECT_EQ(NET_StringToAdr("127.0.0.1", address, AddressFamily::Any), 0);
    EXPECT_EQ(NET_StringToAdr("::1", address, AddressFamily::Any), 2);
}

TEST_F(NetAddress, PrintsEachType)
{
    struct Case {
        netAddress_t address;
        const char* host;
        const char* withPort;
    };
    const Case cases[] = {
        {Ip("10.1.2.3", 1000), "10.1.2.3", "10.1.2.3:1000"},
        {Ip6("2001:db8::5", 2000), "2001:db8::5", "[2001:db8::5]:2000"},
        {Ip6("::ffff:10.1.2.3", 7), "::ffff:10.1.2.3", "[::ffff:10.1.2.3]:7"},
        {OfType(AddressType::Loopback), "loopback", "loopback"},
        {OfType(AddressType::Bot), "bot", "bot"},
        {OfType(AddressType::Bad), "", ""},
        {OfType(AddressType::Broadcast), "", ""},
        {OfType(AddressType::Multicast6), "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.withPort);
        EXPECT_STREQ(NET_AdrToString(row.address), row.host);
        EXPECT_EQ(NET_AddressToString(row.address, false), row.host);
        EXPECT_EQ(NET_AddressToString(row.address, true), row.withPort);
    }
}

TEST_F(NetAddress, DualAddressFollowsNetEnabled)
{
    struct Case {
        const char* enabled;
        const char* host;
        const char* withPort;
        AddressType comparesAs;
        int family;
    };
    // Going from 3 to 7 adds the preference and moves the same record from IPv4 to IPv6, while 2
    // and 6 use IPv6 because IPv4 is off.
    const Case cases[] = {
        {"3", "10.1.2.3", "10.1.2.3:1000", AddressType::Ip, AF_INET},
        {"1", "10.1.2.3", "10.1.2.3:1000", AddressType::Ip, AF_INET},
        {"5", "10.1.2.3", "10.1.2.3:1000", AddressType::Ip, AF_INET}, // prefers a family it lacks
        {"7", "2001:db8::5", "[2001:db8::5]:2000", AddressType::Ip6, AF_INET6},
        {"2", "2001:db8::5", "[2001:db8::5]:2000", AddressType::Ip6, AF_INET6},
        {"6", "2001:db8::5", "[2001:db8::5]:2000", AddressType::Ip6, AF_INET6},
        {"0", "10.1.2.3", "10.1.2.3:3000", AddressType::Ip, AF_INET}, // neither: the plain port
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.enabled);
        Cvar::SetValue("net_enabled", row.enabled);
        netAddress_t dual = Dual();
        EXPECT_STREQ(NET_AdrToString(dual), row.host);
        EXPECT_EQ(NET_AddressToString(dual, false), row.host);
        EXPECT_EQ(NET_AddressToString(dual, true), row.withPort);

        // Port 9 occurs in none of the dual's fields, so a match shows that ports were ignored.
        // The dual address stands first in one call and second in the other to cover both
        // operands.
        netAddress_t asIp = Ip("10.1.2.3", 9);
        netAddress_t asIp6 = Ip6("2001:db8::5", 9);
        EXPECT_EQ(NET_CompareBaseAdr(dual, asIp), row.comparesAs == AddressType::Ip);
        EXPECT_EQ(NET_CompareBaseAdr(asIp6, dual), row.comparesAs == AddressType::Ip6);

        sockaddr_storage socketAddress;
        // Set after the printing checks, since a scope id can add an interface name to the text.
        dual.scopeId = 7;
        NetadrToSockaddr(dual, socketAddress);
        ASSERT_EQ(socketAddress.ss_family, row.family);
        if (row.family == AF_INET) {
            // 1000 holds for the row with flags 0 as well: the socket form reads port4 there,
            // while the text form above shows 3000.
            EXPECT_EQ(Net::NetworkToHost16(reinterpret_cast<sockaddr_in&>(socketAddress).sin_port), 1000);
        } else {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(socketAddress);
            EXPECT_EQ(Net::NetworkToHost16(in6.sin6_port), 2000);
            EXPECT_EQ(in6.sin6_scope_id, 7u);
        }
    }
}

TEST_F(NetAddress, ComparesHostsAndPorts)
{
    netAddress_t otherPorts = Dual();
    otherPorts.port4 = Net::HostToNetwork16(1);
    otherPorts.port6 = Net::HostToNetwork16(2);
    otherPorts.port = Net::HostToNetwork16(3);
    // Differs from its partner in the table in the scope alone, which the comparison leaves out.
    netAddress_t scoped = Ip6("fe80::1", 5);
    scoped.scopeId = 3;

    struct Case {
        const char* name;
        netAddress_t a;
        netAddress_t b;
        bool sameBase;
        bool same;
    };
    // The IPv4 address and its mapped IPv6 form differ in type and so are unequal, although they
    // name the same host. In the same way loopback doesn't equal 127.0.0.1.
    const Case cases[] = {
        {"same IPv4", Ip("10.0.0.1", 5), Ip("10.0.0.1", 5), true, true},
        {"IPv4 other port", Ip("10.0.0.1", 5), Ip("10.0.0.1", 6), true, false},
        {"IPv4 other host", Ip("10.0.0.1", 5), Ip("10.0.0.2", 5), false, false},
        {"same IPv6", Ip6("2001:db8::1", 5), Ip6("2001:db8::1", 5), true, true},
        {"IPv6 other port", Ip6("2001:db8::1", 5), Ip6("2001:db8::1", 6), true, false},
        {"IPv6 other host", Ip6("2001:db8::1", 5), Ip6("2001:db8::2", 5), false, false},
        {"IPv6 other scope", scoped, Ip6("fe80::1", 5), true, true},
        {"IPv4 against IPv6", Ip("127.0.0.1"), Ip6("::ffff:127.0.0.1"), false, false},
        {"duals with other ports", Dual(), otherPorts, true, true},
        {"loopbacks", OfType(AddressType::Loopback), OfType(AddressType::Loopback), true, true},
        {"loopback against IPv4", OfType(AddressType::Loopback), Ip("127.0.0.1"), false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(NET_CompareBaseAdr(row.a, row.b), row.sameBase);
        EXPECT_EQ(NET_CompareAdr(row.a, row.b), row.same);
    }
}

TEST_F(NetAddress, ComparingAddressesWithoutAHostIsRefusedWithANotice)
{
    // Each address is compared with one of its own type. Different types would return false before
    // the switch and write no notice.
    for (AddressType type : {AddressType::Bot, AddressType::Bad, AddressType::Broadcast, AddressType::Multicast6}) {
        SCOPED_TRACE(static_cast<int>(type));
        std::string log = CapturedLog([&] { EXPECT_FALSE(NET_CompareAdr(OfType(type), OfType(type))); });
        EXPECT_THAT(log, HasSubstr("NET_CompareBaseAdr: bad address type"));
    }
}

TEST_F(NetAddress, SockaddrFormsOfEachType)
{
    sockaddr_storage socketAddress;
    NetadrToSockaddr(OfType(AddressType::Broadcast), socketAddress);
    auto& in = reinterpret_cast<sockaddr_in&>(socketAddress);
    EXPECT_EQ(in.sin_family, AF_INET);
    EXPECT_EQ(in.sin_addr.s_addr, 0xffffffffu);

    netAddress_t multicast = OfType(AddressType::Multicast6);
    multicast.port = Net::HostToNetwork16(27960);
    NetadrToSockaddr(multicast, socketAddress);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(socketAddress);
    EXPECT_EQ(in6.sin6_family, AF_INET6);
    EXPECT_EQ(std::memcmp(&in6.sin6_addr, Net::Multicast6Group().data(), 16), 0);
    EXPECT_EQ(in6.sin6_port, multicast.port);

    for (AddressType type : {AddressType::Bot, AddressType::Bad, AddressType::Loopback}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Filled with nonzero bytes first, so the zeros found afterwards must have been written by
        // the call.
        std::memset(&socketAddress, 0xa5, sizeof(socketAddress));
        NetadrToSockaddr(OfType(type), socketAddress);
        sockaddr_storage zero {};
        EXPECT_EQ(std::memcmp(&socketAddress, &zero, sizeof(zero)), 0);
    }

    sockaddr_in6 from {};
    from.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::2", &from.sin6_addr);
    from.sin6_port = Net::HostToNetwork16(4444);
    from.sin6_scope_id = 2;
    netAddress_t address;
    SockaddrToNetadr(from, address);
    EXPECT_EQ(address.type, AddressType::Ip6);
    EXPECT_EQ(address.scopeId, 2u);
    address.scopeId = 0; // a scope prints as the machine's interface name
    EXPECT_EQ(NET_AddressToString(address, true), "[fe80::2]:4444");
}

struct LanCase {
    netAddress_t address;
    bool lan;
};

TEST_F(NetAddress, ClassifiesPrivateAndLinkLocalRanges)
{
    const LanCase cases[] = {
        {Ip("10.0.0.0"), true},
        {Ip("10.255.255.255"), true},
        {Ip("9.255.255.255"), false},
        {Ip("11.0.0.0"), false},
        {Ip("172.16.0.0"), true},
        {Ip("172.31.255.255"), true},
        {Ip("172.15.255.255"), false},
        {Ip("172.32.0.1"), false},
        {Ip("192.168.0.0"), true},
        {Ip("192.168.255.255"), true},
        {Ip("192.167.255.255"), false},
        {Ip("192.169.0.0"), false},
        {Ip("127.0.0.1"), true},
        {Ip("127.255.255.254"), true},
        {Ip("128.0.0.1"), false},
        {Ip("8.8.8.8"), false},
        {Ip6("fe80::1"), true},
        {Ip6("febf:ffff::1"), true},
        {Ip6("fec0::1"), false},
        {Ip6("fe7f::1"), false},
        {Ip6("fc00::1"), true},
        {Ip6("fdff:ffff::1"), true},
        {Ip6("fbff::1"), false},
        {Ip6("fe00::1"), false},
        {Ip6("2001:db8::1"), false},
        {Ip6("::ffff:10.0.0.1"), false}, // a mapped address is not an IPv4 address
        {OfType(AddressType::Loopback), true},
        {Dual(), false},
        {OfType(AddressType::Bot), false},
        {OfType(AddressType::Bad), false},
        {OfType(AddressType::Broadcast), false},
    };
    for (const LanCase& row : cases) {
        SCOPED_TRACE(NET_AddressToString(row.address, false) + " type " + std::to_string(static_cast<int>(row.address.type)));
        // The empty table leaves just the fixed ranges to decide, so the result doesn't depend on
        // the machine's interfaces.
        EXPECT_EQ(Net::detail::IsLanAddressIn(row.address, {}), row.lan);
    }
}

// Builds a table entry as if read from an interface. Family and type have to agree, because
// IsLanAddressIn chooses the socket layout by type; any family other than AF_INET is filled in as
// IPv6.
Net::detail::LocalAddress Entry(int family, const char* address, const char* netmask)
{
    Net::detail::LocalAddress entry;
    entry.family = static_cast<uint16_t>(family);
    entry.type = family == AF_INET ? AddressType::Ip : AddressType::Ip6;
    if (family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(entry.address);
        auto& mask = reinterpret_cast<sockaddr_in&>(entry.netmask);
        in.sin_family = mask.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        inet_pton(AF_INET, netmask, &mask.sin_addr);
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(entry.address);
        auto& mask6 = reinterpret_cast<sockaddr_in6&>(entry.netmask);
        in6.sin6_family = mask6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &in6.sin6_addr);
        inet_pton(AF_INET6, netmask, &mask6.sin6_addr);
    }
    return entry;
}

TEST_F(NetAddress, AddressesInsideALocalNetmaskAreLan)
{
    const Net::detail::LocalAddress table[] = {
        Entry(AF_INET, "203.0.113.1", "255.255.255.0"),
        Entry(AF_INET6, "2001:db8:1::1", "ffff:ffff:ffff::"),
    };
    // None of these plain addresses lies in a fixed LAN range, so a true result can come only from
    // the table.
    const LanCase cases[] = {
        {Ip("203.0.113.9"), true},
        {Ip("203.0.114.1"), false},
        {Ip6("2001:db8:1:5::1"), true},
        {Ip6("2001:db8:2::1"), false},
        {Ip6("::ffff:203.0.113.9"), false}, // an IPv4 entry matches only IPv4 addresses
        {Dual(), false},
    };
    for (const LanCase& row : cases) {
        SCOPED_TRACE(NET_AddressToString(row.address, false));
        EXPECT_EQ(Net::detail::IsLanAddressIn(row.address, table), row.lan);
    }
}

// Needs a loopback interface named lo that carries ::1, as is usual on Linux.
TEST_F(NetAddress, LocalTableComesFromTheInterfacesOfEnabledFamilies)
{
    // ::1 lies in no LAN range; only the loopback interface's own entry makes it local.
    Net::detail::RebuildLocalAddresses(Net::kEnableIp | Net::kEnableIp6);
    EXPECT_TRUE(NET_IsLANAddress(Ip6("::1")));
    EXPECT_LE(Net::detail::LocalAddresses().size(), Net::detail::kMaxLocalAddresses);

    // Rebuilding with IPv4 alone has to drop the IPv6 entries of the first call, so ::1 is no
    // longer local. The table is shared state and stays this way after the test.
    Net::detail::RebuildLocalAddresses(Net::kEnableIp);
    EXPECT_FALSE(NET_IsLANAddress(Ip6("::1")));
    for (const auto& entry : Net::detail::LocalAddresses())
        EXPECT_EQ(entry.type, AddressType::Ip);
    // Finding the name also proves that the table isn't empty, which the loop above would let
    // pass.
    bool hasLoopback = false;
    for (const auto& entry : Net::detail::LocalAddresses())
        hasLoopback |= std::strcmp(entry.interfaceName.data(), "lo") == 0;
    EXPECT_TRUE(hasLoopback);
}

TEST(NetAddressText, SplitsHostAndPort)
{
    // An absent port and an empty one are different results: "host" has none, while "host:" has an
    // empty text, which ReadPort turns into 0.
    struct Case {
        std::string_view text;
        std::string_view host;
        std::optional<std::string_view> port;
    };
    // A single colon separates the port, while a text with several and no brackets is taken whole
    // as an IPv6 literal. An unclosed bracket gives the rest as host, and after a closed one a
    // port counts just when the colon follows at once.
    const Case cases[] = {
        {"[::1]:5", "::1", "5"},
        {"[::1]", "::1", std::nullopt},
        {"[::1]x:5", "::1", std::nullopt},
        {"[::1", "::1", std::nullopt},
        {"[]:5", "", "5"},
        {"::1", "::1", std::nullopt},
        {"fe80::1%lo", "fe80::1%lo", std::nullopt},
        {"host:5", "host", "5"},
        {"host:", "host", ""},
        {"host", "host", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        Net::detail::HostAndPort parts = Net::detail::SplitHostPort(row.text);
        EXPECT_EQ(parts.host, row.host);
        EXPECT_EQ(parts.port, row.port);
    }
}

TEST(NetAddressText, ReadsPortsInRangeOnly)
{
    struct Case {
        std::string_view text;
        std::optional<uint16_t> port;
    };
    // Reading stops at the first character that is not a digit, so "80x" gives 80 and "x80" gives
    // 0. A sign and a leading space are accepted, but a negative value is out of range unless it
    // is zero. Leading zeros don't count against the limit.
    const Case cases[] = {
        {"0", 0},
        {"27960", 27960},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"99999", std::nullopt},
        {"4294967297", std::nullopt}, // would wrap to 1 in 32 bits
        {"-1", std::nullopt},
        {"-0", 0},
        {"+80", 80},
        {" 80", 80},
        {"80x", 80},
        {"x80", 0},
        {"", 0},
        {"0000000000000000000065535", 65535},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Net::detail::ReadPort(row.text), row.port);
    }
}

TEST(NetAddressErrors, ErrorStringReadsTheCurrentErrorNumber)
{
    // errno is set right before each call, since a library call in between could change it.
    errno = 0;
    EXPECT_EQ(NET_ErrorString(), "NO ERROR");
    errno = EADDRINUSE;
    EXPECT_EQ(NET_ErrorString(), std::strerror(EADDRINUSE));
}

} // namespace
