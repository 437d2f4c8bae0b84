#pragma once

#include <cstdint>
#include <memory>

#include "engine/server/records/GameSeams.h" // the client, think and run-frame messages
#include "engine/vmhost/CommonVMServices.h"
#include "engine/vmhost/SharedMemory.h"
#include "engine/vmhost/VMBase.h"

// The server's host of the sgame module: starts it, sends it the server's events and serves
// its system calls, and owns the memory region the module shares for its entities and
// player states. Main thread only; a module on a thread of its own runs only while the
// server waits for it.
class GameVM : public VM::VMBase {
public:
    GameVM();
    ~GameVM() override;

    // New common services, the module's start, then the start-up call with the engine time.
    void Start();

    // Major 0: the sgame system calls; majors 1 to 7: the common services; drops "Bad
    // major game syscall number: %d" above.
    void Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel) override;
    // One sgame system call. Drops "Bad game system trap: %d" for a minor it does not serve.
    void QVMSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

    // The shut-down call, the module's stop, the services and the shared region, in that
    // order; a drop on the way is logged and the rest still runs.
    void Shutdown(bool restart);

    [[nodiscard]] const IPC::SharedMemory& SharedRegion() const { return m_sharedRegion; }

private:
    void ReleaseGameData();

    IPC::SharedMemory m_sharedRegion;
    std::unique_ptr<VM::CommonVMServices> m_services;
};

extern GameVM gvm;

// Initialises the game for the current map (first start and restart): the init call, then
// the module's netcode table, installed for the player-state deltas.
void SV_InitGameVM();
// Shuts the module down; restart tells it the map is being restarted.
void SV_ShutdownGameProgs(bool restart);
// SV_ShutdownGameProgs(false) when a module runs.
void SV_StopGameVM();

// Asks the module to let a client connect. On a refusal returns true with the module's
// reason in reason (a buffer of 1024 bytes, at most 1023 characters kept).
[[nodiscard]] bool SV_GameClientConnect(char* reason, int clientNum, bool firstTime, bool isBot);
