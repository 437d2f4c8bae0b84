#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/event/KeyboardKey.h"
#include "engine/vmhost/CommandBufferHost.h"
#include "engine/vmhost/CommonVMServices.h"
#include "engine/vmhost/VMBase.h"

// The client's host of the cgame module: starts it, sends it the client's events and
// serves its system calls and its command buffer. Main thread only.
class CGameVM : public VM::VMBase {
public:
    // The command buffer named "client" (logger "client.commandBufferHost").
    class CmdBuffer final : public IPC::CommandBufferHost {
    public:
        CmdBuffer();
        // The loop with the renderer and audio entries inlined.
        void Consume() override;
        // Drops "Bad major CGame Command Buffer number: %d" for a major other than 0 and
        // "Bad minor CGame QVM Command Buffer number: %d" for a minor it does not serve.
        void HandleCommandBuffer(uint16_t major, uint16_t minor, IPC::Reader& reader) override;
    };

    CGameVM();
    ~CGameVM() override;

    // New common services, the module's start, then the start-up call with the engine time.
    void Start();
    // Stops the module and destroys its services (CL_ShutdownCGameVM's last steps).
    void Stop();

    // Messages 9, 3 and 10.
    void SendGLConfigMsg();
    void SendDrawActiveFrameMsg();
    void SendDrawScreenMsg();
    // Messages 4 and 5: a key press, true when the module took the key, and a release.
    [[nodiscard]] bool SendKeyEvent(Keyboard::Key key, bool repeat);
    void SendKeyUpEvent(Keyboard::Key key);
    // Message 11: one log line, for the module's notifications.
    void SendConsoleLineMsg(const std::string& line);

    // Major 0: the cgame system calls; 1 to 6 the common services; 7 the command buffer;
    // drops "Bad major game syscall number: %d" above.
    void Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel) override;
    // One cgame system call; drops "Bad CGame QVM syscall minor number: %d" for a minor it
    // does not serve.
    void QVMSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

    [[nodiscard]] CmdBuffer& GetCmdBuffer() { return m_cmdBuffer; }
    [[nodiscard]] VM::CommonVMServices* Services() const { return m_services.get(); }

private:
    void CommandBufferSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

    std::unique_ptr<VM::CommonVMServices> m_services;
    CmdBuffer m_cmdBuffer;
};

extern CGameVM cgvm;

// Prepares the running module for the current map: the init message with the
// configstrings, the module's netcode table, then the primed state.
void CL_InitCGame();
// After the renderer start: marks the cgame started and prepares it for the current map. A
// module the start could not bring up is started again here, so that its failure drops with
// the reason (without a module nothing decodes the snapshots).
void CL_StartCGameForMap();
// Marks the cgame stopped; a running module gets its shut-down message (a drop there is only
// logged) and stops.
void CL_ShutdownCGameVM();
