#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/NameKey.h"
#include "engine/vmhost/Channel.h"

namespace VM {

class VMBase;

// The services both game modules get besides their own system calls (majors 1 to 6):
// console commands and cvars the engine keeps on the module's behalf, command text, the
// log, the legacy files, the file system and crash dumps. One per running module: the host
// builds it before each start and destroys it when the module stops, which takes the
// module's commands with it and leaves its cvars behind as user-created ones.
class CommonVMServices {
public:
    // sgame: ("SGame", FS_OWNER_SGAME, Cmd::SGAME); cgame: ("CGame", FS_OWNER_CGAME, Cmd::CGAME).
    CommonVMServices(VMBase& host, std::string displayName, int32_t fileOwner, uint32_t commandFlag);
    CommonVMServices(const CommonVMServices&) = delete;
    CommonVMServices& operator=(const CommonVMServices&) = delete;
    ~CommonVMServices();

    // Serves a message of majors 1 to 6; drops "Unhandled common engine syscall major
    // number %i" for any other.
    void Syscall(uint32_t major, uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

    [[nodiscard]] const std::string& DisplayName() const { return m_displayName; }
    [[nodiscard]] int32_t FileOwner() const { return m_fileOwner; }

    // The module's commands, all registered with this one object.
    class ProxyCmd : public Cmd::CmdBase {
    public:
        ProxyCmd(CommonVMServices& services, uint32_t flag);
        void Run(const Cmd::Args& args) const override;
        [[nodiscard]] Cmd::CompletionList Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const override;

    private:
        CommonVMServices& m_services;
    };

    // One of the module's cvars; the module hears of every value it is offered.
    class ProxyCvar : public Cvar::CvarProxy {
    public:
        ProxyCvar(CommonVMServices& services, std::string name, uint32_t flags, std::string defaultValue);
        [[nodiscard]] Cvar::ChangeResult OnValueChanged(const std::string& text) override;
        // False when the registry refused the cvar (a bad name, another proxy).
        bool RegisterWith(const std::string& description);
        [[nodiscard]] bool IsRegistered() const { return m_registered; }

    private:
        CommonVMServices& m_services;
        bool m_registered = false;
    };

private:
    void HandleMiscSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);
    void HandleCommandSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);
    void HandleCvarSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);
    void HandleLogSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

    VMBase& m_host;
    std::string m_displayName;
    int32_t m_fileOwner;
    std::unique_ptr<ProxyCmd> m_commandProxy;
    std::unordered_set<std::string, Str::NameHash, Str::NameEqual> m_registeredCommands;
    std::vector<std::unique_ptr<ProxyCvar>> m_cvars;
};

} // namespace VM
