// Starting the test module in its four forms, its handshake, and what a module process
// inherits from the engine.

#include <dirent.h>
#include <dlfcn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>

#include "engine/vmhost/ModuleProcess.h"
#include "tests/vmhost/GameHost.h"

namespace {

using namespace ModuleTest;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// The descriptor numbers a process holds, from /proc.
std::vector<std::string> OpenFds(pid_t pid)
{
    // The names are sorted as text, so "10" comes before "2", and a caller must sort its expected
    // list the same way. The list is empty when the folder can't be opened.
    std::vector<std::string> fds;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return fds;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            fds.push_back(entry->d_name);
    }
    closedir(directory);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::string LinkOf(const std::string& path)
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A failed
    // read gives "".
    ssize_t length = readlink(path.c_str(), buffer, sizeof(buffer));
    return length < 0 ? "" : std::string(buffer, static_cast<size_t>(length));
}

// The arguments of a process, from /proc.
std::vector<std::string> CommandLine(pid_t pid)
{
    std::string text = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    std::stringstream stream(text);
    std::string argument;
    // The kernel ends each argument with a zero byte, so the zero is the delimiter: "a\0b\0" gives
    // "a" and "b", with no empty argument after the last zero.
    while (std::getline(stream, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

class ModuleStart : public ModuleFixture {};

TEST_F(ModuleStart, EachFormLoadsAnswersAndStops)
{
    struct Case {
        std::string name;
        int type;
        std::string loading; // the path or file of "Loading VM module %s..."
    };
    // Type 3 loads a shared library into the engine's process, type 2 runs a native executable and
    // type 1 a NaCl module. The NaCl lines name only the file, the native ones its full path.
    std::vector<Case> cases = {
        {"sgame", 3, ModuleDir() + "/sgame-native-dll.so"},
        {"cgame", 3, ModuleDir() + "/cgame-native-dll.so"},
        {"sgame", 2, ModuleDir() + "/sgame-native-exe"},
        {"cgame", 2, ModuleDir() + "/cgame-native-exe"},
        {"sgame", 1, "sgame-amd64.nexe"},
        {"cgame", 1, "cgame-amd64.nexe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " type " + std::to_string(c.type));
        Cvar::SetValue("vm." + c.name + ".type", std::to_string(c.type));
        CaptureTarget capture;
        GameHost host(c.name);
        // DropMessage returns the text of a drop raised inside the function, or "" when there was
        // none, so a failed start shows its reason in the assertion.
        std::string drop = Sys::detail::DropMessage([&] { host.Start(); });
        ASSERT_EQ(drop, "");
        EXPECT_EQ(host.Type(), c.type);
        // The frame goes through a nested system call: 5 plus the length of "<name> frame!".
        EXPECT_EQ(host.RunFrame(5), 5 + static_cast<int32_t>(c.name.size() + 7));
        EXPECT_NE(LineWith(capture, "Loading VM module " + c.loading + "..."), "");
        EXPECT_THAT(LineWith(capture, "Loaded " + c.name + " VM module in "),
            ContainsRegex("Loaded " + c.name + " VM module in [0-9]+ msec$"));
        EXPECT_NE(LineWith(capture, "^6Using " + c.name + " VM with unreleased ABI changes"), "");
        // A module is either a process or a library, never both: type 3 has a library handle and a
        // Pid of -1, the others the reverse.
        EXPECT_EQ(host.Pid() != -1, c.type != 3);
        EXPECT_EQ(host.NativeLibrary() != nullptr, c.type == 3);

        host.Free();
        EXPECT_FALSE(host.IsActive());
        EXPECT_EQ(host.NativeLibrary(), nullptr);
        // An ordinary stop must not be logged as the module ending by itself.
        EXPECT_EQ(LineWith(capture, "VM exited"), "");
        if (c.type == 3) {
            EXPECT_NE(LineWith(capture, "Waiting for the VM thread..."), "");
            // Joined, then unloaded.
            void* stillLoaded = dlopen(c.loading.c_str(), RTLD_NOW | RTLD_NOLOAD);
            // RTLD_NOLOAD gives a handle only if the library is still in memory. Such a handle
            // adds a reference, which is why it is closed again below.
            EXPECT_EQ(stillLoaded, nullptr);
            if (stillLoaded)
                dlclose(stillLoaded);
        }
    }
}

TEST_F(ModuleStart, CreateOnARunningHostRestartsTheModule)
{
    Cvar::SetValue("vm.sgame.type", "2");
    GameHost host;
    host.Start();
    pid_t first = host.Pid();
    // There is no Free between the two starts: Create itself has to end the first process and reap
    // it.
    host.Start();
    EXPECT_NE(host.Pid(), first);
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still counts as
    // existing, so -1 means that it was reaped as well as ended.
    EXPECT_EQ(kill(first, 0), -1) << "the first process was not reaped";
    // 12 is the length of "sgame frame!", the text the module passes on in its nested call.
    EXPECT_EQ(host.RunFrame(1), 1 + 12);
}

TEST_F(ModuleStart, ProcessGetsOnlyItsSocketAndAnEmptyEnvironment)
{
    struct Case {
        int type;
        std::string stderrLink; // what the child's descriptor 2 must be
    };
    // A native process shares the engine's stderr, while the NaCl loader's goes to a log file in
    // the home folder.
    std::vector<Case> cases = {
        {2, LinkOf("/proc/self/fd/2")},
        {1, home + "/sgame.nacl_loader.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        Cvar::SetValue("vm.sgame.type", std::to_string(c.type));
        GameHost host;
        host.Start();
        pid_t pid = host.Pid();
        EXPECT_EQ(ReadFile("/proc/" + std::to_string(pid) + "/environ"), "");
        std::vector<std::string> arguments = CommandLine(pid);
        ASSERT_FALSE(arguments.empty());
        // The module learns its socket's descriptor number from its last argument.
        std::string socketFd = arguments.back();
        std::vector<std::string> expected = {"2", socketFd};
        // This matches the text order of OpenFds: a socket numbered 100 sorts before "2".
        std::sort(expected.begin(), expected.end());
        // Comparing the whole list also shows that descriptors 0 and 1 are closed in the child,
        // and that no other engine file leaked into it.
        EXPECT_EQ(OpenFds(pid), expected);
        std::string procFd = "/proc/" + std::to_string(pid) + "/fd/";
        EXPECT_THAT(LinkOf(procFd + socketFd), HasSubstr("socket:"));
        EXPECT_EQ(LinkOf(procFd + "2"), c.stderrLink);
        host.Free();
    }
}

TEST_F(ModuleStart, HandshakeIsChecked)
{
    struct Case {
        std::string folder;
        std::string drop;
    };
    std::vector<Case> cases = {
        {"handshake-older", "Couldn't load the sgame gamelogic module: it is built for an older version of Vexmor engine"},
        {"handshake-newer", "Couldn't load the sgame gamelogic module: it is built for a newer version of Vexmor engine"},
        {"handshake-abi",
            "Couldn't load the sgame gamelogic module: it uses ABI version 0.54.1 but this Vexmor engine uses 0.54.0"},
        {"handshake-vanilla", "Couldn't load the sgame gamelogic module: Vexmor has compatibility-breaking ABI changes "
                              "but the VM uses the vanilla 0.54.0 ABI"},
        // Two seconds: the receive time-out of module processes.
        {"handshake-silent", "IPC: Timed out while waiting for VM message"},
    };
    Cvar::SetValue("vm.sgame.type", "2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Each folder holds its own sgame-native-exe, so changing the library path is enough to
        // choose which handshake the module answers with.
        FS::libPath = ModuleDir() + "/" + c.folder;
        CaptureTarget capture;
        GameHost host;
        // Create alone is called, since the handshake is part of it and the drop comes before any
        // later start step.
        EXPECT_EQ(Sys::detail::DropMessage([&] { host.Create(); }), c.drop);
        // The load time and the ABI notice are logged only after an accepted handshake.
        EXPECT_EQ(LineWith(capture, "Loaded sgame VM module"), "");
        EXPECT_EQ(LineWith(capture, "unreleased ABI changes"), "");
        // The refused module still runs until its owner stops it.
        EXPECT_TRUE(host.IsActive());
        host.Free();
        EXPECT_FALSE(host.IsActive());
    }
}

TEST_F(ModuleStart, TypeOutsideZeroToThreeDrops)
{
    for (const char* type : {"4", "-1", "17"}) {
        SCOPED_TRACE(type);
        Cvar::SetValue("vm.sgame.type", type);
        GameHost host;
        EXPECT_EQ(Sys::detail::DropMessage([&] { host.Create(); }), std::string("VM: Invalid type ") + type);
        // The type is checked before anything is started, so here, unlike after a refused
        // handshake, there is nothing to free.
        EXPECT_FALSE(host.IsActive());
    }
}

TEST_F(ModuleStart, LibraryFailuresDrop)
{
    std::string dir = home + "/lib";
    // The folder is left empty, so the library can't be opened at all. The second half of the test
    // uses one that opens but lacks the entry point.
    std::filesystem::create_directory(dir);
    FS::libPath = dir;
    Cvar::SetValue("vm.sgame.type", "3");
    GameHost host;
    EXPECT_THAT(Sys::detail::DropMessage([&] { host.Create(); }),
        HasSubstr("VM: Failed to load shared library VM " + dir + "/sgame-native-dll.so: "));


    std::string noEntry = ModuleDir() + "/no-entry";
    FS::libPath = noEntry;
    // The same host is used again: a failed Create doesn't keep it from trying another library.
    EXPECT_THAT(Sys::detail::DropMessage([&] { host.Create(); }),
        HasSubstr("VM: Could not find vmMain function in " + noEntry + "/sgame-native-dll.so: "));
    // It stays loaded until the module is stopped.
    EXPECT_NE(host.NativeLibrary(), nullptr);
    host.Free();
    EXPECT_EQ(host.NativeLibrary(), nullptr);
}

// GDB's remote protocol, just enough to let the debugged module run: connect, then
// "continue". gdbserver listens only once it has started the module, so the connection
// is retried until it is accepted.
void ContinueUnderGdbserver()
{
    // The limit ends the retries when nothing ever listens on the port, so the test's join isn't
    // held up by endless attempts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Every attempt takes a new socket, because one whose connect failed can't portably be
        // used again. SOCK_CLOEXEC matters as Create starts a process while this thread runs: the
        // child must not keep this descriptor.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(4014);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            // "+" acknowledges, and "$c#63" is the continue packet. Its checksum is the sum of the
            // bytes between $ and # modulo 256 in hex, here just the letter c, 0x63. The write
            // leaves out the literal's final zero and sends six bytes.
            const char packet[] = "+$c#63";
            (void)!write(fd, packet, sizeof(packet) - 1);
            // Waits for the server's first bytes before closing; what they say doesn't matter.
            char reply[64];
            (void)!read(fd, reply, sizeof(reply));
            close(fd);
            return;
        }
        close(fd);
        std::this_thread::yield();
    }
}

TEST_F(ModuleStart, DebugRunsTheExecutableUnderGdbserver)
{
    // tools/install-deps.sh installs it: the debug start has nothing to run without it.
    ASSERT_EQ(access("/usr/bin/gdbserver", X_OK), 0) << "Debian's gdbserver is not installed";
    Cvar::SetValue("vm.sgame.type", "2");
    Cvar::SetValue("vm.sgame.debug", "on");
    CaptureTarget capture;
    GameHost host;
    // The thread has to start before Create, which waits for the module's handshake. The module
    // can't answer until the debugger lets it run, so calling the two in turn would never get past
    // Create.
    std::thread debugger(ContinueUnderGdbserver);
    std::string drop = Sys::detail::DropMessage([&] { host.Create(); });
    // The join comes before the assertion: a failed ASSERT leaves the test at once, and destroying
    // a thread that wasn't joined ends the whole program.
    debugger.join();
    ASSERT_EQ(drop, "");
    EXPECT_NE(LineWith(capture, "Waiting for GDB connection on localhost:4014"), "");
    std::vector<std::string> arguments = CommandLine(host.Pid());
    // This guards the indexing below. The fourth argument is the socket's number, which can vary,
    // so it isn't compared.
    ASSERT_EQ(arguments.size(), 4u);
    EXPECT_EQ(arguments[0], "/usr/bin/gdbserver");
    EXPECT_EQ(arguments[1], "localhost:4014");
    EXPECT_EQ(arguments[2], ModuleDir() + "/sgame-native-exe");
    host.Free();
}

// The child's exit code tells what failed: 3 for the folder change, 4 for a missing log line, 5
// for a library that isn't loaded and 9 for both of these. The "./" makes dlopen look in the
// current folder, as a name without a slash would be searched for in the system's library paths.
TEST_F(ModuleStart, EmptyLibraryPathLoadsFromTheCurrentFolder)
{
    // In a child: the current folder is the whole process's.
    EXPECT_EXIT(
        {
            if (chdir(ModuleDir().c_str()) != 0)
                _exit(3);
            FS::libPath = "";
            Cvar::SetValue("vm.sgame.type", "3");
            CaptureTarget capture;
            GameHost host;
            host.Start();
            bool logged = LineWith(capture, "Loading VM module sgame-native-dll.so...") != "";
            bool loaded = dlopen("./sgame-native-dll.so", RTLD_NOW | RTLD_NOLOAD) != nullptr;
            host.Free();
            _exit((logged ? 0 : 4) + (loaded ? 0 : 5));
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
