/*
 * Tests that a descriptor has one owner at a time and that the Sys wrappers create descriptors
 * with close-on-exec set. The ownership tests start from a raw descriptor and ask the kernel,
 * through fcntl, whether its number is still open after a move, release or close. The wrapper
 * tests read the flag from descriptors that are opened, created in pairs, accepted or received
 * over a socket.
 */
#include "engine/core/os/OwnedFd.h"

#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/os/Syscalls.h"

namespace {

bool IsOpenDescriptor(int fd)
{
    // F_GETFD changes nothing and fails on a number that is not open, which makes it a plain test
    // for openness.
    return ::fcntl(fd, F_GETFD) != -1;
}

bool IsCloseOnExec(int fd)
{
    int flags = ::fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// A descriptor made without the wrappers, so the owner's own behaviour is what is tested.
int RawDescriptor()
{
    int fd = ::open("/dev/null", O_RDONLY);
    EXPECT_GE(fd, 0);
    return fd;
}

} // namespace

TEST(OwnedFd, MovingLeavesTheSourceEmptyAndKeepsTheDescriptorOpen)
{
    int fd = RawDescriptor();
    Sys::OwnedFd first(fd);
    Sys::OwnedFd second(std::move(first));
    // Reading the moved-from owner is intended: its move operations promise an empty state of -1.
    EXPECT_EQ(first.Get(), -1);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Get(), fd);

    Sys::OwnedFd third;
    third = std::move(second);
    EXPECT_EQ(second.Get(), -1);
    EXPECT_EQ(third.Get(), fd);
    EXPECT_TRUE(IsOpenDescriptor(fd));
}

TEST(OwnedFd, MoveAssignmentClosesWhatTheTargetHeld)
{
    int old = RawDescriptor();
    int fresh = RawDescriptor();
    Sys::OwnedFd target(old);
    // The temporary is emptied by the move, so its destructor does not close the new descriptor.
    target = Sys::OwnedFd(fresh);
    EXPECT_FALSE(IsOpenDescriptor(old));
    EXPECT_EQ(target.Get(), fresh);
}

TEST(OwnedFd, ClosesOnDestructionButNotAfterRelease)
{
    int closed = RawDescriptor();
    { Sys::OwnedFd owner(closed); }
    EXPECT_FALSE(IsOpenDescriptor(closed));

    int released = RawDescriptor();
    {
        Sys::OwnedFd owner(released);
        EXPECT_EQ(owner.Release(), released);
        EXPECT_FALSE(owner.IsOpen());
    }
    EXPECT_TRUE(IsOpenDescriptor(released));
    ::close(released);
}

// Once closed, an owner cannot close again: the number may already belong to a descriptor
// opened since, which a second close would take from its new owner.
TEST(OwnedFd, CannotCloseTheSameDescriptorTwice)
{
    struct Case {
        const char* name;
        void (*close)(Sys::OwnedFd&);
    };
    const Case kCases[] = {
        {"Reset", [](Sys::OwnedFd& owner) { owner.Reset(); }},
        {"Close", [](Sys::OwnedFd& owner) { EXPECT_FALSE(Sys::Close(std::move(owner)).Failed()); }},
        {"moved into a temporary", [](Sys::OwnedFd& owner) { Sys::OwnedFd gone(std::move(owner)); }},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        int number = RawDescriptor();
        Sys::OwnedFd owner(number);
        row.close(owner);
        EXPECT_FALSE(owner.IsOpen());
        // The lowest free number is reused at once.
        int reused = RawDescriptor();
        // The kernel hands out the lowest free number, so getting the same one back proves that
        // the first close took place. A second close by the old owner would now hit this new
        // descriptor.
        ASSERT_EQ(reused, number);
        // Reset, a further move and the destructor each get a chance to close the number again.
        owner.Reset();
        { Sys::OwnedFd destroyed(std::move(owner)); }
        EXPECT_TRUE(IsOpenDescriptor(reused));
        ::close(reused);
    }
}

TEST(OwnedFd, DescriptorsTheWrappersCreateAreCloseOnExec)
{
    auto opened = Sys::Open("/dev/null", O_RDONLY, 0);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(IsCloseOnExec(opened.Value().Get()));

    auto socket = Sys::Socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_TRUE(socket);
    EXPECT_TRUE(IsCloseOnExec(socket.Value().Get()));

    auto pair = Sys::SocketPair(AF_UNIX, SOCK_SEQPACKET);
    ASSERT_TRUE(pair);
    EXPECT_TRUE(IsCloseOnExec(pair.Value().first.Get()));
    EXPECT_TRUE(IsCloseOnExec(pair.Value().second.Get()));

    auto pipe = Sys::Pipe();
    ASSERT_TRUE(pipe);
    EXPECT_TRUE(IsCloseOnExec(pipe.Value().first.Get()));
    EXPECT_TRUE(IsCloseOnExec(pipe.Value().second.Get()));

    // The process id keeps test runs in parallel from meeting on the same name; O_EXCL would make
    // the second one fail.
    std::string name = "/vexmor-owned-fd-test-" + std::to_string(::getpid());
    auto shared = Sys::ShmOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(shared);
    // Unlinked before the flag is checked, so a failure there leaves no name behind. The object
    // itself lives on while its descriptor is open.
    EXPECT_FALSE(Sys::ShmUnlink(name.c_str()).Failed());
    EXPECT_TRUE(IsCloseOnExec(shared.Value().Get()));

    // An accepted connection, on an abstract address so no file is left behind.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string abstract = name.substr(1);
    // Copying starts at the second byte: the zero left in the first one marks the address as
    // abstract on Linux.
    std::memcpy(address.sun_path + 1, abstract.data(), abstract.size());
    // An abstract name is not ended by a zero byte; its extent comes from this length, which
    // counts the leading zero and the name but not the unused rest of sun_path.
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size());
    auto listener = Sys::Socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_TRUE(listener);
    ASSERT_FALSE(Sys::Bind(listener.Value().Get(), reinterpret_cast<sockaddr*>(&address), length).Failed());
    ASSERT_FALSE(Sys::Listen(listener.Value().Get(), 1).Failed());
    auto client = Sys::Socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_TRUE(client);
    // The connection waits in the listener's backlog, so connecting before Accept does not block
    // this single thread.
    ASSERT_FALSE(Sys::Connect(client.Value().Get(), reinterpret_cast<sockaddr*>(&address), length).Failed());
    auto accepted = Sys::Accept(listener.Value().Get());
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(IsCloseOnExec(accepted.Value().Get()));
}

TEST(OwnedFd, ReceivedDescriptorsAreCloseOnExec)
{
    auto pair = Sys::SocketPair(AF_UNIX, SOCK_SEQPACKET);
    ASSERT_TRUE(pair);
    // Sent without close-on-exec, so only the receiving wrapper can have set it.
    int sent = RawDescriptor();
    ASSERT_FALSE(IsCloseOnExec(sent));

    char byte = 'x';
    iovec part = {&byte, 1};
    // CMSG_SPACE includes the padding after the payload, while CMSG_LEN below leaves it out. The
    // buffer needs the alignment of cmsghdr because the CMSG macros read headers straight from it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &sent, sizeof(int));
    // The message in flight holds its own reference to the open file, so the sender's descriptor
    // can be closed before the receive.
    ASSERT_TRUE(Sys::SendMsg(pair.Value().first.Get(), message, 0));
    ::close(sent);

    // The same buffer serves the receive. Clearing it makes sure that the rights read below come
    // from RecvMsg and are not left over from the send.
    std::memset(control, 0, sizeof(control));
    message.msg_controllen = sizeof(control);
    ASSERT_TRUE(Sys::RecvMsg(pair.Value().second.Get(), message, 0));
    rights = CMSG_FIRSTHDR(&message);
    ASSERT_NE(rights, nullptr);
    int received;
    std::memcpy(&received, CMSG_DATA(rights), sizeof(int));
    // The received number is a new descriptor of this process, so it needs an owner to close it.
    Sys::OwnedFd owner(received);
    EXPECT_TRUE(IsCloseOnExec(owner.Get()));
}
