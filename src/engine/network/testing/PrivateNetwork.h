#pragma once

// For a test's child process: a network namespace of its own, where only the loopback
// interface is up, so that name look-ups and datagrams cannot leave the machine and ports are
// not shared with anything outside. A failing step exits the child with a code above 99.

#include <cstdlib>
#include <cstring>
#include <string>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetworkTest {

// With hostsFile, the child also gets a mount namespace in which that file is /etc/hosts, so
// that test names resolve as the test wants.
inline void EnterPrivateNetwork(const std::string& hostsFile = "")
{
    if (unshare(hostsFile.empty() ? CLONE_NEWNET : CLONE_NEWNET | CLONE_NEWNS) != 0)
        std::exit(100);
    if (!hostsFile.empty()) {
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            std::exit(103);
        if (mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            std::exit(104);
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strcpy(request.ifr_name, "lo");
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        std::exit(101);
    request.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
        std::exit(102);
    close(fd);
}

} // namespace NetworkTest
