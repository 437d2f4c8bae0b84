/*
 * Runs the client's side of the cgame module. Starting it creates the common services, connects
 * the keys, creates the module, connects the other input and then sends the start-up message.
 * Client events go out as messages on the VM's channel, while the module's own calls arrive in
 * Syscall, which sends them by group to the cgame table, the command buffer or the common
 * services. Stopping detaches the input first, then frees the module, and destroys the services
 * last.
 */
#include "engine/client/cgame/CGameVM.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/client/cgame/CGameAudioTable.h"
#include "engine/client/cgame/CGameCommandBuffer.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/cgame/detail/CGameSyscallTable.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/CString.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/vmhost/CommonMessages.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/SyscallGroup.h"

CGameVM cgvm;

namespace {

// The value is found by its byte offset in the player state, so a layout change ahead of it must
// change this number too.
constexpr size_t kSnapPlayerValueOffset = 84;

CGameClientState BuildClientState()
{
    const Client::ClientStatic& cls = Client::Static();
    const Client::ClientConnectionState& clc = Client::Connection();
    CGameClientState state;
    state.connState = static_cast<int32_t>(cls.state);
    state.connectPacketCount = clc.handshakeCount;
    // The size comes from the destination field, so exactly that many bytes are read from the
    // offset, without a typed access through the cast pointer.
    std::memcpy(&state.snapPlayerValue, reinterpret_cast<const uint8_t*>(&Client::Game().snap.playerState) + kSnapPlayerValueOffset,
        sizeof(state.snapPlayerValue));
    Zk_strncpyz(state.serverName, cls.serverText.c_str(), sizeof(state.serverName));
    Zk_strncpyz(state.infoText, cls.cgameInfoText.c_str(), sizeof(state.infoText));
    Zk_strncpyz(state.serverMessage, clc.lastServerText.c_str(), sizeof(state.serverMessage));
    return state;
}

// The keys go to the module whenever it is active, even one whose start failed half-way,
// so their entries ask it first; they are set before the module starts.
void ConnectKeys(CGameVM& vm)
{
    Client::CGameInputConsumer& input = Client::CGameInput();
    // The entries hold a reference to the VM, so the VM must outlive them or clear them through
    // DisconnectInput.
    input.keyPress = [&vm](Keyboard::Key key, bool repeat) {
        // An inactive module takes no key: the press is reported as not consumed and no message is
        // sent.
        if (!vm.IsActive())
            return false;
        Client::CheckCGameSyncAllowed(CGameMessages::KeyEventMsg::kId);
        return vm.SendKeyEvent(key, repeat);
    };
    input.keyRelease = [&vm](Keyboard::Key key) {
        if (!vm.IsActive())
            return;
        Client::CheckCGameSyncAllowed(CGameMessages::KeyUpEventMsg::kId);
        vm.SendKeyUpEvent(key);
    };
}

// The event loop's messages go to the module once it has started.
void ConnectEventLoop(CGameVM& vm)
{
    Client::CGameInputConsumer& input = Client::CGameInput();
    // This points into the VM itself and stays set until DisconnectInput empties the record.
    input.channel = &vm.GetChannel();
    input.mouseMove = [&vm](int dx, int dy) { vm.SendMsg<CGameMessages::MouseMotionMsg>(int32_t {dx}, int32_t {dy}); };
    input.mousePos = [&vm](int x, int y) { vm.SendMsg<CGameMessages::MousePositionMsg>(int32_t {x}, int32_t {y}); };
    input.character = [&vm](int c) { vm.SendMsg<CGameMessages::CharEventMsg>(int32_t {c}); };
    input.focus = [&vm](bool focused) { vm.SendMsg<CGameMessages::FocusEventMsg>(focused); };
}

void DisconnectInput()
{
    // One assignment clears the entries of ConnectKeys and ConnectEventLoop together, so none with
    // a reference to the VM remains.
    Client::CGameInput() = {};
}

} // namespace

CGameVM::CmdBuffer::CmdBuffer()
    : CommandBufferHost("client")
{
}

void CGameVM::CmdBuffer::Consume()
{
    // The renderer is handed over as a function, not as its result, while the audio is fetched
    // once before the loop.
    CGameRender::ConsumeCommandBuffer(*this, CL_RendererForCGame, CL_CGameAudio());
}

void CGameVM::CmdBuffer::HandleCommandBuffer(uint16_t major, uint16_t minor, IPC::Reader& reader)
{
    CGameRender::HandleCommandBufferEntry(CL_RendererForCGame(), CL_CGameAudio(), major, minor, reader);
}

CGameVM::CGameVM()
    : VMBase("cgame", Cvar::Cheat)
{
}

CGameVM::~CGameVM()
{
    m_services.reset();
    Free();
}

void CGameVM::Start()
{
    // The services must exist before the module does, since Syscall drops a common call that finds
    // none.
    m_services = std::make_unique<VM::CommonVMServices>(*this, "CGame", FS_OWNER_CGAME, Cmd::CGAME);
    // A new module consumes only the buffer it hands over itself.
    m_cmdBuffer.Release();
    ConnectKeys(*this);
    Create();
    // Reached only when Create returns normally; a start that fails there has connected the keys
    // but not these entries.
    ConnectEventLoop(*this);
    SendMsg<CGameMessages::StartupMsg>(int32_t {Sys::Milliseconds()});
}

void CGameVM::Stop()
{
    // Detached before the module is freed, so that no input entry can send to a module that is
    // going away.
    DisconnectInput();
    Free();
    // Destroyed after Free, so a common call that comes while the module is being freed still
    // finds its services.
    m_services.reset();
}

void CGameVM::SendGLConfigMsg()
{
    SendMsg<CGameMessages::GLConfigMsg>(CL_GLConfig());
}

void CGameVM::SendDrawActiveFrameMsg()
{
    SendMsg<CGameMessages::DrawActiveFrameMsg>(int32_t {Client::Game().renderTime}, Client::Connection().demoPlaying);
}

void CGameVM::SendDrawScreenMsg()
{
    SendMsg<CGameMessages::DrawScreenMsg>(BuildClientState());
}

void CGameVM::SendConsoleLineMsg(const std::string& line)
{
    SendMsg<CGameMessages::ConsoleLineMsg>(line);
}

bool CGameVM::SendKeyEvent(Keyboard::Key key, bool repeat)
{
    bool consumed = false;
    // The module's answer is written into the last argument; it starts as false, which means the
    // key was not taken.
    SendMsg<CGameMessages::KeyEventMsg>(int32_t {key.kind}, int32_t {key.id}, repeat, consumed);
    return consumed;
}

void CGameVM::SendKeyUpEvent(Keyboard::Key key)
{
    SendMsg<CGameMessages::KeyUpEventMsg>(int32_t {key.kind}, int32_t {key.id});
}

void CGameVM::Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel)
{
    // The id carries two numbers: the major one chooses the group, the minor one the call within
    // it.
    const uint16_t minor = IPC::MessageMinor(id);
    switch (VM::SyscallGroupOf(id)) {
    case VM::SyscallGroup::Host:
        QVMSyscall(minor, std::move(reader), channel);
        return;
    case VM::SyscallGroup::CommandBuffer:
        CommandBufferSyscall(minor, std::move(reader), channel);
        return;
    case VM::SyscallGroup::Misc:
    case VM::SyscallGroup::CrashDump:
    case VM::SyscallGroup::Commands:
    case VM::SyscallGroup::Cvars:
    case VM::SyscallGroup::Log:
    case VM::SyscallGroup::FileSystem:
        // The pointer is null before Start and after Stop; the call is then dropped with an error
        // instead of reaching a null object.
        if (!m_services)
            Sys::Drop("Unhandled common engine syscall major number %i", static_cast<int>(IPC::MessageMajor(id)));
        // The major number goes along because one entry serves all six groups and has to tell them
        // apart.
        m_services->Syscall(IPC::MessageMajor(id), minor, std::move(reader), channel);
        return;
    }
}

void CGameVM::QVMSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    CGameSyscalls::Dispatch(minor, std::move(reader), channel);
}

void CGameVM::CommandBufferSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    switch (minor) {
    case IPC::MessageMinor(VM::CommandBufferHandOverMsg::kId):
        // The shared memory is moved into the command buffer, which holds it until Start releases
        // it or another one is handed over.
        IPC::HandleMsg<VM::CommandBufferHandOverMsg>(channel, std::move(reader),
            [this](IPC::SharedMemory memory) { m_cmdBuffer.HandOver(std::move(memory)); });
        return;
    case IPC::MessageMinor(VM::CommandBufferConsumeMsg::kId):
        IPC::HandleMsg<VM::CommandBufferConsumeMsg>(channel, std::move(reader), [this] { m_cmdBuffer.Consume(); });
        return;
    default:
        Sys::Drop("Bad CGame Command Buffer syscall minor number: %d", static_cast<int>(minor));
    }
}
