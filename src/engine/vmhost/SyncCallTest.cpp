/*
 * Tests calls and message handlers over a real socket pair, with the host at one end and the test
 * playing the module at the other. The fixture gives the engine end to the host and opens a
 * system-call log in a temporary directory, so a test can check both the bytes sent and the lines
 * logged. No module is started, so the host counts as inactive and its teardown sends no exit
 * request. The log is closed before it is read, because closing flushes the buffered lines.
 */
#include "engine/vmhost/SyncCall.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/vmhost/SyscallGroup.h"
#include "engine/vmhost/VMBase.h"
#include "engine/vmhost/testing/TestMessages.h"
#include "engine/vmhost/testing/TestSupport.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using Sys::detail::DropMessage;

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-ipc-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Splits each line at white space, so a log line gives five fields: direction, phase, major, minor
// and clock. A file that cannot be opened gives no lines at all.
std::vector<std::vector<std::string>> ReadLogLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word)
            fields.push_back(word);
        lines.push_back(fields);
    }
    return lines;
}

// A host without system calls of its own: every module message is unexpected.
class NullHost : public VM::VMBase {
public:
    NullHost()
        : VMBase("sgame")
    {
    }
    void Syscall(uint32_t id, IPC::Reader, IPC::Channel&) override { Sys::Drop("unexpected module message %x", id); }
};

class SyncCall : public testing::Test {
protected:
    void SetUp() override
    {
        auto [engine, module] = IPC::Socket::CreatePair();
        host.SetChannel(IPC::Channel(std::move(engine)));
        moduleEnd = std::move(module);
        Cvar::SetValue("vm.sgame.logSyscalls", "on");
        host.OpenSyscallLog(dir.Path());
    }
    void TearDown() override { Cvar::SetValue("vm.sgame.logSyscalls", "off"); }
    std::string LogPath() const { return dir.Path() + "/sgame.syscallLog"; }

    // Declared before the host, so it is destroyed after it, and the directory goes only once the
    // host has closed its log.
    TempDir dir;
    NullHost host;
    IPC::Socket moduleEnd;
};

TEST_F(SyncCall, CallAnsweredAtOnceIsOneSendAndOneReceive)
{
    // Counted with the log already open and compared before the log is closed, so the log's
    // descriptor is in both numbers.
    int fdsBefore = IPCTest::OpenFdCount();
    int received = 0;
    uint32_t nextId = 0;
    std::vector<uint8_t> firstDatagram;
    std::thread peer([&, fd = moduleEnd.Fd()] {
        IPCTest::RawDatagram call;
        if (!IPCTest::RecvRaw(fd, call, 0))
            return;
        ++received;
        firstDatagram = call.bytes;
        // The reply: id, the result, and a byte and a descriptor the engine does not read.
        std::vector<uint8_t> reply = {0xff, 0xff, 0xff, 0xff, 42, 0, 0, 0, 0x99};
        IPCTest::SendRaw(fd, {13, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, reply, {STDERR_FILENO});
        IPCTest::RawDatagram next;
        if (!IPCTest::RecvRaw(fd, next, 0))
            return;
        ++received;
        // The id follows 16 header bytes and one flag byte, hence offset 17.
        nextId = next.U32(17);
    });
    // The first four bytes of the reply match kReplyId and the next four read as 42. The rest goes
    // with the reader and must not make the call fail.
    int32_t result = 0;
    host.SendMsg<IPCTest::RunFrameMsg>(1234, result);
    EXPECT_EQ(result, 42);
    IPCTest::RawDatagram stray;
    EXPECT_FALSE(IPCTest::RecvRaw(host.GetChannel().GetSocket().Fd(), stray));
    host.SendMsg<IPCTest::ExitMsg>();
    // The join comes before the checks because the peer thread writes the captured variables
    // without a lock.
    peer.join();

    EXPECT_EQ(received, 2) << "the call, then nothing before the exit request";
    // After 17 bytes of framing come two little-endian numbers: id 5 (major 0, minor 5) and the
    // argument 1234, which is 0x04d2.
    std::vector<uint8_t> expected = {0x01, 0xde, 0xc0, 0xd3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // header, flag
        0x05, 0x00, 0x00, 0x00, 0xd2, 0x04, 0x00, 0x00};
    EXPECT_EQ(firstDatagram, expected);
    EXPECT_EQ(nextId, IPC::kExitId);
    EXPECT_EQ(IPCTest::OpenFdCount(), fdsBefore) << "the reply's descriptor was closed";

    host.CloseSyscallLog();
    auto lines = ReadLogLines(LogPath());
    // Both lines belong to the frame call: ExitMsg goes out as a plain message, which SendMsg does
    // not log.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines[0].begin(), lines[0].begin() + 4),
        (std::vector<std::string> {"E->V", "start", "0", "5"}));
    EXPECT_EQ(std::vector<std::string>(lines[1].begin(), lines[1].begin() + 4),
        (std::vector<std::string> {"E->V", "end", "0", "5"}));
}

TEST_F(SyncCall, LogLineHasTheDocumentedFields)
{
    host.LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::Start, IPC::MessageId(4, 2));
    // The major is printed signed and the minor unsigned, so this id gives -1 and 65535.
    host.LogSyscall(IPC::CallDirection::Outgoing, IPC::CallPhase::End, 0xFFFFFFFF);
    host.CloseSyscallLog();
    std::ifstream file(LogPath());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(first.rfind("V->E start 4 2 ", 0), 0u) << first;
    EXPECT_EQ(second.rfind("E->V end -1 65535 ", 0), 0u) << second;
    // The clock starts right after the prefix checked above: 15 characters in the first line, 18
    // in the second.
    long long clockFirst = std::stoll(first.substr(15));
    long long clockSecond = std::stoll(second.substr(18));
    EXPECT_GT(clockFirst, 0);
    EXPECT_GE(clockSecond, clockFirst);
}

TEST_F(SyncCall, LogIsWrittenOnlyWhenTheSettingIsOn)
{
    host.CloseSyscallLog();
    std::filesystem::remove(LogPath());
    Cvar::SetValue("vm.sgame.logSyscalls", "off");
    host.OpenSyscallLog(dir.Path());
    host.LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::Start, 0);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));

    Cvar::SetValue("vm.sgame.logSyscalls", "1");
    std::string warning = CapturedLog([&] { host.OpenSyscallLog(dir.Path() + "/missing"); });
    EXPECT_EQ(warning, "^3Warn: Couldn't open sgame.syscallLog: No such file or directory\n");
    host.LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::Start, 0); // no log, no failure
}

TEST(SyscallDispatch, GroupsByMajor)
{
    const VM::SyscallGroup groups[] = {VM::SyscallGroup::Host, VM::SyscallGroup::Misc, VM::SyscallGroup::CrashDump,
        VM::SyscallGroup::Commands, VM::SyscallGroup::Cvars, VM::SyscallGroup::Log, VM::SyscallGroup::FileSystem,
        VM::SyscallGroup::CommandBuffer};
    for (uint16_t major = 0; major < 8; ++major) {
        SCOPED_TRACE(major);
        EXPECT_EQ(VM::SyscallGroupOf(IPC::MessageId(major, 0x1234)), groups[major]);
    }
    struct Case {
        uint32_t id;
        const char* text;
    };
    // 8 is the first major past CommandBuffer. Majors are unsigned here, so the exit id shows as
    // 65535 and not as a negative number.
    const Case bad[] = {
        {IPC::MessageId(8, 0), "Bad major game syscall number: 8"},
        {IPC::MessageId(0x7fff, 3), "Bad major game syscall number: 32767"},
        {IPC::kExitId, "Bad major game syscall number: 65535"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DropMessage([&] { (void)VM::SyscallGroupOf(c.id); }), c.text);
    }
}

// Builds the reader a handler gets once the id has been taken off: the payload bytes alone, with
// no handles.
IPC::Reader ReaderOf(const IPC::Writer& writer)
{
    IPC::Reader reader;
    reader.AppendData(writer.Data().data(), writer.Data().size());
    return reader;
}

TEST_F(SyncCall, HandlerSetsTheFlagAndRestoresItOnEveryWayOut)
{
    IPC::Channel& channel = host.GetChannel();
    IPC::Writer print;
    print.Write(std::string("text"));
    // Starts as true, so the false expected below proves that the service ran and saw the flag
    // lowered.
    bool seen = true;
    IPC::HandleMsg<IPCTest::PrintMsg>(channel, ReaderOf(print), [&](const std::string&) { seen = channel.CanSendSync(); });
    EXPECT_FALSE(seen);
    EXPECT_TRUE(channel.CanSendSync());

    // A drop out of the service puts the flag back too.
    EXPECT_EQ(DropMessage([&] {
        IPC::HandleMsg<IPCTest::PrintMsg>(channel, ReaderOf(print), [](const std::string&) { Sys::Drop("service failed"); });
    }),
        "service failed");
    EXPECT_TRUE(channel.CanSendSync());

    // The opposite case: with the flag down, a synchronous message raises it for its service, and
    // afterwards the old value, false, comes back rather than a fixed one.
    channel.SetCanSendSync(false);
    IPC::Writer echo;
    echo.Write(std::string("x"));
    IPC::HandleMsg<IPCTest::EchoMsg>(channel, ReaderOf(echo), [&](const std::string& text, std::string& out) {
        seen = channel.CanSendSync();
        out = text + "!";
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(channel.CanSendSync());
    // The handler's reply is already in the socket's buffer, so the same thread can read it here
    // from the other end.
    IPC::Channel module(std::move(moduleEnd));
    auto [id, reply] = module.RecvMsg();
    EXPECT_EQ(id, IPC::kReplyId);
    EXPECT_EQ(reply.Read<std::string>(), "x!");
    reply.CheckEndRead();
}

TEST_F(SyncCall, HandlerChecksTheEndBeforeActing)
{
    IPC::Writer print;
    print.Write(std::string("text"));
    // One byte more than the arguments of PrintMsg take, which makes CheckEndRead drop before the
    // service is reached.
    print.Write<uint8_t>(0);
    bool ran = false;
    EXPECT_EQ(DropMessage([&] {
        IPC::HandleMsg<IPCTest::PrintMsg>(host.GetChannel(), ReaderOf(print), [&](const std::string&) { ran = true; });
    }),
        "Reader: Unread bytes at end of message");
    EXPECT_FALSE(ran);
}

TEST_F(SyncCall, PlainMessageServiceCannotStartACall)
{
    IPC::Writer print;
    print.Write(std::string("text"));
    // The inner call logs its start, finds the flag lowered by HandleMsg and drops before a
    // message is built. The drop then unwinds through HandleMsg, which restores the flag.
    std::string drop = DropMessage([&] {
        IPC::HandleMsg<IPCTest::PrintMsg>(host.GetChannel(), ReaderOf(print), [&](const std::string&) {
            bool accepted;
            std::string description;
            host.SendMsg<IPCTest::CvarChangedMsg>("name", "value", accepted, description);
        });
    });
    EXPECT_EQ(drop, "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x40000");
    IPCTest::RawDatagram sent;
    EXPECT_FALSE(IPCTest::RecvRaw(moduleEnd.Fd(), sent)) << "nothing was sent";
    EXPECT_TRUE(host.GetChannel().CanSendSync());
    host.CloseSyscallLog();
    auto lines = ReadLogLines(LogPath());
    ASSERT_EQ(lines.size(), 1u) << "a start line and, after the drop, no end line";
    EXPECT_EQ(lines[0][0], "E->V");
    EXPECT_EQ(lines[0][1], "start");
}

} // namespace
