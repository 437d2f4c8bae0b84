#pragma once

// The engine's side of the module start and stop tests: a host serving the test module's
// system calls, the library path of the test build and a home path of the test's own.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/os/Clock.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/vmhost/CommonVMServices.h"
#include "engine/vmhost/SyscallGroup.h"
#include "engine/vmhost/VMBase.h"
#include "engine/vmhost/testing/TestMessages.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace ModuleTest {

// Echo (major 0) of its own; the common module services (majors 1 to 6), as the real hosts.
class GameHost : public VM::VMBase {
public:
    explicit GameHost(std::string name = "sgame")
        : VMBase(std::move(name))
    {
    }
    ~GameHost() override { Stop(); }

    void Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel) override
    {
        if (id == IPCTest::EchoMsg::kId) {
            IPC::HandleMsg<IPCTest::EchoMsg>(channel, std::move(reader),
                [](const std::string& text, std::string& out) { out = text + "!"; });
            return;
        }
        VM::SyscallGroup group = VM::SyscallGroupOf(id);
        if (group == VM::SyscallGroup::Host || group == VM::SyscallGroup::CommandBuffer || !services)
            Sys::Drop("test host: unexpected system call 0x%x", id);
        services->Syscall(IPC::MessageMajor(id), IPC::MessageMinor(id), std::move(reader), channel);
    }

    // New services, Create, then the first call with the engine time, as the real hosts do.
    void Start()
    {
        bool isCgame = Name() == "cgame";
        services = std::make_unique<VM::CommonVMServices>(*this, isCgame ? "CGame" : "SGame",
            isCgame ? FS_OWNER_CGAME : FS_OWNER_SGAME, isCgame ? Cmd::CGAME : Cmd::SGAME);
        Create();
        SendMsg<IPCTest::GameInitMsg>(static_cast<int32_t>(Sys::Milliseconds()));
    }

    // Stops the module and takes its commands and cvars with it.
    void Stop()
    {
        Free();
        services.reset();
    }

    std::unique_ptr<VM::CommonVMServices> services;

    int32_t RunFrame(int32_t frame)
    {
        int32_t out = 0;
        SendMsg<IPCTest::RunFrameMsg>(frame, out);
        return out;
    }
};

inline std::string ModuleDir() { return VEXMOR_MODULE_DIR; }

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Fresh home path and the test build's library path; every vm.* cvar a test sets is put
// back to its default afterwards.
class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmor-modules-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        FS::homePath = home;
        FS::libPath = ModuleDir();
        // Every start logs the same lines, which the tests read each time.
        Cvar::SetValue("logs.suppression.enabled", "off");
    }
    void TearDown() override
    {
        for (const char* name : {"sgame", "cgame"}) {
            std::string prefix = std::string("vm.") + name;
            Cvar::SetValue(prefix + ".type", "0");
            Cvar::SetValue(prefix + ".debug", "off");
            Cvar::SetValue(prefix + ".debugLoader", "1");
            Cvar::SetValue(prefix + ".logSyscalls", "off");
            Cvar::SetValue(std::string("test.") + name + ".scenario", "");
        }
        Cvar::SetValue("vm.nacl.bootstrap", "on");
        Cvar::SetValue("vm.nacl.qualification", "on");
        Cvar::SetValue("logs.suppression.enabled", "on");
        std::filesystem::remove_all(home);
    }

    // The first captured line holding the text, or "" when none does.
    static std::string LineWith(const CaptureTarget& capture, const std::string& text)
    {
        for (const std::string& line : capture.lines) {
            if (line.find(text) != std::string::npos)
                return line;
        }
        return "";
    }

    std::string home;
};

} // namespace ModuleTest
