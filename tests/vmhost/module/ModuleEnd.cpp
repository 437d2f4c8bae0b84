#include "tests/vmhost/module/ModuleEnd.h"

#include "engine/vmhost/Message.h"

namespace TestModule {

namespace {

// Unwinds every nested call of the module when the engine asks it to exit.
struct ExitRequested {};

} // namespace

ModuleEnd::ModuleEnd(IPC::Socket socket, Handler handler)
    : m_channel(std::move(socket))
    , m_handler(std::move(handler))
{
    // At its toplevel a module may not call the engine: only while it serves a call.
    m_channel.SetCanSendSync(false);
}

void ModuleEnd::Run()
{
    try {
        for (;;) {
            auto [id, reader] = m_channel.RecvMsg();
            HandleSyscallMsg(id, std::move(reader));
        }
    } catch (const ExitRequested&) {
    }
}

void ModuleEnd::HandleSyscallMsg(uint32_t id, IPC::Reader reader)
{
    if (id == IPC::kExitId)
        throw ExitRequested {};
    m_handler(id, std::move(reader), m_channel);
}

} // namespace TestModule
