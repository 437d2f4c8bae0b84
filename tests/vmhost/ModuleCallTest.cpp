// The engine's calls against the test module, run on a thread of its own as an
// in-process module would be.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/vmhost/SyscallGroup.h"
#include "engine/vmhost/VMBase.h"
#include "engine/vmhost/testing/TestMessages.h"
#include "engine/vmhost/testing/TestSupport.h"
#include "tests/vmhost/module/ModuleEnd.h"

namespace {

using namespace IPCTest;
using Sys::detail::DropMessage;

// What both ends did, in the order they did it.
class EventLog {
public:
    // Called from the test's thread through the host and from the module's thread, so each access
    // takes the lock. The order of the events comes from the calls waiting on each other, not from
    // the lock.
    void Add(std::string event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<std::string> Events()
    {
        // The copy is made under the lock, so the caller can compare it while the other end still
        // adds events.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// The engine's host for the test: echo (major 0), cvar-set (major 4, which calls the
// module back) and print (major 5, a plain message).
class TestHost : public VM::VMBase {
public:
    // The name ties the host to the vm.cgame.* cvars and to the cgame.syscallLog file the tests
    // read.
    explicit TestHost(EventLog& log)
        : VMBase("cgame")
        , m_log(log)
    {
    }

    // Run while serving a print; a drop out of it must not spoil the channel.
    std::function<void()> onPrint;

    // Runs on the test's thread, inside the SendMsg that waits for the module's reply; an
    // exception thrown here leaves through that SendMsg.
    void Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel) override
    {
        switch (VM::SyscallGroupOf(id)) {
        case VM::SyscallGroup::Host:
            IPC::HandleMsg<EchoMsg>(channel, std::move(reader), [&](const std::string& text, std::string& out) {
                m_log.Add("engine: echo " + text);
                out = text + "!";
            });
            return;
        case VM::SyscallGroup::Cvars:
            IPC::HandleMsg<SetCvarMsg>(channel, std::move(reader), [&](const std::string& name, const std::string& value) {
                m_log.Add("engine: set " + name + "=" + value);
                bool accepted = false;
                std::string description;
                // A call back into the module while its own cvar-set call is still open. The
                // module serves it from inside the SendMsg in which it waits, and only then gets
                // the reply to its set.
                SendMsg<CvarChangedMsg>(name, value, accepted, description);
                m_log.Add("engine: change " + std::string(accepted ? "accepted " : "refused ") + description);
            });
            return;
        case VM::SyscallGroup::Log:
            IPC::HandleMsg<PrintMsg>(channel, std::move(reader), [&](const std::string& text) {
                m_log.Add("engine: print " + text);
                // Empty in the tests that set no hook, and calling an empty std::function throws.
                if (onPrint)
                    onPrint();
            });
            return;
        // Valid groups this host does not serve. Major 8 never gets this far: BadMajorDropsTheCall
        // expects a different text, raised before a case is chosen.
        case VM::SyscallGroup::Misc:
        case VM::SyscallGroup::CrashDump:
        case VM::SyscallGroup::Commands:
        case VM::SyscallGroup::FileSystem:
        case VM::SyscallGroup::CommandBuffer:
            Sys::Drop("Unhandled common engine syscall major number %i", IPC::MessageMajor(id));
        }
    }

private:
    EventLog& m_log;
};

// The test module: its messages and the system calls it makes while serving them.
class ModuleThread {
public:
    using FrameBody = std::function<int32_t(TestModule::ModuleEnd&, int32_t)>;

    // The handler captures this before m_log and m_frame are initialised. That holds because it
    // first runs from Run, on the thread started in the constructor's body, when the members it
    // uses exist.
    ModuleThread(IPC::Socket socket, EventLog& log, FrameBody frame)
        : m_module(std::move(socket), [this](uint32_t id, IPC::Reader reader, IPC::Channel& channel) {
            Serve(id, std::move(reader), channel);
        })
        , m_log(log)
        , m_frame(std::move(frame))
    {
        m_thread = std::thread([this] {
            try {
                m_module.Run();
            } catch (const Sys::DropErr& drop) {
                m_drop = drop.message();
            }
        });
    }
    // Destroying a thread that is still joinable ends the program. The join returns only once Run
    // has ended, so the tests send ExitMsg first.
    ~ModuleThread() { Join(); }
    void Join()
    {
        // False after the first Join, so the destructor may call it again.
        if (m_thread.joinable())
            m_thread.join();
    }
    // After Join: the drop that ended the module, "" after a clean exit.
    [[nodiscard]] const std::string& Drop() const { return m_drop; }

private:
    void Serve(uint32_t id, IPC::Reader reader, IPC::Channel& channel)
    {
        switch (id) {
        case RunFrameMsg::kId:
            IPC::HandleMsg<RunFrameMsg>(channel, std::move(reader), [&](int32_t time, int32_t& result) {
                // The body's system calls nest inside the engine's open RunFrame call; the result
                // goes back only after the body returns.
                result = m_frame(m_module, time);
            });
            return;
        case CvarChangedMsg::kId:
            IPC::HandleMsg<CvarChangedMsg>(channel, std::move(reader),
                [&](const std::string& name, const std::string& value, bool& accepted, std::string& description) {
                    m_log.Add("module: changed " + name + "=" + value);
                    accepted = true;
                    description = "fine";
                });
            return;
        case ShutdownMsg::kId:
            IPC::HandleMsg<ShutdownMsg>(channel, std::move(reader), [&] { m_log.Add("module: shutdown"); });
            return;
        default:
            Sys::Drop("module: unknown message %x", id);
        }
    }

    TestModule::ModuleEnd m_module;
    EventLog& m_log;
    FrameBody m_frame;
    std::string m_drop;
    std::thread m_thread;
};

// Keeps the first four words of each log line and drops whatever follows them. A file that cannot
// be opened gives an empty list, which fails the comparison.
std::vector<std::string> LogWords(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string direction, phase, major, minor;
        words >> direction >> phase >> major >> minor;
        lines.push_back(direction + " " + phase + " " + major + " " + minor);
    }
    return lines;
}

class ModuleCallThreads : public testing::Test {
protected:
    void SetUp() override
    {
        std::tie(engineEnd, moduleEnd) = IPC::Socket::CreatePair();
        host.SetChannel(IPC::Channel(std::move(engineEnd)));
        // mkdtemp writes the chosen name over the X's, so it needs a string of its own to modify.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-module-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        Cvar::SetValue("vm.cgame.logSyscalls", "on");
        host.OpenSyscallLog(dir);
    }
    void TearDown() override
    {
        // Cvars belong to the whole process: left on, this one would carry over into later tests.
        Cvar::SetValue("vm.cgame.logSyscalls", "off");
        std::filesystem::remove_all(dir);
    }

    // Declared before the host, which keeps a reference to it, and so destroyed after it.
    EventLog log;
    TestHost host {log};
    IPC::Socket engineEnd;
    IPC::Socket moduleEnd;
    std::string dir;
};

TEST_F(ModuleCallThreads, NestedSystemCallsAreServedUntilTheReply)
{
    ModuleThread module(std::move(moduleEnd), log, [&](TestModule::ModuleEnd& end, int32_t time) {
        std::string echoed;
        end.SendMsg<EchoMsg>("a", echoed);
        log.Add("module: got " + echoed);
        end.SendMsg<SetCvarMsg>("x", "1");
        log.Add("module: set done");
        end.SendMsg<PrintMsg>("hello");
        return time * 2;
    });
    int32_t result = 0;
    // Serves the module's calls on this thread until the reply comes: time 7 returns as 14.
    host.SendMsg<RunFrameMsg>(7, result);
    log.Add("engine: frame " + std::to_string(result));
    host.SendMsg<ExitMsg>();
    module.Join();
    EXPECT_EQ(module.Drop(), "");

    // Two threads write this log, yet its order is fixed: the module waits for the answers to its
    // echo and set. Print has no reply to wait for, so the module logs nothing after sending it.
    std::vector<std::string> expected = {
        "engine: echo a",
        "module: got a!",
        "engine: set x=1",
        "module: changed x=1",
        "engine: change accepted fine",
        "module: set done",
        "engine: print hello",
        "engine: frame 14",
    };
    EXPECT_EQ(log.Events(), expected);

    host.CloseSyscallLog();
    // Each line holds the caller's direction, the phase, the major and the minor. The pairs nest
    // like brackets: 4 0 lies within 4 2, and both within the frame's 0 5. The exit request leaves
    // no line.
    std::vector<std::string> lines = {
        "E->V start 0 5",
        "V->E start 0 1",
        "V->E end 0 1",
        "V->E start 4 2",
        "E->V start 4 0",
        "E->V end 4 0",
        "V->E end 4 2",
        "V->E start 5 0",
        "V->E end 5 0",
        "E->V end 0 5",
    };
    EXPECT_EQ(LogWords(dir + "/cgame.syscallLog"), lines);
}

TEST_F(ModuleCallThreads, BadMajorDropsTheCall)
{
    using BadMajorMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(8, 1)>>;
    ModuleThread module(std::move(moduleEnd), log, [](TestModule::ModuleEnd& end, int32_t) {
        end.SendMsg<BadMajorMsg>();
        return 0;
    });
    int32_t result = 0;
    EXPECT_EQ(DropMessage([&] { host.SendMsg<RunFrameMsg>(1, result); }), "Bad major game syscall number: 8");
    host.SendMsg<ExitMsg>(); // the module, still waiting for its reply, exits
    module.Join();
    EXPECT_EQ(module.Drop(), "");
}

// A drop while serving a plain message leaves the channel usable: the shut-down call
// after it reaches the module, and so does the exit request.
TEST_F(ModuleCallThreads, ChannelWorksAfterADropInAPlainMessage)
{
    // A call that needs a reply, made while serving a message whose sender waits for none: it must
    // drop before anything is sent.
    host.onPrint = [&] {
        bool accepted;
        std::string description;
        host.SendMsg<CvarChangedMsg>("y", "2", accepted, description);
    };
    ModuleThread module(std::move(moduleEnd), log, [](TestModule::ModuleEnd& end, int32_t) {
        end.SendMsg<PrintMsg>("call from here");
        return 0; // this reply is left unread by the engine's drop
    });
    int32_t result = 0;
    // The id in the text is the major shifted left by 16 bits plus the minor: major 4, minor 0 of
    // CvarChangedMsg gives 0x40000.
    EXPECT_EQ(DropMessage([&] { host.SendMsg<RunFrameMsg>(1, result); }),
        "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x40000");
    // Sending was barred while the print was served; unwinding must lift that, or the shut-down
    // call below would drop too.
    EXPECT_TRUE(host.GetChannel().CanSendSync());
    // The frame's unread reply lies ahead of this call's own in the channel and must not be taken
    // for it.
    host.SendMsg<ShutdownMsg>();
    host.SendMsg<ExitMsg>();
    module.Join();
    EXPECT_EQ(module.Drop(), "");
    std::vector<std::string> expected = {"engine: print call from here", "module: shutdown"};
    EXPECT_EQ(log.Events(), expected) << "the failed call sent nothing";
}

TEST_F(ModuleCallThreads, ModuleAtItsToplevelCannotCall)
{
    // Run is never called, so this end is serving no call when it sends, and the empty handler is
    // not reached. No second thread is needed, as the drop comes before any wait for a reply.
    TestModule::ModuleEnd end(std::move(moduleEnd), [](uint32_t, IPC::Reader, IPC::Channel&) {});
    std::string echoed;
    EXPECT_EQ(DropMessage([&] { end.SendMsg<EchoMsg>("x", echoed); }),
        "Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x1");
}

} // namespace
