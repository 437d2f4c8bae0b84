/*
 * Checks shared memory objects against what the operating system reports: the name and size of a
 * new object, its close-on-exec flag, and the descriptors and /dev/shm entries left behind. One
 * test also sends an object through a socket pair and shows that both ends see the same bytes.
 * Several tests compare the name counter or the open descriptor count before and after a step, so
 * nothing else in the process may create objects or open files meanwhile.
 */
#include "engine/vmhost/SharedMemory.h"

#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/detail/ShmName.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace {

// The names under /dev/shm that objects of this process would have.
int OwnShmNames()
{
    // The double dash is real: ShmName's prefix ends in one and its format adds another. The
    // closing dot keeps process 42 from matching names of process 421.
    std::string prefix = "google-nacl-shm--" + std::to_string(getpid()) + ".";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        // Searching backwards from position 0 can match only at the start, so this is a
        // starts-with test.
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            ++count;
    }
    return count;
}

TEST(SharedMemory, NamesFollowTheProcessAndCounter)
{
    EXPECT_EQ(IPC::detail::ShmName(4242, 7), "/google-nacl-shm--4242.7");
}

TEST(SharedMemory, CreatesAnAnonymousObjectOfTheExactSize)
{
    uint32_t before = IPC::detail::LastShmNumber();
    int fd = IPC::SharedMemory::Create(12345);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(IPC::detail::LastShmNumber(), before + 1);
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, 12345);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // The name is already gone although the descriptor is still open, because creation unlinks it
    // before returning.
    EXPECT_EQ(OwnShmNames(), 0);
    close(fd);
}

TEST(SharedMemory, SizeZeroCreatesNothing)
{
    uint32_t before = IPC::detail::LastShmNumber();
    int fds = IPCTest::OpenFdCount();
    // The size is checked before a name is made, so the counter must not move either.
    EXPECT_EQ(IPC::SharedMemory::Create(0), -1);
    EXPECT_EQ(IPC::detail::LastShmNumber(), before);
    EXPECT_EQ(IPCTest::OpenFdCount(), fds);
    EXPECT_EQ(Sys::detail::DropMessage([] { (void)IPC::SharedMemory::CreateMapped(0); }),
        "IPC: Failed to create shared memory object of size 0: Invalid argument");
}

TEST(SharedMemory, SkipsAStaleNameOfTheSameNumber)
{
    // Create raises the counter before using it, so last + 1 is the name it tries next. Occupying
    // that name forces a second round of its loop.
    std::string stale = IPC::detail::ShmName(getpid(), IPC::detail::LastShmNumber() + 1);
    int staleFd = shm_open(stale.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_NE(staleFd, -1);
    int fd = IPC::SharedMemory::Create(4096);
    EXPECT_NE(fd, -1);
    EXPECT_EQ(OwnShmNames(), 1) << "only the stale name is left";
    shm_unlink(stale.c_str());
    close(staleFd);
    close(fd);
    EXPECT_EQ(OwnShmNames(), 0);
}

TEST(SharedMemory, PassedObjectIsTheSameMemory)
{
    int fds = IPCTest::OpenFdCount();
    {
        // The inner scope ends both objects and both sockets before the descriptors are counted
        // again.
        IPC::SharedMemory mine = IPC::SharedMemory::CreateMapped(65536);
        ASSERT_NE(mine.Base(), nullptr);
        std::memcpy(mine.Base(), "engine", 7);

        auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
        IPC::Writer writer;
        writer.Write<uint32_t>(0x20000);
        writer.Write(mine);
        engineEnd.SendMsg(writer);
        IPC::Channel channel(std::move(moduleEnd));
        auto [id, reader] = channel.RecvMsg();
        EXPECT_EQ(id, 0x20000u);
        IPC::SharedMemory theirs = reader.Read<IPC::SharedMemory>();
        reader.CheckEndRead();
        EXPECT_EQ(theirs.Size(), 65536u);
        auto* bytes = static_cast<char*>(theirs.Map());
        EXPECT_STREQ(bytes, "engine");
        // Written near the end of the object, through the receiver's mapping, to show that sharing
        // works in both directions and over the whole size.
        std::memcpy(bytes + 60000, "module", 7);
        EXPECT_STREQ(static_cast<char*>(mine.Base()) + 60000, "module");
        EXPECT_EQ(OwnShmNames(), 0);
    }
    EXPECT_EQ(IPCTest::OpenFdCount(), fds) << "every descriptor closed with its owner";
}

TEST(SharedMemory, CloseTwiceDoesNothingTheSecondTime)
{
    IPC::SharedMemory never;
    never.Close();
    IPC::SharedMemory memory = IPC::SharedMemory::CreateMapped(4096);
    int fd = memory.Fd();
    memory.Close();
    EXPECT_EQ(memory.Fd(), -1);
    EXPECT_EQ(memory.Base(), nullptr);
    EXPECT_FALSE(IPCTest::IsOpenFd(fd));
    int other = dup(STDERR_FILENO); // may reuse the number: a second close must not touch it
    memory.Close();
    EXPECT_TRUE(IPCTest::IsOpenFd(other));
    close(other);
}

TEST(SharedMemory, FailedMapDrops)
{
    // With descriptor -1 the size query fails first, so the drop carries its error and no mapping
    // is attempted.
    IPC::SharedMemory bad = IPC::SharedMemory::Adopt({-1, IPC::HandleTag::SharedMemory, 0, 4096});
    EXPECT_EQ(Sys::detail::DropMessage([&] { bad.Map(); }),
        "IPC: Failed to map shared memory object of size 4096: Bad file descriptor");
}

} // namespace
