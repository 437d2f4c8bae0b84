// Golden tests of the framing against an independent Python peer, so that a fault that
// both of our ends share cannot hide.

#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/TestSupport.h"

// Starts a Python script as a child process on the far end of a socket pair and checks what the
// engine's channel reads from it and writes to it. A test picks a scenario, exchanges messages
// through the peer's channel, then calls Wait, which closes the engine's end and yields the
// script's exit status, 0 being the expected one. Where descriptors travel to the engine, the test
// counts its open ones after the peer has started and again once the reader is gone, so a leak
// shows as a difference.
extern char** environ;

namespace {

using Sys::detail::DropMessage;
using IPCTest::OpenFdCount;

// The engine's end of a connection whose other end is peer.py running a scenario.
class PythonPeer {
public:
    // A failed spawn is not reported here: it leaves m_spawned false, and the test sees it as -1
    // from Wait.
    explicit PythonPeer(const char* scenario)
    {
        auto [engine, module] = IPC::Socket::CreatePair();
        // The peer inherits its end across exec; this process is single-threaded here,
        // so no other child can inherit it meanwhile.
        fcntl(module.Fd(), F_SETFD, 0);
        // Exec keeps descriptor numbers, so the number valid here is the one the script must open;
        // it goes last, after the scenario's name.
        std::string fd = std::to_string(module.Fd());
        std::string python = VEXMOR_PYTHON3;
        std::string script = VEXMOR_PEER_SCRIPT;
        std::string name = scenario;
        char* argv[] = {python.data(), script.data(), name.data(), fd.data(), nullptr};
        // posix_spawn returns an error number, 0 for success, and takes the interpreter's path as
        // given without searching PATH.
        m_spawned = posix_spawn(&m_pid, python.c_str(), nullptr, nullptr, argv, environ) == 0;
        channel = IPC::Channel(std::move(engine));
    }
    // Reaps the child when a failed ASSERT leaves the test early; after an explicit Wait no second
    // waitpid takes place.
    ~PythonPeer() { (void)Wait(); }

    // Closes the engine's end and returns the peer's exit status (-1 when it did not run
    // or did not exit normally).
    int Wait()
    {
        // Closed before the wait, because a peer still reading from the connection would otherwise
        // never see its end and waitpid would block.
        channel.GetSocket().Close();
        if (!m_spawned)
            return -1;
        // Cleared first so that the pid is waited for once; after that the system may give the
        // number to another process.
        m_spawned = false;
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    IPC::Channel channel;

private:
    pid_t m_pid = -1;
    bool m_spawned = false;
};

// Compares the device number of the node, not its path; st_rdev means something only for device
// files, hence the S_ISCHR test.
bool IsDevNull(int fd)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && a.st_rdev == b.st_rdev && S_ISCHR(a.st_mode);
}

TEST(PythonPeer, ReadsThePeersMessagesBackExactly)
{
    PythonPeer peer("send-golden");
    // Counted once the peer exists, so that the engine's end of the socket is in both counts.
    int fds = OpenFdCount();
    {
        auto [id, reader] = peer.channel.RecvMsg();
        // The major number is in the upper 16 bits and the minor in the lower: major 5, minor 1.
        EXPECT_EQ(id, 0x00050001u);
        EXPECT_EQ(reader.Read<std::string>(), "golden");
        EXPECT_EQ(reader.Read<int32_t>(), -7);
        EXPECT_TRUE(reader.Read<bool>());
        IPC::FileHandle pipe = reader.Read<IPC::FileHandle>();
        EXPECT_EQ(pipe.Record().tag, IPC::HandleTag::Plain);
        char text[32] = {};
        // The 11 bytes of the text arrive without a terminator; the zeroed array supplies it for
        // the string comparison.
        EXPECT_EQ(read(pipe.Fd(), text, sizeof(text)), 11);
        EXPECT_STREQ(text, "from python");
        IPC::SharedMemory memory = reader.Read<IPC::SharedMemory>();
        EXPECT_EQ(memory.Size(), 8192u);
        EXPECT_EQ(std::memcmp(memory.Map(), "shm!", 4), 0);
        IPC::FileHandle hostFile = reader.Read<IPC::FileHandle>();
        EXPECT_EQ(hostFile.Record().tag, IPC::HandleTag::HostFile);
        EXPECT_EQ(hostFile.Record().mode, 0644u);
        EXPECT_TRUE(IsDevNull(hostFile.Fd()));
        reader.CheckEndRead();
    }
    {
        auto [id, reader] = peer.channel.RecvMsg();
        EXPECT_EQ(id, 0x00050002u);
        ASSERT_EQ(reader.BytesLeft(), 4996u);
        std::vector<uint8_t> body(4996);
        reader.ReadData(body.data(), body.size());
        // The pattern restarts every 251 bytes, out of step with powers of two: byte 256 is 5, not
        // 0, so a block shifted by 256 would be noticed.
        for (size_t i = 0; i < body.size(); ++i)
            ASSERT_EQ(body[i], i % 251) << i;
        ASSERT_EQ(reader.HandlesLeft(), 10u);
        for (int i = 0; i < 10; ++i) {
            IPC::FileHandle handle = reader.Read<IPC::FileHandle>();
            EXPECT_TRUE(IsDevNull(handle.Fd()));
        }
    }
    EXPECT_EQ(OpenFdCount(), fds) << "every received descriptor was closed";
    EXPECT_EQ(peer.Wait(), 0);
}

TEST(PythonPeer, RecordsAndDescriptorsThatDoNotPairUp)
{
    {
        SCOPED_TRACE("nine records, eight descriptors");
        PythonPeer peer("send-nine-records");
        int fds = OpenFdCount();
        {
            auto [id, reader] = peer.channel.RecvMsg();
            EXPECT_EQ(id, 1u);
            ASSERT_EQ(reader.HandlesLeft(), 9u);
            // TakeHandle hands over the raw descriptor, and the temporary FileHandle closes it at
            // the end of the statement.
            for (int i = 0; i < 8; ++i)
                EXPECT_TRUE(IsDevNull(IPC::FileHandle(reader.TakeHandle()).Fd()));
            // The ninth record still counts as a handle but has no descriptor behind it, which
            // shows as -1.
            EXPECT_EQ(reader.TakeHandle().fd, -1);
        }
        EXPECT_EQ(OpenFdCount(), fds);
        EXPECT_EQ(peer.Wait(), 0);
    }
    {
        SCOPED_TRACE("three descriptors, one record");
        PythonPeer peer("send-unclaimed");
        int fds = OpenFdCount();
        {
            auto [id, reader] = peer.channel.RecvMsg();
            EXPECT_EQ(id, 2u);
            EXPECT_EQ(reader.HandlesLeft(), 1u);
            EXPECT_EQ(OpenFdCount(), fds + 1) << "the two unclaimed descriptors are closed at once";
        }
        // The one claimed descriptor was never taken from the reader, so the reader itself has to
        // close it.
        EXPECT_EQ(OpenFdCount(), fds);
        EXPECT_EQ(peer.Wait(), 0);
    }
    {
        SCOPED_TRACE("end mark first");
        PythonPeer peer("send-end-mark-first");
        auto [id, reader] = peer.channel.RecvMsg();
        EXPECT_EQ(id, 3u);
        EXPECT_EQ(reader.HandlesLeft(), 0u);
        reader.CheckEndRead();
        EXPECT_EQ(peer.Wait(), 0);
    }
}

struct BadCase {
    const char* scenario;
    const char* message;
};

// GoogleTest finds this overload by argument type and prints the scenario instead of the struct's
// raw bytes.
void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.scenario;
}

class PythonPeerBadDatagram : public testing::TestWithParam<BadCase> {};

TEST_P(PythonPeerBadDatagram, DropsWithItsMessageAndClosesEveryDescriptor)
{
    PythonPeer peer(GetParam().scenario);
    int fds = OpenFdCount();
    EXPECT_EQ(DropMessage([&] { (void)peer.channel.RecvMsg(); }), GetParam().message);
    // Descriptors that arrived with a refused datagram must be closed on the way out of the drop
    // too.
    EXPECT_EQ(OpenFdCount(), fds);
    EXPECT_EQ(peer.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PythonPeerBadDatagram,
    testing::Values(BadCase {"bad-short", "IPC: Message with invalid header"},
        BadCase {"bad-magic", "IPC: Message with invalid header"},
        BadCase {"bad-no-flag", "IPC: Message with invalid header"},
        BadCase {"bad-area-too-long", "IPC: Message with invalid header"},
        BadCase {"bad-tag", "IPC: Unrecognized descriptor tag in message: 05"},
        BadCase {"bad-second-tag", "IPC: Unrecognized descriptor tag in message: 09"},
        BadCase {"bad-flags-missing", "IPC: Descriptor flags missing from message"},
        BadCase {"bad-size-missing", "IPC: Shared memory size missing from message"},
        BadCase {"bad-mode-missing", "IPC: Host file mode missing from message"},
        BadCase {"bad-too-many-fds", "IPC: Recieved truncated message"},
        BadCase {"bad-too-long", "IPC: Recieved truncated message"},
        BadCase {"bad-empty", "IPC: Socket closed by remote end"},
        BadCase {"bad-closed", "IPC: Socket closed by remote end"}),
    [](const testing::TestParamInfo<BadCase>& info) {
        // Test names may hold only letters, digits and underscores, so bad-too-long becomes
        // bad_too_long.
        std::string name = info.param.scenario;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST(PythonPeer, WritesTheDocumentedBytes)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    IPC::SharedMemory memory = IPC::SharedMemory::CreateMapped(4096);
    // Four bytes include the terminator, which is why the peer's answer is looked for at offset 4.
    std::memcpy(memory.Base(), "mem", 4);
    IPC::Writer writer;
    writer.Write<uint32_t>(0x00030000);
    writer.Write(std::string("engine"));
    writer.Write(std::vector<int32_t> {1, 2});
    writer.Write(std::optional<std::string>("o"));
    std::vector<uint8_t> block(4096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i % 251);
    writer.Write(block);
    writer.Write(memory);
    // One write end goes out eight times; with the shared memory that makes nine handles in the
    // message.
    for (int i = 0; i < 8; ++i)
        writer.WriteHandle({pipeFds[1], IPC::HandleTag::Plain, 0, 0});

    PythonPeer peer("recv-golden");
    peer.channel.SendMsg(writer);
    // Once the peer has exited, its byte in the pipe and its text in the shared memory are both
    // complete.
    EXPECT_EQ(peer.Wait(), 0);
    char byte = 0;
    EXPECT_EQ(read(pipeFds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'p');
    EXPECT_STREQ(static_cast<char*>(memory.Base()) + 4, "ack");
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
