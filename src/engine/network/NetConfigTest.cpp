/*
 * Tests that drive NET_Config through cvars and then compare three views of the result: the
 * captured log, the cvars that publish the bound ports, and what the kernel reports for the
 * descriptors. The network layer keeps its sockets in process-wide state, so the fixture sets
 * known cvar values before a test and closes the sockets after it. Socket identity is checked by
 * inode, because descriptor numbers are reused. The multicast tests and the one with many
 * addresses change the network setup, so they run in a death-test child that reports through its
 * exit code and its stderr.
 */
#include "engine/network/NetConfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarTable.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetByteOrder.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CmdTestSupport.h"
#include "engine/network/testing/PrivateNetwork.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// An empty or non-numeric value reads as 0, so equality with a nonzero bound port also shows that
// the cvar was written.
int CvarInt(const char* name)
{
    return std::atoi(Cvar::GetValue(name).c_str());
}

// Asks the kernel for the local address of a socket of either family. If the call fails, the test
// failure is recorded and the zeroed address is returned, whose family is neither AF_INET nor
// AF_INET6.
sockaddr_storage SocketName(int fd)
{
    sockaddr_storage address {};
    socklen_t length = sizeof(address);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return address;
}

// The bound port in host order. An address that is not AF_INET is read as IPv6, so the zeroed
// result of a failed lookup gives port 0.
int BoundPort(int fd)
{
    sockaddr_storage address = SocketName(fd);
    if (address.ss_family == AF_INET)
        return Net::NetworkToHost16(reinterpret_cast<sockaddr_in&>(address).sin_port);
    return Net::NetworkToHost16(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

// The bound address as text without a port. The buffer has the IPv6 length, which is also enough
// for IPv4. A failed lookup reads as "::", just like the IPv6 any-address; the recorded failure in
// SocketName tells them apart.
std::string BoundHost(int fd)
{
    sockaddr_storage address = SocketName(fd);
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(address).sin_addr, text, sizeof(text));
    else
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(address).sin6_addr, text, sizeof(text));
    return text;
}

// Identifies the socket itself: a descriptor number may be reused by a new socket.
ino_t Inode(int fd)
{
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return status.st_ino;
}

// The value starts at -1 so that a failed call cannot pass for an option that is off (0) or on
// (1).
int IntOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof(value);
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

// A socket of our own holding a port that the system chose.
struct PortHolder {
    int fd = -1;
    int port = 0;
    // Binds to loopback, the address the fixture configures, so that the engine's own bind to the
    // same port collides with this one. The port in the zeroed address is 0, which lets the system
    // pick a free one; it has to be read back after the bind.
    explicit PortHolder(int family)
    {
        fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address {};
        if (family == AF_INET) {
            auto& in = reinterpret_cast<sockaddr_in&>(address);
            in.sin_family = AF_INET;
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof(in)), 0);
        } else {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&in6), sizeof(in6)), 0);
        }
        port = BoundPort(fd);
    }
    // The port is taken only as long as the descriptor is open, so the holder must outlive the
    // configuration under test.
    ~PortHolder() { close(fd); }
};

class NetConfig : public testing::Test {
protected:
    // Loopback addresses keep the tests independent of the machine's interfaces. The fixed port
    // 27960 is not bound as long as sv_running is 0, so another program holding it does no harm;
    // tests that start a server choose other ports.
    void SetUp() override
    {
        Cvar::SetValue("net_enabled", "3");
        Cvar::SetValue("net_ip", "127.0.0.1");
        Cvar::SetValue("net_ip6", "::1");
        Cvar::SetValue("net_port", "27960");
        Cvar::SetValue("net_port6", "27960");
        Cvar::SetValue("net_mcast6addr", "ff04::1");
        Cvar::SetValue("net_socksEnabled", "0");
        Cvar::SetValue("sv_running", "0");
    }
    // Without this the sockets would stay open into the next test, which could then find them
    // unchanged and log no opening.
    void TearDown() override { NET_Config(false); }

    // Runs a configuration and returns what it logged.
    static std::string Configure(bool enable)
    {
        return CapturedLog([&] { NET_Config(enable); });
    }
};

// The configured 27960 must not appear: without a server the port requested is 0, which the log
// writes as "*". The real port is known only after the bind, and net_currentPort and
// net_currentPort6 have to carry that one.
TEST_F(NetConfig, SystemChoosesThePortsWhileNoServerRuns)
{
    std::string log = Configure(true);
    EXPECT_THAT(log, HasSubstr("Opening IP socket: 127.0.0.1:*"));
    EXPECT_THAT(log, HasSubstr("Opening IP6 socket: [::1]:*"));

    int ip = Net::IpSocketFd();
    int ip6 = Net::Ip6SocketFd();
    ASSERT_GE(ip, 0);
    ASSERT_GE(ip6, 0);
    EXPECT_EQ(BoundHost(ip), "127.0.0.1");
    EXPECT_EQ(BoundHost(ip6), "::1");
    EXPECT_NE(BoundPort(ip), 0);
    EXPECT_NE(BoundPort(ip6), 0);
    EXPECT_EQ(CvarInt("net_currentPort"), BoundPort(ip));
    EXPECT_EQ(CvarInt("net_currentPort6"), BoundPort(ip6));

    // Close-on-exec keeps started programs from inheriting the sockets, and non-blocking mode lets
    // a read from an empty queue return at once.
    for (int fd : {ip, ip6}) {
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    }
    // An IPv6-only socket leaves the IPv4 port space alone, so both families can use the same port
    // number.
    EXPECT_EQ(IntOption(ip6, IPPROTO_IPV6, IPV6_V6ONLY), 1);
    // Without this option the kernel refuses to send a datagram to a broadcast address.
    EXPECT_EQ(IntOption(ip, SOL_SOCKET, SO_BROADCAST), 1);
    EXPECT_EQ(Net::Multicast6SocketFd(), -1);
}

// Each family searches on its own from its configured port. With port 40000 taken, 40001 to 40009
// are accepted, as further ports may also be in use by others. The log must show the configured
// port as the first attempt and the bind error that moved the search on.
TEST_F(NetConfig, ServerBindsTheNextPortWhenItsPortIsTaken)
{
    PortHolder taken(AF_INET);
    PortHolder taken6(AF_INET6);
    Cvar::SetValue("net_port", std::to_string(taken.port));
    Cvar::SetValue("net_port6", std::to_string(taken6.port));
    // The configured ports count only while a server runs; otherwise the system would choose and
    // nothing would collide.
    Cvar::SetValue("sv_running", "1");

    std::string log = Configure(true);
    EXPECT_THAT(log, HasSubstr("Opening IP socket: 127.0.0.1:" + std::to_string(taken.port)));
    EXPECT_THAT(log, HasSubstr("NET_IPSocket: bind: " + std::string(std::strerror(EADDRINUSE))));
    EXPECT_THAT(log, HasSubstr("NET_IP6Socket: bind: " + std::string(std::strerror(EADDRINUSE))));

    ASSERT_GE(Net::IpSocketFd(), 0);
    int port = BoundPort(Net::IpSocketFd());
    EXPECT_GT(port, taken.port);
    EXPECT_LE(port, taken.port + 9);
    EXPECT_EQ(CvarInt("net_currentPort"), port);

    ASSERT_GE(Net::Ip6SocketFd(), 0);
    int port6 = BoundPort(Net::Ip6SocketFd());
    EXPECT_GT(port6, taken6.port);
    EXPECT_LE(port6, taken6.port + 9);
    EXPECT_EQ(CvarInt("net_currentPort6"), port6);
}

// Bit 1 of net_enabled opens IPv4 and bit 2 opens IPv6, so 3 opens both and 0 neither.
TEST_F(NetConfig, EnabledFlagsChooseTheFamilies)
{
    struct Case {
        const char* enabled;
        bool ip;
        bool ip6;
    };
    const Case cases[] = {{"1", true, false}, {"2", false, true}, {"3", true, true}, {"0", false, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.enabled);
        // Closes the sockets of the previous row, so that those found below were opened for this
        // one.
        NET_Config(false);
        Cvar::SetValue("net_enabled", row.enabled);
        std::string log = Configure(true);
        EXPECT_EQ(Net::IpSocketFd() >= 0, row.ip);
        EXPECT_EQ(Net::Ip6SocketFd() >= 0, row.ip6);
        // Only the row "1" gets past this: it opens IPv4 alone, so the log must not mention an
        // IPv6 opening and the IPv6 port must be published as 0.
        if (row.ip6 || !row.ip)
            continue;
        EXPECT_THAT(log, Not(HasSubstr("Opening IP6 socket")));
        EXPECT_EQ(Cvar::GetValue("net_currentPort6"), "0");
    }
}

// The families fail independently: IPv6 ends with no descriptor and port 0 instead of a port from
// an earlier opening, while IPv4 is opened and published as usual.
TEST_F(NetConfig, FailedIp6BindPublishesPortZero)
{
    Cvar::SetValue("net_ip6", "2001:db8::1"); // on no interface here
    std::string log = Configure(true);
    EXPECT_THAT(log, HasSubstr("NET_IP6Socket: bind: "));
    EXPECT_THAT(log, HasSubstr("Couldn't bind to an IPv6 address."));
    EXPECT_EQ(Net::Ip6SocketFd(), -1);
    EXPECT_EQ(Cvar::GetValue("net_currentPort6"), "0");
    ASSERT_GE(Net::IpSocketFd(), 0);
    EXPECT_EQ(CvarInt("net_currentPort"), BoundPort(Net::IpSocketFd()));
}

TEST(NetServerPort, LowPortsAreRaisedAndLargeOnesWrap)
{
    struct Case {
        int configured;
        int port;
    };
    // The wrap comes before the raise: 65537 becomes 1 and then 1024, 70000 becomes 70000 - 65536
    // = 4464, and 65536 becomes 0, which is kept. A negative port wraps upwards, so -1 gives 65535
    // and not a negative remainder.
    const Case cases[] = {
        {0, 0}, {1, 1024}, {80, 1024}, {1023, 1024}, {1024, 1024}, {27960, 27960},
        {65535, 65535}, {65536, 0}, {65537, 1024}, {70000, 4464}, {-1, 65535},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.configured);
        EXPECT_EQ(Net::ServerPort(row.configured), row.port);
    }
}

TEST_F(NetConfig, ServerPortBelow1024IsRaised)
{
    Cvar::SetValue("net_enabled", "1");
    Cvar::SetValue("net_port", "80");
    Cvar::SetValue("sv_running", "1");
    std::string log = Configure(true);
    EXPECT_THAT(log, HasSubstr("Opening IP socket: 127.0.0.1:1024"));
    // A substring match would also hit ports that merely begin with 80, but the ports tried here
    // start at 1024 and none of them does.
    EXPECT_THAT(log, Not(HasSubstr("127.0.0.1:80")));
    ASSERT_GE(Net::IpSocketFd(), 0);
    // 1024 itself may be held by another program; then one of the next nine is used.
    int port = BoundPort(Net::IpSocketFd());
    EXPECT_GE(port, 1024);
    EXPECT_LE(port, 1033);
    EXPECT_EQ(CvarInt("net_currentPort"), port);
}

TEST_F(NetConfig, RegistersTheNetCvarsLatchedWithTheirDefaults)
{
    // The cvars have to be registered by a configuration before the table can be compared with
    // them.
    NET_Config(true);
    CvarTable::ExpectRegistered(CvarTable::Read(VEXMOR_SOURCE_DIR "/src/engine/network/testdata/net_cvars.tsv"));

    // A value set between two configurations waits for the next one, which applies it.
    Cvar::SetValue("net_ip", "0.0.0.0");
    EXPECT_STREQ(Cvar_VariableString("net_ip"), "127.0.0.1");
    EXPECT_THAT(Configure(true), HasSubstr("Opening IP socket: 0.0.0.0:*"));
    EXPECT_STREQ(Cvar_VariableString("net_ip"), "0.0.0.0");
}

TEST_F(NetConfig, UnusableMulticastAddressWarnsAndSetsTheFlag)
{
    const std::string warning
        = "NET_JoinMulticast6: Incorrect multicast address given, please set cvar net_mcast6addr to a sane value.\n";
    // With the usable group address of the fixture, net_enabled stays as it was set. This is the
    // baseline for the flag below.
    NET_Config(true);
    EXPECT_EQ(Cvar::GetValue("net_enabled"), "3");

    for (const char* group : {"", "127.0.0.1"}) {
        SCOPED_TRACE(group);
        // The previous pass left 11 here. Starting from 3 again makes the check below prove that
        // this pass set the flag: 3 + 8 = 11.
        Cvar::SetValue("net_enabled", "3");
        Cvar::SetValue("net_mcast6addr", group);
        std::string log = Configure(true);
        EXPECT_THAT(log, HasSubstr(warning));
        EXPECT_EQ(Cvar::GetValue("net_enabled"), "11");
        ASSERT_GE(Net::Ip6SocketFd(), 0);

        // The engine's own flag is not a change that reopens the sockets.
        int fd = Net::Ip6SocketFd();
        // Both number and inode are compared: a socket closed and reopened could get the same
        // descriptor number.
        ino_t inode = Inode(fd);
        EXPECT_THAT(Configure(true), Not(HasSubstr("Opening")));
        EXPECT_EQ(Net::Ip6SocketFd(), fd);
        EXPECT_EQ(Inode(Net::Ip6SocketFd()), inode);

        // Multicast stays off: no group is joined.
        Cvar::SetValue("sv_running", "1");
        // A starting server would otherwise try the fixed port 27960; with 0 the system picks free
        // ones.
        Cvar::SetValue("net_port6", "0");
        Cvar::SetValue("net_port", "0");
        NET_Config(true);
        NET_JoinMulticast6();
        EXPECT_EQ(Net::Multicast6SocketFd(), -1);
        // The next pass has to begin without a server again, as the fixture does.
        Cvar::SetValue("sv_running", "0");
    }
}

TEST_F(NetConfig, ConfiguringAgainChangesNothingUnlessACvarChanged)
{
    NET_Config(true);
    int ip = Net::IpSocketFd();
    int ip6 = Net::Ip6SocketFd();
    ino_t ipInode = Inode(ip);
    ino_t ip6Inode = Inode(ip6);
    std::string port = Cvar::GetValue("net_currentPort");

    EXPECT_THAT(Configure(true), Not(HasSubstr("Opening")));
    EXPECT_EQ(Net::IpSocketFd(), ip);
    EXPECT_EQ(Net::Ip6SocketFd(), ip6);
    EXPECT_EQ(Inode(ip), ipInode);
    EXPECT_EQ(Inode(ip6), ip6Inode);
    EXPECT_EQ(Cvar::GetValue("net_currentPort"), port);

    // Setting a cvar to the value it has is no change either.
    Cvar::SetValue("net_ip", "127.0.0.1");
    EXPECT_THAT(Configure(true), Not(HasSubstr("Opening")));

    // A changed cvar reopens both sockets.
    int keepIp = dup(ip);
    int keepIp6 = dup(ip6);
    // Only the IPv6 port changes, yet the IPv4 socket is replaced too: the sockets are reopened
    // together.
    Cvar::SetValue("net_port6", "27961");
    EXPECT_THAT(Configure(true), HasSubstr("Opening IP socket"));
    EXPECT_NE(Inode(Net::IpSocketFd()), Inode(keepIp));
    EXPECT_NE(Inode(Net::Ip6SocketFd()), Inode(keepIp6));
    close(keepIp);
    close(keepIp6);

    // So does a server that starts.
    keepIp = dup(Net::IpSocketFd());
    Cvar::SetValue("net_port", "0");
    Cvar::SetValue("net_port6", "0");
    // Takes in the port changes first, so that sv_running is the only difference left for the next
    // call.
    NET_Config(true);
    Cvar::SetValue("sv_running", "1");
    EXPECT_THAT(Configure(true), HasSubstr("Opening IP socket"));
    EXPECT_NE(Inode(Net::IpSocketFd()), Inode(keepIp));
    close(keepIp);
}

TEST_F(NetConfig, DisablingClosesEverySocket)
{
    NET_Config(true);
    int ip = Net::IpSocketFd();
    int ip6 = Net::Ip6SocketFd();
    NET_Config(false);
    EXPECT_EQ(Net::IpSocketFd(), -1);
    EXPECT_EQ(Net::Ip6SocketFd(), -1);
    EXPECT_EQ(Net::Multicast6SocketFd(), -1);
    // The numbers were saved while the sockets were open. fcntl fails on a closed descriptor, but
    // this must be asked before anything else opens a file and gets the same number.
    EXPECT_EQ(fcntl(ip, F_GETFD), -1);
    EXPECT_EQ(fcntl(ip6, F_GETFD), -1);

    // Enabling the network is not enough to open anything: with both family bits clear,
    // NET_Config(true) leaves the sockets closed.
    Cvar::SetValue("net_enabled", "0");
    EXPECT_THAT(Configure(true), Not(HasSubstr("Opening")));
    EXPECT_EQ(Net::IpSocketFd(), -1);
}

TEST_F(NetConfig, ShowIpListsTheLocalAddresses)
{
    NET_Config(true);
    std::string log = CapturedLog([] { NET_ShowIP(); });
    EXPECT_THAT(log, HasSubstr("IP: 127.0.0.1\n"));
    EXPECT_THAT(log, HasSubstr("IP6: ::1\n"));

    NET_Config(false);
    // With IPv6 off, the rebuilt table must drop the IPv6 addresses listed above.
    Cvar::SetValue("net_enabled", "1");
    log = Configure(true); // the table is rebuilt and shown while opening
    EXPECT_THAT(log, HasSubstr("IP: 127.0.0.1\n"));
    EXPECT_THAT(log, Not(HasSubstr("IP6: ")));
}

// No cvar changes here, so NET_Config(true) alone would keep the sockets; the restart has to close
// them first. The duplicates keep the old inodes from being reused, and the published ports must
// follow the new sockets.
TEST_F(NetConfig, RestartReopensTheSockets)
{
    NET_Config(true);
    int keepIp = dup(Net::IpSocketFd());
    int keepIp6 = dup(Net::Ip6SocketFd());

    std::string log = CapturedLog([] { NET_Restart_f(); });
    EXPECT_THAT(log, HasSubstr("Opening IP socket"));
    ASSERT_GE(Net::IpSocketFd(), 0);
    ASSERT_GE(Net::Ip6SocketFd(), 0);
    EXPECT_NE(Inode(Net::IpSocketFd()), Inode(keepIp));
    EXPECT_NE(Inode(Net::Ip6SocketFd()), Inode(keepIp6));
    EXPECT_EQ(CvarInt("net_currentPort"), BoundPort(Net::IpSocketFd()));
    EXPECT_EQ(CvarInt("net_currentPort6"), BoundPort(Net::Ip6SocketFd()));
    close(keepIp);
    close(keepIp6);
}

TEST(NetIp6Socket, BindsAndReportsTheAddress)
{
    sockaddr_in6 bound {};
    // Starts at -1 so that the 0 expected after a success must have been written by the call.
    int error = -1;
    Net::SocketFd socket;
    std::string log = CapturedLog([&] { socket = NET_IP6Socket("::1", 0, &bound, &error); });
    ASSERT_TRUE(socket.IsOpen());
    EXPECT_EQ(error, 0);
    EXPECT_THAT(log, HasSubstr("Opening IP6 socket: [::1]:*"));
    EXPECT_EQ(bound.sin6_family, AF_INET6);
    EXPECT_NE(bound.sin6_port, 0);
    EXPECT_EQ(Net::NetworkToHost16(bound.sin6_port), BoundPort(socket.Get()));

    // A port taken by the first socket.
    int port = Net::NetworkToHost16(bound.sin6_port);
    Net::SocketFd second;
    // The first socket still holds the port. A single call makes a single attempt: it reports
    // EADDRINUSE and does not move to the next port, as a server's configuration does.
    log = CapturedLog([&] { second = NET_IP6Socket("::1", port, nullptr, &error); });
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(error, EADDRINUSE);
    EXPECT_THAT(log, HasSubstr("Opening IP6 socket: [::1]:" + std::to_string(port)));

    // With port 0 no port can collide, so the error comes from the address alone.
    Net::SocketFd elsewhere = NET_IP6Socket("2001:db8::1", 0, nullptr, &error);
    EXPECT_FALSE(elsewhere.IsOpen());
    EXPECT_EQ(error, EADDRNOTAVAIL);
}

// The log shows a literal address in brackets, the any-address for an empty host, and a name as it
// was given, without brackets. Both output pointers may be null.
TEST(NetIp6Socket, DescribesTheHostItBindsTo)
{
    Net::SocketFd any;
    std::string log = CapturedLog([&] { any = NET_IP6Socket("", 0, nullptr, nullptr); });
    EXPECT_TRUE(any.IsOpen());
    EXPECT_THAT(log, HasSubstr("Opening IP6 socket: [::]:*"));

    Net::SocketFd named;
    // Only the log is checked, since whether this opens depends on localhost having an IPv6
    // address on the machine.
    log = CapturedLog([&] { named = NET_IP6Socket("localhost", 0, nullptr, nullptr); });
    EXPECT_THAT(log, HasSubstr("Opening IP6 socket: localhost:*"));
}

// Joining a group is seen by the network (membership reports), so the multicast tests
// run in a child inside a network namespace of its own with only the loopback interface.
using NetworkTest::EnterPrivateNetwork;

// Exits with the code when the condition fails; a death test reports the code.
void Require(bool condition, int code)
{
    // Failed gtest expectations in a death-test child do not reach the parent, so each step exits
    // with its own nonzero code, and 0 is left for the end of the scenario.
    if (!condition)
        std::exit(code);
}

// The multicast tests do not use the fixture, so what they depend on is set here. sv_running comes
// before NET_Config, as the opening reads it, and port 0 avoids collisions.
void ConfigureServer(const char* ip6, const char* interfaceName)
{
    Cvar::SetValue("net_enabled", "3");
    Cvar::SetValue("net_ip", "127.0.0.1");
    Cvar::SetValue("net_ip6", ip6);
    Cvar::SetValue("net_port", "0");
    Cvar::SetValue("net_port6", "0");
    Cvar::SetValue("net_mcast6addr", "ff04::1");
    Cvar::SetValue("net_mcast6iface", interfaceName);
    Cvar::SetValue("sv_running", "1");
    NET_Config(true);
}

// The IPv6 socket is bound to ::1, so the group gets a socket of its own on its port.
[[noreturn]] void JoinWithASocketOfItsOwn()
{
    // This must precede the first socket, because a socket belongs to the network namespace in
    // which it was created.
    EnterPrivateNetwork();
    ConfigureServer("::1", "lo");
    int ip6 = Net::Ip6SocketFd();
    Require(ip6 >= 0, 1);
    int port6 = BoundPort(ip6);

    NET_JoinMulticast6();
    int multicast = Net::Multicast6SocketFd();
    Require(multicast >= 0 && multicast != ip6, 2);
    // Bound to the group address itself, this socket receives what is sent to the group, on the
    // same port that the IPv6 socket uses.
    Require(BoundHost(multicast) == "ff04::1", 3);
    Require(BoundPort(multicast) == port6, 4);
    NET_JoinMulticast6(); // joined already: no second socket
    Require(Net::Multicast6SocketFd() == multicast, 5);

    NET_LeaveMulticast6();
    Require(Net::Multicast6SocketFd() == -1, 6);
    // Leaving closes the separate socket but must not touch the IPv6 socket.
    Require(fcntl(multicast, F_GETFD) == -1, 7);
    Require(Net::Ip6SocketFd() == ip6, 8);
    std::exit(0);
}

TEST(NetMulticast, JoinsWithASocketOfItsOwnForASpecificAddress)
{
    EXPECT_EXIT(JoinWithASocketOfItsOwn(), testing::ExitedWithCode(0),
        AllOf(HasSubstr("Opening IP6 socket: [ff04::1]:"), Not(HasSubstr("NET_JoinMulticast6: Couldn't"))));
}

// Bound to the any-address, the IPv6 socket receives the group itself.
[[noreturn]] void JoinOnTheIp6Socket()
{
    EnterPrivateNetwork();
    ConfigureServer("", "lo");
    int ip6 = Net::Ip6SocketFd();
    Require(ip6 >= 0, 1);
    NET_JoinMulticast6();
    // The accessor reports the IPv6 socket's own descriptor here, so one number has two roles.
    // Leaving may only end the membership; closing the descriptor would take the IPv6 socket with
    // it.
    Require(Net::Multicast6SocketFd() == ip6, 2);
    NET_LeaveMulticast6();
    Require(Net::Multicast6SocketFd() == -1, 3);
    Require(fcntl(ip6, F_GETFD) >= 0 && Net::Ip6SocketFd() == ip6, 4); // leaving keeps it open
    std::exit(0);
}

TEST(NetMulticast, JoinsOnTheIp6SocketBoundToTheAnyAddress)
{
    EXPECT_EXIT(JoinOnTheIp6Socket(), testing::ExitedWithCode(0),
        AllOf(HasSubstr("Opening IP6 socket: [::]:*"), Not(HasSubstr("Opening IP6 socket: [ff04::1]")),
            Not(HasSubstr("NET_JoinMulticast6: Couldn't"))));
}

// Without an interface there is no route to the group in the private network.
[[noreturn]] void FailToJoin(const char* ip6)
{
    EnterPrivateNetwork();
    ConfigureServer(ip6, "");
    int ip6Fd = Net::Ip6SocketFd();
    Require(ip6Fd >= 0, 1);
    NET_JoinMulticast6();
    Require(Net::Multicast6SocketFd() == -1, 2);
    // When joining on the IPv6 socket itself fails, giving up the group must not close that
    // socket.
    Require(Net::Ip6SocketFd() == ip6Fd && fcntl(ip6Fd, F_GETFD) >= 0, 3);
    std::exit(0);
}

TEST(NetMulticast, FailedJoinGivesUpTheGroupButKeepsTheIp6Socket)
{
    // The two hosts lead to the two ways of joining: "::1" needs a separate socket, the empty host
    // shares the IPv6 one. Both have to fail alike.
    EXPECT_EXIT(FailToJoin("::1"), testing::ExitedWithCode(0),
        HasSubstr("NET_JoinMulticast6: Couldn't join multicast group: "));
    EXPECT_EXIT(FailToJoin(""), testing::ExitedWithCode(0),
        HasSubstr("NET_JoinMulticast6: Couldn't join multicast group: "));
}

// More addresses than the log lets through in a row, in the private network: "showip" run for
// an environment of its own, as a remote console runs it, hands that environment every one.
constexpr int kExtraAddresses = 11;

[[noreturn]] void ShowManyAddresses()
{
    EnterPrivateNetwork();
    for (int i = 2; i < 2 + kExtraAddresses; ++i)
        Require(std::system(("ip addr add 127.0.0." + std::to_string(i) + "/8 dev lo").c_str()) == 0, 1);
    Cvar::SetValue("net_enabled", "1");
    Cvar::SetValue("net_ip", "127.0.0.1");
    Cvar::SetValue("net_port", "0");
    NET_Config(true);
    Cmd_AddCommand("showip", NET_ShowIP);
    Cmd::test::CapturingEnvironment environment;
    Cmd::ExecuteCommand("showip", false, &environment);
    int shown = 0;
    for (const std::string& line : environment.printed)
        shown += line.starts_with("IP: 127.0.0.");
    std::exit(shown == 1 + kExtraAddresses ? 0 : 10 + shown);
}

TEST(NetShowIp, ListsEveryAddressToTheCommandsEnvironment)
{
    EXPECT_EXIT(ShowManyAddresses(), testing::ExitedWithCode(0), "");
}

} // namespace
