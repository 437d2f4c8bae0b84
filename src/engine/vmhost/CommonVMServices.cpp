/*
 * Serves a module's system calls and carries engine events back to it. Syscall picks a handler by
 * major number, the handler picks a message by minor, and IPC::HandleMsg decodes the arguments
 * into a lambda. Commands and cvars added this way enter the engine's registries as proxies, whose
 * callbacks send a message to the module through m_host. The registries refer to these proxies
 * without owning them, so an entry has to go before its proxy does, which is the destructor's
 * work.
 */
#include "engine/vmhost/CommonVMServices.h"

#include <utility>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/log/LogTarget.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/CrashDumpServices.h"
#include "engine/vmhost/FileSystemServices.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/SyscallGroup.h"
#include "engine/vmhost/VMBase.h"

namespace VM {

// The proxy gets *this while the object is still being built, which works because its constructor
// only stores the reference.
CommonVMServices::CommonVMServices(VMBase& host, std::string displayName, int32_t fileOwner, uint32_t commandFlag)
    : m_host(host)
    , m_displayName(std::move(displayName))
    , m_fileOwner(fileOwner)
    , m_commandProxy(std::make_unique<ProxyCmd>(*this, commandFlag))
{
}

CommonVMServices::~CommonVMServices()
{
    // Works by owner number, so handles the module never closed go too.
    FS_CloseAllForOwner(m_fileOwner);

    // The whole registry, not only the names the module asked for: whatever runs through
    // this proxy would call a module that is gone.
    std::vector<std::string> names;
    // Names are copied out first, since RemoveCommand changes the map this loop walks.
    for (const auto& [name, record] : Cmd::GetCommandMap()) {
        if (record.cmd == m_commandProxy.get())
            names.push_back(name);
    }
    for (const std::string& name : names)
        Cmd::RemoveCommand(name);

    // The values stay in the registry as user-created cvars.
    for (std::unique_ptr<ProxyCvar>& cvar : m_cvars) {
        // A refused proxy is in m_cvars as well, and unregistering its name could hit an entry
        // that belongs to someone else.
        if (cvar->IsRegistered())
            Cvar::Unregister(cvar->Name());
        cvar.reset();
    }
    m_cvars.clear();
    m_registeredCommands.clear();
    // Comes last, when no command record points at the proxy any more.
    m_commandProxy.reset();
}

// The reader is taken by value and moved on, so one handler at a time holds the position in the
// message.
void CommonVMServices::Syscall(uint32_t major, uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    // The host's own table and the cgame command buffer are served by the hosts themselves.
    if (major < static_cast<uint32_t>(SyscallGroup::Misc) || major > static_cast<uint32_t>(SyscallGroup::FileSystem))
        Sys::Drop("Unhandled common engine syscall major number %i", major);
    switch (static_cast<SyscallGroup>(major)) {
    case SyscallGroup::Misc:
        HandleMiscSyscall(minor, std::move(reader), channel);
        return;
    case SyscallGroup::CrashDump:
        // The display name goes along for the drop texts and for the dump's file name, which
        // starts with crash-nacl-SGame for sgame.
        HandleCrashDumpSyscall(minor, std::move(reader), channel, m_displayName);
        return;
    case SyscallGroup::Commands:
        HandleCommandSyscall(minor, std::move(reader), channel);
        return;
    case SyscallGroup::Cvars:
        HandleCvarSyscall(minor, std::move(reader), channel);
        return;
    case SyscallGroup::Log:
        HandleLogSyscall(minor, std::move(reader), channel);
        return;
    case SyscallGroup::FileSystem:
        FS::HandleFileSystemSyscall(minor, std::move(reader), channel, m_displayName);
        return;
    case SyscallGroup::Host:
    case SyscallGroup::CommandBuffer:
        // Refused above.
        return;
    }
}

void CommonVMServices::HandleCommandSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    // Only the minor is compared, as Syscall has settled the major. An id does not tell the
    // direction: MessageId(3, 0) is AddCommandMsg here and ExecuteCommandMsg on the way to the
    // module.
    switch (minor) {
    case IPC::MessageMinor(AddCommandMsg::kId):
        IPC::HandleMsg<AddCommandMsg>(channel, std::move(reader), [this](const std::string& name, const std::string& description) {
            // A taken name only warns and leaves the first owner in place, so the module goes on
            // running.
            if (Cmd::CommandExists(name)) {
                Log::DefaultLogger().Warn("VM '%s' tried to register command '%s' which is already registered", m_displayName, name);
                return;
            }
            // One proxy serves all of the module's commands, so Run has to send the command's name
            // along with the arguments.
            Cmd::AddCommand(name, *m_commandProxy, description);
            m_registeredCommands.insert(name);
        });
        return;
    case IPC::MessageMinor(RemoveCommandMsg::kId):
        IPC::HandleMsg<RemoveCommandMsg>(channel, std::move(reader), [this](const std::string& name) {
            // Only its own: a module cannot take away the engine's or the other module's.
            if (m_registeredCommands.count(name))
                Cmd::RemoveCommand(name);
        });
        return;
    case IPC::MessageMinor(EnvPrintMsg::kId):
        IPC::HandleMsg<EnvPrintMsg>(channel, std::move(reader), [](const std::string& text) { Cmd::GetEnv().Print(text); });
        return;
    case IPC::MessageMinor(EnvExecuteAfterMsg::kId):
        IPC::HandleMsg<EnvExecuteAfterMsg>(channel, std::move(reader),
            [](const std::string& text, bool parseCvars) { Cmd::GetEnv().ExecuteAfter(text, parseCvars); });
        return;
    default:
        Sys::Drop("Bad command syscall number '%d' for VM '%s'", minor, m_displayName);
    }
}

void CommonVMServices::HandleCvarSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    switch (minor) {
    case IPC::MessageMinor(RegisterCvarMsg::kId):
        IPC::HandleMsg<RegisterCvarMsg>(channel, std::move(reader),
            [this](const std::string& name, const std::string& description, int32_t flags, const std::string& defaultValue) {
                // A proxy hears every value of its cvar, so a module may not hold a secret one.
                if (Cvar::IsSecret(name)) {
                    Log::DefaultLogger().Warn("VM '%s' may not register the secret cvar '%s'", m_displayName, name);
                    return;
                }
                // The registry will hold the proxy's address, which stays the same behind a
                // unique_ptr when m_cvars grows.
                auto cvar = std::make_unique<ProxyCvar>(*this, name, static_cast<uint32_t>(flags), defaultValue);
                cvar->RegisterWith(description);
                m_cvars.push_back(std::move(cvar));
            });
        return;
    case IPC::MessageMinor(GetCvarMsg::kId):
        // A secret cvar reads as an empty string, and the module gets no error.
        IPC::HandleMsg<GetCvarMsg>(channel, std::move(reader), [](const std::string& name, std::string& value) {
            // Passwords stay in the engine.
            value = Cvar::IsSecret(name) ? std::string() : Cvar::GetValue(name);
        });
        return;
    case IPC::MessageMinor(SetCvarMsg::kId):
        IPC::HandleMsg<SetCvarMsg>(channel, std::move(reader), [this](const std::string& name, const std::string& value) {
            if (Cvar::IsSecret(name)) {
                Log::DefaultLogger().Warn("VM '%s' may not set the secret cvar '%s'", m_displayName, name);
                return;
            }
            // For a cvar of the module's own this can lead to OnValueChanged, and so to a message
            // to the module while it still waits for this reply.
            Cvar::SetValue(name, value);
        });
        return;
    case IPC::MessageMinor(AddCvarFlagsMsg::kId):
        IPC::HandleMsg<AddCvarFlagsMsg>(channel, std::move(reader), [](const std::string& name, int32_t flags, bool& result) {
            result = Cvar::AddFlags(name, static_cast<uint32_t>(flags));
        });
        return;
    default:
        Sys::Drop("Bad cvar syscall number '%d' for VM '%s'", minor, m_displayName);
    }
}

void CommonVMServices::HandleLogSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    // The group has a single message, so an if does for the switch. The decoding below relies on
    // Drop not returning, or another message would be read as this one.
    if (minor != IPC::MessageMinor(DispatchLogEventMsg::kId))
        Sys::Drop("Bad log syscall number '%d' for VM '%s'", minor, m_displayName);
    IPC::HandleMsg<DispatchLogEventMsg>(channel, std::move(reader),
        [](const std::string& text, int32_t targets) { Log::Dispatch(Log::Event {text}, targets); });
}

CommonVMServices::ProxyCmd::ProxyCmd(CommonVMServices& services, uint32_t flag)
    : CmdBase(flag)
    , m_services(services)
{
}

void CommonVMServices::ProxyCmd::Run(const Cmd::Args& args) const
{
    // Escaped, so that the module tokenises the same arguments.
    m_services.m_host.SendMsg<ExecuteCommandMsg>(args.EscapedArgs(0));
}

Cmd::CompletionList CommonVMServices::ProxyCmd::Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const
{
    Cmd::CompletionList candidates;
    // The first three arguments go out, and the reply is written into candidates. The message is
    // synchronous, so the list is complete when SendMsg returns.
    m_services.m_host.SendMsg<CompleteCommandMsg>(static_cast<int32_t>(argNum), args.EscapedArgs(0), prefix, candidates);
    return candidates;
}

CommonVMServices::ProxyCvar::ProxyCvar(CommonVMServices& services, std::string name, uint32_t flags, std::string defaultValue)
    : CvarProxy(std::move(name), flags, std::move(defaultValue))
    , m_services(services)
{
}

bool CommonVMServices::ProxyCvar::RegisterWith(const std::string& description)
{
    m_registered = Cvar::Register(this, Name(), description, Flags(), DefaultValue());
    return m_registered;
}

Cvar::ChangeResult CommonVMServices::ProxyCvar::OnValueChanged(const std::string& text)
{
    // Starts as a refusal; the bool and the string of the module's reply overwrite both fields.
    Cvar::ChangeResult result {false, {}};
    m_services.m_host.SendMsg<CvarOnValueChangedMsg>(Name(), text, result.accepted, result.text);
    return result;
}

} // namespace VM
