// Runs the real engine: start-up, the terminal console, the signals and the single instance.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Version.h"
#include "engine/core/startup/CommandLine.h"
#include "engine/core/testing/LogText.h"
#include "engine/core/app/SingleInstance.h"
#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;
using EngineTest::TempDir;

constexpr std::string_view kReady = "Unknown command \"startupDone\"";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first line of every log: the product and version, the platform, the build date.
std::string Banner()
{
    return std::string(Version::kShortBanner) + " Linux amd64 " + Version::kBuildDate + "\n";
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

struct Sandbox : EngineTest::EngineHome {
    [[nodiscard]] std::string SocketDirectory() const
    {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        std::string directory = Sys::SingletonSocketDirectory(home);
        unsetenv("TMPDIR");
        return directory;
    }
    void MakeHome() const { std::filesystem::create_directories(home); }
};

// An engine of the sandbox that has finished its start-up and run its first frame.
std::unique_ptr<EngineProcess> StartReady(const Sandbox& box, std::string homePath = "")
{
    std::vector<std::string> args = homePath.empty() ? box.Args({ "+startupDone" })
                                                     : std::vector<std::string> { "-homepath", homePath, "+startupDone" };
    auto engine = std::make_unique<EngineProcess>(args, box.env);
    EXPECT_TRUE(engine->WaitForLog(kReady)) << engine->Log();
    return engine;
}

// Ends a running engine the way a terminal's Ctrl-C or a service manager does.
void QuitBySignal(EngineProcess& engine, int signal = SIGTERM)
{
    engine.Signal(signal);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_NE(engine.Log().find("Quitting"), std::string::npos) << engine.Log();
}

TEST(EngineStartUp, VersionAndHelpGoToAPipe)
{
    Sandbox box;
    for (const char* option : { "--version", "-version", "-v" }) {
        SCOPED_TRACE(option);
        EngineProcess engine(box.Args({ option }), box.env);
        EXPECT_EQ(engine.Wait(), 0);
        EXPECT_EQ(engine.Stdout(), std::string(Version::kShortBanner) + "\n");
    }
    for (const char* option : { "--help", "-help", "-h" }) {
        SCOPED_TRACE(option);
        EngineProcess engine(box.Args({ option }), box.env);
        EXPECT_EQ(engine.Wait(), 0);
        EXPECT_EQ(engine.Stdout(), Sys::HelpText(EngineTest::BinaryPath()));
    }
    // Neither started the engine: no home path was made.
    EXPECT_FALSE(Exists(box.home));
}

TEST(EngineStartUp, LogFileStartsWithTheBannerAndTheCommandLine)
{
    Sandbox box;
    EngineProcess engine(box.Args({ "-set", "g_password", "hunter2", "-bogus", "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    std::string log = ReadFile(box.home + "/vexmor.log");
    std::string expectedStart = Banner() + "cmdline: -homepath " + box.home + " -set g_password ******** -bogus +quit\n";
    EXPECT_EQ(log.substr(0, expectedStart.size()), expectedStart) << log;
    EXPECT_NE(log.find("^3Warn: Ignoring unrecognized parameter \"-bogus\""), std::string::npos) << log;
    EXPECT_NE(log.find("Quitting"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    // A missing console history is no error.
    EXPECT_EQ(log.find("conhistory"), std::string::npos) << log;
    EXPECT_EQ(engine.Log().find("hunter2"), std::string::npos) << engine.Log();
    // An orderly end leaves no single-instance files behind.
    EXPECT_FALSE(Exists(box.home + "/lock"));
    EXPECT_FALSE(Exists(box.SocketDirectory()));
}

TEST(EngineStartUp, SetOfLogFileCvarsTakesEffectBeforeTheFileOpens)
{
    {
        Sandbox box;
        EngineProcess engine(box.Args({ "-set", "logs.logFile.filename", "other.log", "+quit" }), box.env);
        EXPECT_EQ(engine.Wait(), 0);
        EXPECT_TRUE(Exists(box.home + "/other.log"));
        EXPECT_FALSE(Exists(box.home + "/vexmor.log"));
    }
    {
        Sandbox box;
        // In another case: one cvar, the later value wins.
        EngineProcess engine(
            box.Args({ "-set", "logs.logFile.active", "1", "-set", "LOGS.LOGFILE.ACTIVE", "0", "+quit" }), box.env);
        EXPECT_EQ(engine.Wait(), 0);
        EXPECT_FALSE(Exists(box.home + "/vexmor.log"));
        EXPECT_TRUE(Exists(box.home + "/pkg")) << "the engine did start";
    }
}

TEST(EngineStartUp, OtherSetValuesStandAfterTheConfiguration)
{
    Sandbox box;
    // Applied with the rest after the configuration scripts: the notices of start-up are
    // still logged, those of the first frame no longer.
    EngineProcess engine(box.Args({ "-set", "logs.level.default", "warning", "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_NE(engine.Log().find("cmdline:"), std::string::npos) << engine.Log();
    EXPECT_EQ(engine.Log().find("Quitting"), std::string::npos) << engine.Log();
}

TEST(EngineStartUp, SetOnTheCommandLineWinsOverAutoexec)
{
    Sandbox box;
    std::filesystem::create_directories(box.home + "/config");
    std::ofstream(box.home + "/config/autoexec.cfg") << "set x 5\n";
    // The command named after a cvar shows its value.
    EngineProcess engine(box.Args({ "-set", "x", "7", "+x", "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_NE(engine.Log().find("\"x\" - \"7^*\""), std::string::npos) << engine.Log();
}

// The network opens during start-up, before the "+" commands run: a network setting that one
// of them gives is there already, so the sockets open once, with it, and never on the
// defaults (every address of the machine) first.
TEST(EngineStartUp, NetworkOpensOnceWithTheSettingsOfTheCommandLine)
{
    struct Case {
        std::vector<std::string> arguments;
        size_t ipSockets;
        size_t ip6Sockets;
    };
    const Case cases[] = {
        { { "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1" }, 1, 0 },
        { { "+seta", "NET_IP", "127.0.0.1", "+sets", "net_ip6", "::1" }, 1, 1 },
        { { "-set", "net_enabled", "2", "+set", "net_ip6", "::1" }, 0, 1 },
        { { "+set", "net_enabled", "0" }, 0, 0 },
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        SCOPED_TRACE(::testing::PrintToString(arguments));
        Sandbox box;
        arguments.insert(arguments.end(), { "+set", "net_port", "0", "+set", "net_port6", "0", "+quit" });
        EngineProcess engine(box.Args(arguments), box.env);
        EXPECT_EQ(engine.Wait(), 0);
        const std::string log = engine.Log();
        EXPECT_EQ(CountOccurrences(log, "Opening IP socket: "), c.ipSockets) << log;
        EXPECT_EQ(CountOccurrences(log, "Opening IP socket: 127.0.0.1:"), c.ipSockets) << log;
        EXPECT_EQ(CountOccurrences(log, "Opening IP6 socket: "), c.ip6Sockets) << log;
        EXPECT_EQ(CountOccurrences(log, "Opening IP6 socket: [::1]:"), c.ip6Sockets) << log;
    }
}

// A script that runs itself ends at the nesting bound, and the quit after it still runs.
TEST(EngineStartUp, AutoexecThatExecsItselfEnds)
{
    Sandbox box;
    std::filesystem::create_directories(box.home + "/config");
    std::ofstream(box.home + "/config/autoexec.cfg") << "exec autoexec.cfg\n";
    EngineProcess engine(box.Args({ "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_NE(engine.Log().find("recursive exec call at file autoexec.cfg\n"), std::string::npos) << engine.Log();
    EXPECT_NE(engine.Log().find("Quitting"), std::string::npos) << engine.Log();
}

// Past the file-size limit (ulimit -f) a write fails with its own error and is reported
// with the file's name, instead of SIGXFSZ ending the engine without a word.
TEST(EngineStartUp, FileSizeLimitIsAReportedWriteFailure)
{
    Sandbox box;
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    EngineProcess engine(box.Args({ "-set", "logs.logFile.forceFlush", "1", "+quit" }), box.env);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();
    EXPECT_NE(engine.Log().find("^3Warn: The log file vexmor.log cannot be written: File too large\n"), std::string::npos)
        << engine.Log();
    EXPECT_NE(engine.Log().find("Quitting"), std::string::npos) << engine.Log();
}

// The engine never makes its folders at the file-system root or in a kernel file system.
TEST(EngineStartUp, HomePathInProcIsRefused)
{
    Sandbox box;
    EngineProcess engine({ "-homepath", "/proc", "+quit" }, box.env);
    EXPECT_EQ(engine.Wait(), 1);
    EXPECT_NE(engine.Log().find("^3Warn: Invalid homepath: /proc lies in /proc\n"), std::string::npos) << engine.Log();
}

TEST(EngineStartUp, CursesWithoutATerminalUsesThePlainConsole)
{
    Sandbox box;
    EngineProcess engine(box.Args({ "-curses", "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_NE(engine.Log().find("tty console mode disabled"), std::string::npos) << engine.Log();
    EXPECT_EQ(engine.Log().find("curses console"), std::string::npos) << engine.Log();
}

TEST(EngineStartUp, UnreadableConsoleHistoryWarns)
{
    Sandbox box;
    box.MakeHome();
    std::filesystem::create_directory(box.home + "/conhistory");
    EngineProcess engine(box.Args({ "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    EXPECT_NE(engine.Log().find("^3Warn: Couldn't read conhistory: "), std::string::npos) << engine.Log();
}

TEST(EngineSignals, InterruptQuitsInOrder)
{
    Sandbox box;
    std::unique_ptr<EngineProcess> engineProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& engine = *engineProcess;
    QuitBySignal(engine, SIGINT);
    EXPECT_FALSE(Exists(box.home + "/lock"));
}

// The windows between repeated signals are checked on a stepped clock beside the signal
// handling; here the real engine shows that the forced shut-down ends it and still cleans up.
TEST(EngineSignals, SecondSignalForcesAFatalShutdown)
{
    Sandbox box;
    box.MakeHome();
    // Reading the console history blocks on a FIFO with no writer, so the quit queued by the
    // first signal never runs.
    ASSERT_EQ(mkfifo((box.home + "/conhistory").c_str(), 0600), 0);
    EngineProcess engine(box.Args({}), box.env);
    // Nothing is logged between the configuration's run of the command buffer (which would
    // run an early quit) and the history read, so wait for the FIFO's open to block.
    ASSERT_TRUE(engine.WaitForMainThreadIn("wait_for_partner")) << engine.Log();
    // Two different signals, so that both stay pending however soon they come; the kernel
    // hands the lower-numbered one (SIGINT) over first, and SIGTERM is then the second.
    engine.Signal(SIGINT);
    engine.Signal(SIGTERM);
    EXPECT_EQ(engine.Wait(), 1);
    EXPECT_NE(engine.Log().find("^3Warn: Forcing shutdown from signal: Terminated"), std::string::npos) << engine.Log();
    EXPECT_EQ(engine.Log().find("Quitting"), std::string::npos) << engine.Log();
    // The fatal shut-down still cleaned up.
    EXPECT_FALSE(Exists(box.home + "/lock"));
}

TEST(SingleInstance, LaterStartForwardsItsCommands)
{
    Sandbox box;
    std::unique_ptr<EngineProcess> firstProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& first = *firstProcess;
    {
        EngineProcess second(box.Args({ "+markerA", "a", "+markerB", "b" }), box.env);
        EXPECT_EQ(second.Wait(), 0);
        EXPECT_NE(second.Log().find("Existing instance found\nForwarding commands to existing instance\n"),
            std::string::npos)
            << second.Log();
    }
    ASSERT_TRUE(first.WaitForLog("Unknown command \"markerB\"")) << first.Log();
    EXPECT_LT(first.Log().find("Unknown command \"markerA\""), first.Log().find("Unknown command \"markerB\""));
    {
        EngineProcess third(box.Args({}), box.env);
        EXPECT_EQ(third.Wait(), 0);
        EXPECT_NE(third.Log().find("Existing instance found\nNo commands given, exiting...\n"), std::string::npos)
            << third.Log();
    }
    {
        EngineProcess fourth(box.Args({ "+quit" }), box.env);
        EXPECT_EQ(fourth.Wait(), 0);
    }
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_NE(first.Log().find("Quitting"), std::string::npos) << first.Log();
    // The later starts left the owner's log file alone: had they opened it, they would have
    // truncated it.
    std::string log = ReadFile(box.home + "/vexmor.log");
    EXPECT_TRUE(log.starts_with(Banner())) << log;
    EXPECT_NE(log.find("Unknown command \"markerB\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Existing instance found"), std::string::npos) << log;
}

// An owner that holds the lock and only then listens: a later start meanwhile keeps trying
// its socket and forwards once it answers.
TEST(SingleInstance, LaterStartWaitsForAStartingOwnersSocket)
{
    Sandbox box;
    box.MakeHome();
    int lock = open((box.home + "/lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    EngineProcess later(box.Args({ "+markerA", "a" }), box.env);
    ASSERT_TRUE(later.WaitForMainThreadIn("hrtimer_nanosleep")) << later.Log();

    std::string folder = box.SocketDirectory();
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder + "/socket").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(connection, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(connection);
    close(listener);
    close(lock);

    EXPECT_EQ(later.Wait(), 0);
    EXPECT_NE(text.find("markerA a"), std::string::npos) << text;
    EXPECT_NE(later.Log().find("Existing instance found\nForwarding commands to existing instance\n"), std::string::npos)
        << later.Log();
}

// Started at once, one becomes the owner and every other forwards to it.
TEST(SingleInstance, SixStartsAtOnceShareOneOwner)
{
    Sandbox box;
    constexpr int kStarts = 6;
    std::vector<std::unique_ptr<EngineProcess>> engines;
    for (int i = 0; i < kStarts; ++i)
        engines.push_back(std::make_unique<EngineProcess>(box.Args({ "+marker" + std::to_string(i) }), box.env));
    EngineProcess* owner = nullptr;
    for (auto& engine : engines) {
        if (engine->WaitForLog("Unknown command \"marker")) {
            ASSERT_EQ(owner, nullptr) << "two owners";
            owner = engine.get();
        }
    }
    ASSERT_NE(owner, nullptr);
    for (int i = 0; i < kStarts; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(owner->WaitForLog("Unknown command \"marker" + std::to_string(i) + "\"")) << owner->Log();
        if (engines[i].get() == owner)
            continue;
        EXPECT_EQ(engines[i]->Wait(), 0) << engines[i]->Log();
        EXPECT_NE(engines[i]->Log().find("Forwarding commands to existing instance"), std::string::npos)
            << engines[i]->Log();
    }
    QuitBySignal(*owner);
}

TEST(SingleInstance, AnotherHomePathRunsBesideIt)
{
    Sandbox box;
    std::unique_ptr<EngineProcess> firstProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& first = *firstProcess;
    std::unique_ptr<EngineProcess> second = StartReady(box, box.dir / "other");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(second->Log().find("Existing instance found"), std::string::npos) << second->Log();
    QuitBySignal(first);
    QuitBySignal(*second);
}

TEST(SingleInstance, NextStartTakesOverFromAKilledOwner)
{
    Sandbox box;
    {
        std::unique_ptr<EngineProcess> firstProcess = StartReady(box);
        ASSERT_FALSE(HasFailure());
        EngineProcess& first = *firstProcess;
        // The owner is the engine itself; with the crash-dump server in front of it, the
        // started process only passes the engine's status on.
        kill(first.EnginePid(), SIGKILL);
        EXPECT_EQ(first.Wait(), 128 + SIGKILL);
    }
    ASSERT_TRUE(Exists(box.SocketDirectory() + "/socket")) << "the stale socket stays behind";
    std::unique_ptr<EngineProcess> secondProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& second = *secondProcess;
    EXPECT_NE(second.Log().find("^3Warn: Could not connect to existing instance: Connection refused"), std::string::npos)
        << second.Log();
    QuitBySignal(second);
}

// A stale socket folder that still holds something of another program cannot be removed;
// the start goes on with the folder as it is, and says why it stayed.
TEST(SingleInstance, StaleFolderThatCannotBeRemovedIsReported)
{
    Sandbox box;
    std::string folder = box.SocketDirectory();
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0700);
    std::ofstream(folder + "/leftover") << "x";
    std::unique_ptr<EngineProcess> engineProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& engine = *engineProcess;
    EXPECT_NE(engine.Log().find("^3Warn: Could not remove " + folder + ": Directory not empty"), std::string::npos)
        << engine.Log();
    QuitBySignal(engine);
}

TEST(SingleInstance, HeldLockWithoutSocketIsFatal)
{
    Sandbox box;
    std::unique_ptr<EngineProcess> firstProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& first = *firstProcess;
    ASSERT_EQ(unlink((box.SocketDirectory() + "/socket").c_str()), 0);
    EngineProcess second(box.Args({ "+quit" }), box.env);
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Log().find("^3Warn: Could not acquire singleton lock: Resource temporarily unavailable\n"
                                "If you are sure no other instance is running, delete "
            + box.home + "/lock"),
        std::string::npos)
        << second.Log();
    QuitBySignal(first);
}

TEST(SingleInstance, UnsafeSocketFolderIsFatal)
{
    struct Case {
        const char* label;
        void (*make)(const std::string& folder, const std::string& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        { "a link to a folder",
            [](const std::string& folder, const std::string& elsewhere) {
                std::filesystem::create_directory(elsewhere);
                chmod(elsewhere.c_str(), 0700);
                std::filesystem::create_directory_symlink(elsewhere, folder);
            },
            "not a folder" },
        { "a plain file", [](const std::string& folder, const std::string&) { std::ofstream(folder) << "x"; },
            "not a folder" },
        { "open to others",
            [](const std::string& folder, const std::string&) {
                std::filesystem::create_directory(folder);
                chmod(folder.c_str(), 0755);
            },
            "open to group or others" },
        { "owned by another user",
            [](const std::string& folder, const std::string&) {
                std::filesystem::create_directory(folder);
                chmod(folder.c_str(), 0700);
                if (chown(folder.c_str(), 65534, 65534) != 0)
                    ADD_FAILURE() << "chown needs root";
            },
            "owned by another user" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (std::string(c.label) == "owned by another user" && geteuid() != 0)
            continue;
        Sandbox box;
        std::string folder = box.SocketDirectory();
        c.make(folder, box.dir / "elsewhere");
        for (std::vector<std::string> commands : { std::vector<std::string> { "+quit" }, std::vector<std::string> {} }) {
            EngineProcess engine(box.Args(commands), box.env);
            EXPECT_EQ(engine.Wait(), 1);
            EXPECT_NE(engine.Log().find("^3Warn: Unsafe singleton socket folder " + folder + ": " + c.reason),
                std::string::npos)
                << engine.Log();
        }
    }
}

// A raw client of a running owner's socket.
int ConnectTo(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ADD_FAILURE() << "connect: " << std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

TEST(SingleInstance, HugeAndSlowPeersDoNotBlockLaterInstances)
{
    Sandbox box;
    std::unique_ptr<EngineProcess> firstProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& first = *firstProcess;
    std::string socketPath = box.SocketDirectory() + "/socket";

    // More than the cap: discarded as a whole, with a warning.
    int huge = ConnectTo(socketPath);
    ASSERT_GE(huge, 0);
    // A guard, as for every wait on the engine: an owner that stopped reading must fail the
    // test, not block this send for ever.
    timeval guard { EngineTest::kGuardMs / 1000, 0 };
    ASSERT_EQ(setsockopt(huge, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof(guard)), 0);
    std::string text = "hugeMarker\n" + std::string(Sys::kSingletonMaxCommandBytes, 'x');
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t count = send(huge, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            break; // the owner hung up once over the cap
        sent += static_cast<size_t>(count);
    }
    close(huge);
    ASSERT_TRUE(first.WaitForLog("more than 1048576 bytes of commands, discarded")) << first.Log();

    // A peer that sends part of a command and then stalls is cut off after the time-out.
    int slow = ConnectTo(socketPath);
    ASSERT_GE(slow, 0);
    ASSERT_EQ(send(slow, "slowMarker", 10, MSG_NOSIGNAL), 10);
    EngineProcess second(box.Args({ "+afterSlow" }), box.env);
    EXPECT_EQ(second.Wait(), 0);
    ASSERT_TRUE(first.WaitForLog("Unknown command \"afterSlow\"")) << first.Log();
    EXPECT_NE(first.Log().find("^3Warn: Singleton socket read() failed: Connection timed out"), std::string::npos);
    EXPECT_EQ(first.Log().find("hugeMarker"), std::string::npos);
    EXPECT_EQ(first.Log().find("slowMarker"), std::string::npos);
    close(slow);
    QuitBySignal(first);
}

// In a child: becomes another user that keeps only the power to pass file permissions (so
// it reaches the private socket folder), connects and sends the text. Exits 0 when sent.
[[noreturn]] void SendAsOtherUser(const std::string& socketPath, std::string_view text)
{
    if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        _exit(2);
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
    if (syscall(SYS_capset, &header, data) != 0)
        _exit(3);
    int fd = ConnectTo(socketPath);
    if (fd < 0)
        _exit(4);
    // The engine may refuse and close the connection before the text goes out; that is the
    // refusal under test, not a failure to send.
    bool sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    if (!sent && errno != EPIPE && errno != ECONNRESET)
        _exit(5);
    close(fd);
    _exit(0);
}

TEST(SingleInstance, PeersOfAnotherUserAreRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Sandbox box;
    std::unique_ptr<EngineProcess> firstProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& first = *firstProcess;
    std::string socketPath = box.SocketDirectory() + "/socket";
    pid_t child = fork();
    if (child == 0)
        SendAsOtherUser(socketPath, "peerMarker");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user's client could not send";
    ASSERT_TRUE(first.WaitForLog("^3Warn: Singleton socket: refused a connection from user 65534")) << first.Log();
    EngineProcess later(box.Args({ "+afterPeer" }), box.env);
    EXPECT_EQ(later.Wait(), 0);
    ASSERT_TRUE(first.WaitForLog("Unknown command \"afterPeer\"")) << first.Log();
    EXPECT_EQ(first.Log().find("peerMarker"), std::string::npos) << first.Log();
    QuitBySignal(first);
}

TEST(SingleInstance, LockAndSocketsAreCloseOnExec)
{
    Sandbox box;
    std::unique_ptr<EngineProcess> engineProcess = StartReady(box);
    ASSERT_FALSE(HasFailure());
    EngineProcess& engine = *engineProcess;
    pid_t enginePid = engine.EnginePid();
    std::string fdFolder = "/proc/" + std::to_string(enginePid) + "/fd";
    int lockFds = 0;
    int socketFds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fdFolder)) {
        std::error_code err;
        std::string target = std::filesystem::read_symlink(entry.path(), err).string();
        bool isLock = target == box.home + "/lock";
        bool isSocket = target.starts_with("socket:");
        if (!isLock && !isSocket)
            continue;
        lockFds += isLock;
        socketFds += isSocket;
        std::string info = ReadFile("/proc/" + std::to_string(enginePid) + "/fdinfo/" + entry.path().filename().string());
        std::string flags = info.substr(info.find("flags:") + 6);
        EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << target;
    }
    EXPECT_EQ(lockFds, 1);
    EXPECT_GE(socketFds, 1);
    struct stat info {};
    ASSERT_EQ(lstat(box.SocketDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat((box.home + "/lock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    QuitBySignal(engine);
}

// Run under ThreadSanitizer too: the listener and the signal thread both feed the command
// buffer that the main thread runs.
TEST(EngineThreads, ListenerAndSignalThreadFeedTheCommandBuffer)
{
    Sandbox box;
    // Without the crash-dump server: ThreadSanitizer ends a child of a multi-threaded fork
    // that starts threads, which is what the engine child of the server does.
    auto firstProcess = std::make_unique<EngineProcess>(
        box.Args({ "-set", "common.breakpad.enabled", "off", "+startupDone" }), box.env);
    EXPECT_TRUE(firstProcess->WaitForLog(kReady)) << firstProcess->Log();
    ASSERT_FALSE(HasFailure());
    EngineProcess& first = *firstProcess;
    for (int i = 0; i < 3; ++i) {
        EngineProcess later(box.Args({ "+forwarded" + std::to_string(i) }), box.env);
        EXPECT_EQ(later.Wait(), 0);
    }
    ASSERT_TRUE(first.WaitForLog("Unknown command \"forwarded2\"")) << first.Log();
    QuitBySignal(first, SIGINT);
    EXPECT_EQ(first.Log().find("ThreadSanitizer"), std::string::npos) << first.Log();
}

bool SameModes(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag
        && std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0 && cfgetispeed(&a) == cfgetispeed(&b)
        && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(TerminalConsole, GoesRawOnATerminalAndRestoresItAfterQuit)
{
    Sandbox box;
    EngineProcess engine(box.Args({ "+startupDone" }), box.env, Streams::Terminal);
    termios before {};
    // The modes the pseudo-terminal started with, read before the engine changed them: the
    // engine writes nothing before its banner.
    ASSERT_TRUE(engine.WaitForLog("cmdline:")) << engine.Log();
    ASSERT_TRUE(engine.WaitForLog(kReady)) << engine.Log();
    termios during {};
    ASSERT_EQ(tcgetattr(engine.TerminalSlave(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(during.c_iflag & (ISTRIP | INPCK), 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    EXPECT_EQ(during.c_cc[VTIME], 0);
    EXPECT_EQ(engine.Log().find("tty console mode disabled"), std::string::npos) << engine.Log();
    QuitBySignal(engine);
    termios after {};
    ASSERT_EQ(tcgetattr(engine.TerminalSlave(), &after), 0);
    // A fresh pseudo-terminal has the kernel's default modes.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    close(master);
    close(slave);
    EXPECT_TRUE(SameModes(before, after));
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

// A shell gives the terminal its own modes while the engine is stopped; after the continue
// the engine's next input step makes it raw again (the signal handler only notes it).
TEST(TerminalConsole, RawModeComesBackAfterAContinue)
{
    Sandbox box;
    EngineProcess engine(box.Args({ "+startupDone" }), box.env, Streams::Terminal);
    ASSERT_TRUE(engine.WaitForLog(kReady)) << engine.Log();
    termios cooked {};
    ASSERT_EQ(tcgetattr(engine.TerminalSlave(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON;
    ASSERT_EQ(tcsetattr(engine.TerminalSlave(), TCSANOW, &cooked), 0);
    ASSERT_EQ(kill(engine.EnginePid(), SIGCONT), 0);
    // The first line may be read by an input step that began before the handler ran; the
    // second comes after a whole step that did not, so raw mode is back by then.
    ASSERT_EQ(write(engine.TerminalMaster(), "markerC\n", 8), 8);
    ASSERT_TRUE(engine.WaitForLog("Unknown command \"markerC\"")) << engine.Log();
    ASSERT_EQ(write(engine.TerminalMaster(), "markerD\n", 8), 8);
    ASSERT_TRUE(engine.WaitForLog("Unknown command \"markerD\"")) << engine.Log();
    termios during {};
    ASSERT_EQ(tcgetattr(engine.TerminalSlave(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
    QuitBySignal(engine);
}

TEST(TerminalConsole, DumbOrRawTermDisablesIt)
{
    for (const char* term : { "TERM=dumb", "TERM=raw" }) {
        SCOPED_TRACE(term);
        Sandbox box;
        box.env.back() = term;
        EngineProcess engine(box.Args({ "+quit" }), box.env, Streams::Terminal);
        EXPECT_EQ(engine.Wait(), 0);
        EXPECT_NE(engine.Log().find("tty console mode disabled"), std::string::npos) << engine.Log();
    }
}

// On a terminal "-curses" takes the whole screen (the terminal's alternate screen, given
// back at the end) and the plain console stays off.
TEST(TerminalConsole, CursesTakesTheTerminal)
{
    Sandbox box;
    EngineProcess engine(box.Args({ "-curses", "+quit" }), box.env, Streams::Terminal);
    EXPECT_EQ(engine.Wait(), 0);
    const std::string& log = engine.Log();
    EXPECT_NE(log.find("Tallowmere Console"), std::string::npos) << log;
    EXPECT_NE(log.find("\x1b[?1049h"), std::string::npos) << log;
    EXPECT_NE(log.find("\x1b[?1049l"), std::string::npos) << log;
    EXPECT_LT(log.find("Quitting"), log.rfind("\x1b[?1049l")) << log;
    EXPECT_EQ(log.find("tty console mode disabled"), std::string::npos) << log;
}

} // namespace
