/*
 * Checks the module services from message to effect: a request is sent as a module would send it,
 * goes through CommonVMServices::Syscall, and the reply or drop text is compared, often along with
 * the engine's registries or the files on disk. The fixture holds one services object for SGame,
 * and tests about ownership build a second for CGame. Call returns the reply as a tuple, while
 * DropMessage turns a drop into its text.
 */
#include "engine/vmhost/CommonVMServices.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/crash/Crash.h"
#include "engine/core/testing/CrashTesting.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/LogTarget.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/testing/PakSetFixture.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/CrashDumpServices.h"
#include "engine/vmhost/testing/ServicesPeer.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace {

using Sys::detail::DropMessage;

class CommonServices : public FS::Test::PakSetFixture {
protected:
    static auto Serve(VM::CommonVMServices& services)
    {
        // The lambda refers to services, so it may not outlive them; Call uses it for one message.
        return [&services](uint32_t major, uint32_t minor, IPC::Reader reader, IPC::Channel& channel) {
            services.Syscall(major, minor, std::move(reader), channel);
        };
    }
    template <typename Msg, typename... Args>
    typename Msg::Results Call(VM::CommonVMServices& services, Args&&... args)
    {
        // The tuple holds the message's Reply types in order, which is why callers use std::get or
        // structured bindings.
        return peer.Call<Msg>(Serve(services), std::forward<Args>(args)...);
    }
    static bool HasLine(const CaptureTarget& capture, const std::string& text)
    {
        for (const std::string& line : capture.lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // The order matters: sgame keeps a reference to host, and members are destroyed in reverse, so
    // the services go first.
    IPCTest::IdleHost host;
    IPCTest::ServicesPeer peer;
    VM::CommonVMServices sgame {host, "SGame", FS_OWNER_SGAME, Cmd::SGAME};
};

TEST_F(CommonServices, BadSyscallNumbersDropWithTheirTexts)
{
    struct Case {
        uint16_t major;
        uint16_t minor;
        const char* drop;
    };
    // 0 and 7 lie just outside the served majors. Minors 14, 4, 4 and 1 of majors 1, 3, 4 and 5
    // are the first after the last message in CommonMessages.h, so a new message there moves these
    // rows.
    for (const Case& c : {
             Case {0, 0, "Unhandled common engine syscall major number 0"},
             Case {7, 0, "Unhandled common engine syscall major number 7"},
             Case {1, 14, "Bad misc syscall number '14' for VM 'SGame'"},
             Case {2, 2, "Bad crash dump syscall number '2' for VM 'SGame'"},
             Case {3, 4, "Bad command syscall number '4' for VM 'SGame'"},
             Case {4, 4, "Bad cvar syscall number '4' for VM 'SGame'"},
             Case {5, 1, "Bad log syscall number '1' for VM 'SGame'"},
             Case {6, 9, "Bad filesystem syscall number '9' for VM 'SGame'"},
         }) {
        SCOPED_TRACE(c.drop);
        // CallRaw gets an id and no arguments, so the number has to be refused before anything is
        // decoded.
        EXPECT_EQ(DropMessage([&] { peer.CallRaw(IPC::MessageId(c.major, c.minor), Serve(sgame)); }), c.drop);
    }
}

TEST_F(CommonServices, ModuleErrorDropsWithTheModulesText)
{
    EXPECT_EQ(DropMessage([&] { Call<VM::ErrorMsg>(sgame, std::string("out of entities")); }), "SGame VM: out of entities");
}

TEST_F(CommonServices, CommandsBelongToTheModuleThatRegisteredThem)
{
    IPCTest::IdleHost otherHost;
    {
        VM::CommonVMServices cgame(otherHost, "CGame", FS_OWNER_CGAME, Cmd::CGAME);
        Call<VM::AddCommandMsg>(sgame, std::string("svc_foo"), std::string("sgame's"));
        ASSERT_TRUE(Cmd::CommandExists("svc_foo"));
        // The record's command is sgame's proxy, which carries the flag given to the constructor.
        EXPECT_EQ(Cmd::GetCommandMap().find("svc_foo")->second.cmd->GetFlags(), Cmd::SGAME);

        CaptureTarget capture;
        // The other spelling meets the same entry, as command names are compared without case.
        Call<VM::AddCommandMsg>(cgame, std::string("SVC_FOO"), std::string("cgame's"));
        EXPECT_TRUE(HasLine(capture, "VM 'CGame' tried to register command 'SVC_FOO' which is already registered"));
        // Not in the other module's set: its removal does nothing.
        Call<VM::RemoveCommandMsg>(cgame, std::string("svc_foo"));
        EXPECT_TRUE(Cmd::CommandExists("svc_foo"));
    }
    // The end of the block destroyed cgame. Its destructor removes the commands that run through
    // its own proxy, so sgame's survives.
    EXPECT_TRUE(Cmd::CommandExists("svc_foo"));
    Call<VM::RemoveCommandMsg>(sgame, std::string("svc_foo"));
    EXPECT_FALSE(Cmd::CommandExists("svc_foo"));
}

TEST_F(CommonServices, CvarServicesKeepSecretsFromTheModule)
{
    Cvar::SetValue("svc.password", "hunter2");
    Call<VM::RegisterCvarMsg>(sgame, std::string("svc.flagged"), std::string("d"), int32_t {0}, std::string("1"));
    // The reply tells whether the cvar exists: true for the one just registered, false for an
    // unknown name.
    EXPECT_EQ(std::get<0>(Call<VM::AddCvarFlagsMsg>(sgame, std::string("svc.flagged"), int32_t {Cvar::Archive})), true);
    EXPECT_EQ(std::get<0>(Call<VM::AddCvarFlagsMsg>(sgame, std::string("svc.nosuch"), int32_t {Cvar::Archive})), false);
    EXPECT_EQ(std::get<0>(Call<VM::GetCvarMsg>(sgame, std::string("svc.nosuch"))), "");

    EXPECT_EQ(std::get<0>(Call<VM::GetCvarMsg>(sgame, std::string("svc.password"))), "");
    CaptureTarget capture;
    // Written in another case to show that the check for secret names ignores case.
    Call<VM::SetCvarMsg>(sgame, std::string("SVC.Password"), std::string("owned"));
    EXPECT_EQ(Cvar::GetValue("svc.password"), "hunter2");
    // A proxy would hear every value of the cvar.
    Call<VM::RegisterCvarMsg>(sgame, std::string("svc.password"), std::string("d"), int32_t {0}, std::string("x"));
    // The record shows that no proxy was attached and that the default "x" did not replace the
    // value.
    Cvar::CvarRecord record;
    ASSERT_TRUE(Cvar::FindCvar("svc.password", record));
    EXPECT_EQ(record.proxy, nullptr);
    EXPECT_EQ(record.value, "hunter2");
}

TEST_F(CommonServices, LogAndCommandTextReachTheirTargets)
{
    {
        CaptureTarget capture;
        Call<VM::DispatchLogEventMsg>(sgame, std::string("to the terminal"), int32_t {Log::kMaskTty});
        Call<VM::DispatchLogEventMsg>(sgame, std::string("not to the terminal"), int32_t {Log::kMaskLogFile});
        // The second text contains the first and HasLine matches substrings, so it takes both
        // checks to show that the first line arrived and the second did not.
        EXPECT_TRUE(HasLine(capture, "to the terminal"));
        EXPECT_FALSE(HasLine(capture, "not to the terminal"));
    }
    Call<VM::SendConsoleCommandMsg>(sgame, std::string("set svc.buffered 3"));
    // Still unset, because the text waits in the command buffer until ExecuteCommandBuffer runs
    // it.
    EXPECT_EQ(Cvar::GetValue("svc.buffered"), "");
    Cmd::ExecuteCommandBuffer();
    EXPECT_EQ(Cvar::GetValue("svc.buffered"), "3");
}

TEST_F(CommonServices, LegacyFilesStayBelowGame)
{
    tree.MakeDir("home/config");
    tree.Write("home/config/autoexec.cfg", "bind x quit");
    // Three modes other than 0, the reading mode, which is tried after the loop. A refusal answers
    // -1 with handle 0 and does not drop.
    for (int32_t mode : {1, 2, 4}) {
        SCOPED_TRACE(mode);
        auto [result, handle] = Call<VM::FSFOpenFileMsg>(sgame, std::string("../config/autoexec.cfg"), true, mode);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(handle, 0);
    }
    auto [readResult, readHandle] = Call<VM::FSFOpenFileMsg>(sgame, std::string("../config/autoexec.cfg"), true, int32_t {0});
    EXPECT_EQ(readResult, -1);
    EXPECT_EQ(readHandle, 0);
    // The file was neither emptied nor extended, and no open got as far as creating home/game.
    EXPECT_EQ(tree.Read("home/config/autoexec.cfg"), "bind x quit");
    EXPECT_FALSE(tree.Exists("home/game"));

    // A plain name reads from game/, never from the root of the home path.
    tree.Write("home/notes.txt", "root");
    // The file exists in the home root, yet neither call finds it. With the flag false the answer
    // is 0 here, while the package call answers -1.
    EXPECT_EQ(std::get<0>(Call<VM::FSFOpenFileMsg>(sgame, std::string("notes.txt"), false, int32_t {0})), 0);
    EXPECT_EQ(std::get<0>(Call<VM::FSOpenPakFileMsg>(sgame, std::string("notes.txt"))), -1);
}

TEST_F(CommonServices, LegacyFileHandlesRoundTrip)
{
    // Mode 1 writes: the result is 0 on success, whereas opening to read gives the file's length,
    // 11 below.
    auto [written, writeHandle] = Call<VM::FSFOpenFileMsg>(sgame, std::string("save/a.txt"), true, int32_t {1});
    ASSERT_EQ(written, 0);
    ASSERT_GT(writeHandle, 0);
    EXPECT_EQ(std::get<0>(Call<VM::FSWriteMsg>(sgame, writeHandle, std::string("hello world"))), 11);
    Call<VM::FSCloseMsg>(sgame, writeHandle);
    EXPECT_EQ(tree.Read("home/game/save/a.txt"), "hello world");

    auto opened = Call<VM::FSFOpenFileMsg>(sgame, std::string("save/a.txt"), true, int32_t {0});
    ASSERT_EQ(std::get<0>(opened), 11);
    int32_t handle = std::get<1>(opened);
    EXPECT_EQ(std::get<0>(Call<VM::FSFileLengthMsg>(sgame, handle)), 11);
    // Reads advance one position per handle: 5 bytes, then the remaining 6, then none. The count
    // in the reply is what was read, not what was asked for.
    EXPECT_EQ(Call<VM::FSReadMsg>(sgame, handle, int32_t {5}), std::make_tuple(std::string("hello"), int32_t {5}));
    EXPECT_EQ(std::get<0>(Call<VM::FSTellMsg>(sgame, handle)), 5);
    // A length far beyond the file reads what is left.
    EXPECT_EQ(Call<VM::FSReadMsg>(sgame, handle, int32_t {0x7FFFFFFF}), std::make_tuple(std::string(" world"), int32_t {6}));
    EXPECT_EQ(Call<VM::FSReadMsg>(sgame, handle, int32_t {0x7FFFFFFF}), std::make_tuple(std::string(), int32_t {0}));
    // Origin 2 counts from the start: offset 6 of "hello world" is the w, and a request for 100
    // returns the 5 bytes left.
    EXPECT_EQ(std::get<0>(Call<VM::FSSeekMsg>(sgame, handle, int32_t {6}, int32_t {2})), 0);
    EXPECT_EQ(Call<VM::FSReadMsg>(sgame, handle, int32_t {100}), std::make_tuple(std::string("world"), int32_t {5}));
    EXPECT_EQ(DropMessage([&] { Call<VM::FSReadMsg>(sgame, handle, int32_t {-1}); }), "FS_Read: invalid length");

    IPCTest::IdleHost otherHost;
    VM::CommonVMServices cgame(otherHost, "CGame", FS_OWNER_CGAME, Cmd::CGAME);
    // The handle is open, but it belongs to sgame. The number in the text is the caller's owner
    // number, 1 for cgame and 2 for sgame.
    EXPECT_EQ(DropMessage([&] { Call<VM::FSReadMsg>(cgame, handle, int32_t {1}); }), "VM 1 tried to access file handle it doesn't own");
    EXPECT_EQ(DropMessage([&] { Call<VM::FSCloseMsg>(cgame, handle); }), "VM 1 tried to access file handle it doesn't own");
    // Nor may the engine's own files be touched.
    int engineHandle = FS_FOpenFileWrite("engine.txt");
    ASSERT_GT(engineHandle, 0);
    EXPECT_EQ(DropMessage([&] { Call<VM::FSWriteMsg>(sgame, int32_t {engineHandle}, std::string("x")); }),
        "VM 2 tried to access file handle it doesn't own");
    // Closed by the engine itself, since this file belongs to neither module's services.
    FS_FCloseFile(engineHandle);
}

TEST_F(CommonServices, PackageFilesOpenOnlyFromThePackages)
{
    MakePak("tallowmere_1.0.kzp", {{"scripts/a.txt", "in the pak"}});
    FS::PakPath::LoadPak(*FS::FindPak("tallowmere"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    // Lies in the folder where FSFOpenFileMsg looks, so the -1 below shows that the package call
    // does not search there.
    tree.Write("home/game/only-home.txt", "home");
    auto [length, handle] = Call<VM::FSOpenPakFileMsg>(sgame, std::string("scripts/a.txt"));
    ASSERT_EQ(length, 10);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(std::get<0>(Call<VM::FSFileLengthMsg>(sgame, handle)), 10);
    EXPECT_EQ(Call<VM::FSReadMsg>(sgame, handle, int32_t {64}), std::make_tuple(std::string("in the pak"), int32_t {10}));
    EXPECT_EQ(Call<VM::FSOpenPakFileMsg>(sgame, std::string("only-home.txt")), std::make_tuple(int32_t {-1}, int32_t {0}));
    EXPECT_EQ(Call<VM::FSOpenPakFileMsg>(sgame, std::string("game/only-home.txt")), std::make_tuple(int32_t {-1}, int32_t {0}));

    EXPECT_TRUE(std::get<0>(Call<VM::FSFindPakMsg>(sgame, std::string("tallowmere"))));
    EXPECT_FALSE(std::get<0>(Call<VM::FSFindPakMsg>(sgame, std::string("missing"))));
    EXPECT_FALSE(std::get<0>(Call<VM::FSLoadPakMsg>(sgame, std::string("missing"), std::string())));
    MakePak("extra_2.0.kzp", {{"maps/m.txt", "m"}});
    EXPECT_TRUE(std::get<0>(Call<VM::FSLoadPakMsg>(sgame, std::string("extra"), std::string())));
    // The package just loaded serves its file: maps/m.txt holds the single byte "m", hence the
    // length 1.
    EXPECT_EQ(std::get<0>(Call<VM::FSOpenPakFileMsg>(sgame, std::string("maps/m.txt"))), 1);

    // The tear-down of the services closes the module's handles.
    IPCTest::IdleHost otherHost;
    auto cgame = std::make_unique<VM::CommonVMServices>(otherHost, "CGame", FS_OWNER_CGAME, Cmd::CGAME);
    int32_t cgameHandle = std::get<1>(Call<VM::FSOpenPakFileMsg>(*cgame, std::string("scripts/a.txt")));
    ASSERT_GT(cgameHandle, 0);
    cgame.reset();
    // Asked of the file layer directly, since cgame is no longer there to carry a message.
    EXPECT_EQ(DropMessage([&] { FS_CheckHandle(cgameHandle, false); }), "FS_CheckHandle: closed handle");
}

TEST_F(CommonServices, FileListsFillTheModulesBuffer)
{
    MakePak("tallowmere_1.0.kzp", {{"cfg/p.cfg", "p"}, {"cfg/deep/q.cfg", "q"}});
    FS::PakPath::LoadPak(*FS::FindPak("tallowmere"), std::nullopt, "", FS::PakPath::Dependencies::Skip);
    tree.MakeDir("home/game/cfg/sub");
    tree.Write("home/game/cfg/h.cfg", "h");
    tree.Write("home/game/cfg/h.txt", "h");

    // Splits the buffer at its zero bytes and ends at an empty name, where the padding begins. The
    // first name keeps its place because the package's file has to lead; the others are sorted, so
    // their order does not matter.
    auto names = [](const std::string& buffer) {
        std::vector<std::string> list;
        for (size_t start = 0; start < buffer.size() && buffer[start] != '\0';) {
            size_t end = buffer.find('\0', start);
            list.push_back(buffer.substr(start, end - start));
            start = end + 1;
        }
        std::sort(list.begin() + 1, list.end());
        return list;
    };
    struct Case {
        bool recursive;
        const char* extension;
        std::vector<std::string> names;
    };
    // Without recursion cfg/deep/q.cfg is left out; with it, names are relative to the listed
    // folder. The extension "/" asks for folders and gives only the one from the home path, and an
    // empty extension gives files of both kinds but no folder.
    for (const Case& c : {
             Case {false, ".cfg", {"p.cfg", "h.cfg"}},
             Case {true, ".cfg", {"deep/q.cfg", "h.cfg", "p.cfg"}},
             Case {false, "/", {"sub"}},
             Case {false, "", {"p.cfg", "h.cfg", "h.txt"}},
         }) {
        SCOPED_TRACE(std::string(c.extension) + (c.recursive ? " recursive" : ""));
        auto [count, buffer] = c.recursive ? Call<VM::FSGetFileListRecursiveMsg>(sgame, std::string("cfg"), std::string(c.extension), int32_t {256})
                                           : Call<VM::FSGetFileListMsg>(sgame, std::string("cfg"), std::string(c.extension), int32_t {256});
        EXPECT_EQ(buffer.size(), 256u);
        EXPECT_EQ(count, static_cast<int32_t>(c.names.size()));
        std::vector<std::string> got = names(buffer);
        // The order of a recursive list is not checked, so here the first name is sorted in as
        // well.
        if (c.recursive)
            std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.names);
    }

    // The package name comes first; the next does not fit with its zero byte.
    auto [count, buffer] = Call<VM::FSGetFileListMsg>(sgame, std::string("cfg"), std::string(".cfg"), int32_t {10});
    EXPECT_EQ(count, 1);
    // The explicit length keeps the zeros; without it the string would end at the first one.
    EXPECT_EQ(buffer, std::string("p.cfg\0\0\0\0\0", 10));

    EXPECT_EQ(Call<VM::FSGetFileListMsg>(sgame, std::string("$modlist"), std::string(""), int32_t {16}),
        std::make_tuple(int32_t {0}, std::string(16, '\0')));
    // A negative or huge size is answered with count 0 and a buffer of length 0, not with a drop.
    for (int32_t size : {-1, -0x7FFFFFFF, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Call<VM::FSGetFileListMsg>(sgame, std::string("cfg"), std::string(""), size), std::make_tuple(int32_t {0}, std::string()));
    }
    // A folder missing from the home path leaves what the packages gave.
    EXPECT_EQ(std::get<0>(Call<VM::FSGetFileListMsg>(sgame, std::string("cfg/deep"), std::string(".cfg"), int32_t {64})), 1);
    EXPECT_EQ(std::get<0>(Call<VM::FSGetFileListMsg>(sgame, std::string("../.."), std::string(""), int32_t {64})), 0);
}

TEST_F(CommonServices, CrashDumpSharedMemoryIsRoundedAndCapped)
{
    struct Case {
        uint32_t requested;
        uint64_t size;
    };
    // Sizes round up to a multiple of 0x10000 and stop at 0x90000, so 0x10001 becomes 0x20000.
    // Rounding 0xFFFFFFFF up in 32 bits would wrap to 0, which its row would reveal.
    for (const Case& c : {Case {1, 0x10000}, Case {0x10000, 0x10000}, Case {0x10001, 0x20000}, Case {0x90000, 0x90000},
             Case {0xFFFFFFFF, 0x90000}}) {
        SCOPED_TRACE(c.requested);
        auto [memory] = Call<VM::CreateSharedMemoryMsg>(sgame, c.requested);
        EXPECT_EQ(memory.Size(), c.size);
    }
    // 0 is already a multiple and stays 0, which creation refuses. Searching with rfind at
    // position 0 tests for a prefix, so the text after the colon is left open.
    EXPECT_EQ(DropMessage([&] { Call<VM::CreateSharedMemoryMsg>(sgame, uint32_t {0}); }).rfind("IPC: Failed to create shared memory object of size 0: ", 0), 0u);
}

TEST_F(CommonServices, CrashDumpsAreStoredAndAlwaysAnswered)
{
    tree.MakeDir("home/crashdump");
    Sys::SetCrashPaths(tree.Path("home/crashdump"), "crash_server");
    // A fixed clock makes the file name predictable: crash-nacl-, the display name, then this
    // number.
    Sys::detail::SetCrashDumpClock([]() -> int64_t { return 1700000000123; });
    Call<VM::CrashDumpMsg>(sgame, std::vector<uint8_t> {'d', 'm', 'p'});
    EXPECT_EQ(tree.Read("home/crashdump/crash-nacl-SGame-1700000000123.dmp"), "dmp");

    // Refused, and still answered (the call reads the reply).
    Sys::detail::SetCrashDumpClock([]() -> int64_t { return 1700000000999; });
    // One byte over the limit. The second clock value gives this dump a name of its own, so the
    // check cannot meet the first file.
    Call<VM::CrashDumpMsg>(sgame, std::vector<uint8_t>(Sys::kMaxNaclCrashDumpSize + 1, 'x'));
    EXPECT_FALSE(tree.Exists("home/crashdump/crash-nacl-SGame-1700000000999.dmp"));
    // The clock and the paths are process-wide and would carry over into later tests.
    Sys::detail::SetCrashDumpClock(nullptr);
    Sys::SetCrashPaths("", "");
}

} // namespace
