// NaCl starts through the loader stand-ins: the argument list, the loader log, the files
// that must exist and the mmap_min_addr check.

#include <sys/socket.h>
#include <sys/time.h>

#include <gmock/gmock.h>

#include "engine/filesystem/PakPath.h"
#include "engine/vmhost/ModuleProcess.h"
#include "tests/vmhost/GameHost.h"

namespace {

using namespace ModuleTest;
using ::testing::HasSubstr;

// SO_RCVTIMEO of a socket in milliseconds.
long ReceiveTimeout(int fd)
{
    timeval timeout = {};
    socklen_t length = sizeof(timeout);
    // -1 marks a failed query, so it can't be mistaken for 0, which means that receiving never
    // times out.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length) != 0)
        return -1;
    // Two seconds come back as 2 * 1000 + 0 = 2000.
    return timeout.tv_sec * 1000 + timeout.tv_usec / 1000;
}

class NaclStart : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        Cvar::SetValue("vm.sgame.type", "1");
        // A file of the test's own replaces the kernel's setting, so the result doesn't depend on
        // the machine. It holds 65536, the highest value that still passes.
        mmapFile = home + "/mmap_min_addr";
        WriteFile(mmapFile, "65536\n");
        VM::SetMmapMinAddrPath(mmapFile);
    }
    void TearDown() override
    {
        // The path is shared by the whole process, so it is put back for the tests that follow.
        VM::SetMmapMinAddrPath("/proc/sys/vm/mmap_min_addr");
        ModuleFixture::TearDown();
    }

    static void WriteFile(const std::string& path, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }

    // A library path of links to the named files of the test build.
    std::string LibraryWith(const std::vector<std::string>& names)
    {
        std::string dir = home + "/lib";
        // Links from an earlier call are removed first, so the folder holds exactly the files
        // named now. Removing a folder that doesn't exist is no error.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        for (const std::string& name : names)
            std::filesystem::create_symlink(ModuleDir() + "/" + name, dir + "/" + name);
        return dir;
    }

    std::string mmapFile;
};

TEST_F(NaclStart, ArgumentListFollowsTheCvars)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> cvars;
        std::string options;                // between the loader (or placeholders) and "-B"
        bool bootstrap;
        std::vector<std::string> warnings;
    };
    // The options keep the order -Q, -g, -v whatever the cvars are, and debugLoader sets the
    // number of v's: 5 gives -vvvvv.
    std::vector<Case> cases = {
        {"defaults", {}, " -v", true, {}},
        {"debugLoader 3", {{"vm.sgame.debugLoader", "3"}}, " -vvv", true, {}},
        {"no bootstrap", {{"vm.nacl.bootstrap", "off"}}, " -v", false, {"Not using NaCl bootstrap helper."}},
        {"no qualification", {{"vm.nacl.qualification", "off"}}, " -Q -v", true,
            {"Not using NaCl platform qualification."}},
        {"debug", {{"vm.sgame.debug", "on"}}, " -g -v", true, {"Waiting for GDB connection on localhost:4014"}},
        {"everything", {{"vm.nacl.qualification", "off"}, {"vm.sgame.debug", "on"}, {"vm.sgame.debugLoader", "5"}},
            " -Q -g -vvvvv", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, value] : c.cvars)
            Cvar::SetValue(name, value);
        CaptureTarget capture;
        GameHost host;
        host.Start();
        EXPECT_EQ(host.RunFrame(1), 1 + 12);
        pid_t pid = host.Pid();
        std::string dir = ModuleDir();
        // With the bootstrap helper, the loader becomes the helper's first argument, followed by
        // two placeholder options. Each argument brings its own leading space, so two spaces
        // follow "args:" in the log line.
        std::string prefix = c.bootstrap ? " " + dir + "/nacl_helper_bootstrap " + dir
                + "/nacl_loader --r_debug=0xXXXXXXXXXXXXXXXX --reserved_at_zero=0xXXXXXXXXXXXXXXXX"
                                         : " " + dir + "/nacl_loader";
        std::string loaderLine = LineWith(capture, "Using loader args: ");
        // MatchesRegex has to match the whole line, hence the leading ".*". The number after
        // "100:" differs between runs, while the module's own last argument is 100 each time.
        EXPECT_THAT(loaderLine,
            testing::MatchesRegex(".*Using loader args: " + prefix + c.options + " -B " + dir
                + "/irt_core-amd64.nexe -e -i 100:[0-9]+ -- " + dir + "/sgame-amd64.nexe 100"));
        EXPECT_NE(LineWith(capture, "Loading VM module sgame-amd64.nexe..."), "");
        for (const std::string& warning : c.warnings)
            EXPECT_NE(LineWith(capture, warning), "");
        // A debugged module may take its time; others get two seconds for every message.
        bool debug = c.options.find("-g") != std::string::npos;
        // Debugging is recognized by -g in the expected options, and it must switch the time-out
        // off: a module halted at a breakpoint would otherwise look dead after two seconds.
        EXPECT_EQ(ReceiveTimeout(host.GetChannel().GetSocket().Fd()), debug ? 0 : 2000);
        host.Free();
        (void)pid;
        // The stand-in printed what it was given into the loader log.
        std::string log = ReadFile(home + "/sgame.nacl_loader.log");
        // The same text is expected with and without the bootstrap helper: the placeholder options
        // don't show up among the loader's logged arguments.
        EXPECT_THAT(log, HasSubstr("nacl_loader stand-in: args" + c.options + " -B "));
        // Cvars outlive the host, so each case puts back what it changed or the next would inherit
        // it. "vm.sgame.debugLoader" doesn't end with "debug", so it falls through to "1".
        for (const auto& [name, value] : c.cvars)
            Cvar::SetValue(name, name.starts_with("vm.nacl") ? "on" : name.ends_with("debug") ? "off" : "1");
    }
}

TEST_F(NaclStart, DebugLoaderZeroGivesNoLogAndNoVerbosity)
{
    // SetUp prepares only sgame, so cgame needs its own type.
    Cvar::SetValue("vm.cgame.type", "1");
    Cvar::SetValue("vm.cgame.debugLoader", "0");
    CaptureTarget capture;
    GameHost host("cgame");
    host.Start();
    EXPECT_EQ(LineWith(capture, "Using loader args"), "");
    // At level 0 the log file isn't even created, where the other NaCl starts write one in the
    // home folder.
    EXPECT_FALSE(std::filesystem::exists(home + "/cgame.nacl_loader.log"));
    host.Free();
}

TEST_F(NaclStart, TheLoaderRunsOnlyModulesOfThisBuild)
{
    // Another build of the module, under the NaCl module's name.
    std::string dir = LibraryWith({"nacl_loader", "nacl_helper_bootstrap", "irt_core-amd64.nexe"});
    std::filesystem::copy_file(ModuleDir() + "/handshake-older/sgame-native-exe", dir + "/sgame-amd64.nexe");
    FS::libPath = dir;
    GameHost host;
    // The loader refuses the file and ends, so the engine sees nothing but a closed socket. The
    // reason is found only in the loader's log.
    EXPECT_EQ(Sys::detail::DropMessage([&] { host.Create(); }), "IPC: Socket closed by remote end");
    host.Free();
    EXPECT_THAT(ReadFile(home + "/sgame.nacl_loader.log"),
        HasSubstr("nacl_loader stand-in: refusing " + dir + "/sgame-amd64.nexe: not a module of this build\n"));
}

TEST_F(NaclStart, TypeZeroExtractsTheModuleFromThePackages)
{
    // Replaces the type 1 from SetUp: type 0 is also a NaCl start, but takes the module from a
    // package and not from the library path.
    Cvar::SetValue("vm.sgame.type", "0");
    {
        GameHost host;
        // No loaded package holds the module.
        EXPECT_EQ(Sys::detail::DropMessage([&] { host.Create(); }),
            "VM: Failed to extract VM module sgame-amd64.nexe: No such file or directory");
        // A failed extraction must not leave an empty or partial module behind.
        EXPECT_FALSE(std::filesystem::exists(home + "/sgame-amd64.nexe"));
    }

    std::string archive = home + "/game_1.kzp";
    // Changing into the folder first stores the module under its bare name, without directories,
    // which is the name the engine looks up.
    std::string command = "cd '" + ModuleDir() + "' && zip -q -0 '" + archive + "' sgame-amd64.nexe";
    ASSERT_EQ(std::system(command.c_str()), 0);
    FS::PakPath::LoadPak(FS::PakInfo {"game", "1", std::nullopt, FS::PAK_ZIP, archive}, std::nullopt, "", FS::PakPath::Dependencies::Skip);
    CaptureTarget capture;
    GameHost host;
    host.Start();
    EXPECT_EQ(host.RunFrame(3), 3 + 12);
    host.Free();
    // Loaded packages are shared by the process, so they are cleared before later tests can find
    // this one.
    FS::PakPath::ClearPaks();
    EXPECT_NE(LineWith(capture, "Extracting VM module sgame-amd64.nexe from " + archive + "..."), "");
    // The loader is given the extracted copy in the home folder, not the file in the build folder.
    EXPECT_THAT(LineWith(capture, "Using loader args: "), HasSubstr(" -- " + home + "/sgame-amd64.nexe 100"));
    EXPECT_EQ(ReadFile(home + "/sgame-amd64.nexe"), ReadFile(ModuleDir() + "/sgame-amd64.nexe"));
}

TEST_F(NaclStart, MissingFilesAreFatal)
{
    struct Case {
        std::vector<std::string> files;
        std::string fatal;
    };
    // Each case adds the file the one before it lacked, which fixes the order of the checks:
    // module, loader, integrated runtime, bootstrap helper.
    std::vector<Case> cases = {
        {{}, "VM module file not found: %s/sgame-amd64.nexe"},
        {{"sgame-amd64.nexe"}, "NaCl loader not found: %s/nacl_loader"},
        {{"sgame-amd64.nexe", "nacl_loader"}, "NaCl integrated runtime not found: %s/irt_core-amd64.nexe"},
        {{"sgame-amd64.nexe", "nacl_loader", "irt_core-amd64.nexe"},
            "NaCl bootstrap helper not found: %s/nacl_helper_bootstrap"},
    };
    for (const Case& c : cases) {
        std::string dir = LibraryWith(c.files);
        std::string fatal = Str::Format(c.fatal, dir);
        SCOPED_TRACE(fatal);
        FS::libPath = dir;
        // A fatal error ends the process with code 1, so each start runs in a child and leaves the
        // test program alive.
        EXPECT_EXIT(
            {
                GameHost host;
                host.Create();
            },
            ::testing::ExitedWithCode(1), HasSubstr(fatal));
    }
}

TEST_F(NaclStart, MmapMinAddrAboveTheLimitIsFatal)
{
    struct Case {
        std::string content;
        bool tooHigh;
    };
    // 65536 passes and 65537 doesn't. Text that isn't a number, or no text, counts as not too
    // high. The twenty-digit case is cut to 19 digits and reads as 6553, well below the limit.
    std::vector<Case> cases = {
        {"65536\n", false},
        {"65537\n", true},
        {"4096", false},
        {"not a number\n", false},
        {"", false},
        // Only 19 bytes are read: the twentieth digit is not seen.
        {"0000000000000065537", true},
        {"00000000000000065537", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.content + "\"");
        WriteFile(mmapFile, c.content);
        // The path is the same in every case, but setting it again makes the next check read the
        // file anew.
        VM::SetMmapMinAddrPath(mmapFile);
        EXPECT_EQ(VM::MmapMinAddrTooHigh(), c.tooHigh);
    }
    VM::SetMmapMinAddrPath(home + "/missing");
    // A file that can't be opened doesn't stop the start either.
    EXPECT_FALSE(VM::MmapMinAddrTooHigh());

    // Read once per process: a later change of the file is not seen.
    WriteFile(mmapFile, "65537\n");
    // Without this call the answer remembered for the missing file, false, would still stand.
    VM::SetMmapMinAddrPath(mmapFile);
    EXPECT_TRUE(VM::MmapMinAddrTooHigh());
    WriteFile(mmapFile, "0\n");
    EXPECT_TRUE(VM::MmapMinAddrTooHigh());

    // The file says 0 by now, but Create goes by the remembered answer and refuses to start.
    EXPECT_EXIT(
        {
            GameHost host;
            host.Create();
        },
        ::testing::ExitedWithCode(1),
        HasSubstr("Your system is configured with a sysctl option which makes the game unable to run.\n"
                  "To permanently fix the configuration, run the following commands:\n\n"
                  "    echo vm.mmap_min_addr=65536 | sudo dd of=/etc/sysctl.d/vexmorengine-nacl-mmap.conf\n"
                  "    sudo /sbin/sysctl --system"));
}

} // namespace
