/*
 * Starts the cgame for a map and shuts it down. The start launches the VM only when it is not yet
 * running, then sends the init message, takes over the module's netcode table and moves the
 * connection state from Loading to Primed. Input left from the previous map is cleared last.
 */
#include <string>

#include "engine/client/input/Buttons.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/cgame/CGameMessages.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/input/SdlInput.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/NetFields.h"
#include "engine/server/game/ModuleNetcodeTable.h"

namespace {

// What a new map's cgame must not inherit from the previous one.
void ResetInputForNewCGame()
{
    IN_ResetForNewCGame();
    Keyboard::GetReleaseCommands().clear();
    Client::Buttons() = {};
    Keyboard::ClearKeyStates();
}

} // namespace

void CL_InitCGame()
{
    const int startTime = Sys::Milliseconds();
    Con_ForceClose();
    Client::ClientGame& cl = Client::Game();
    const Client::ClientConnectionState& clc = Client::Connection();
    Com_sprintf(cl.mapPath, sizeof(cl.mapPath), "maps/%s.bsp", Info_ValueForKey(cl.configstrings[0].c_str(), "mapname"));
    Client::Static().state = Client::ConnState::Loading;

    cgvm.SendMsg<CGameMessages::InitMsg>(int32_t {clc.lastMessageSequence}, int32_t {clc.clientNum}, CL_GLConfig(),
        CGameMessages::ConfigstringList {cl.configstrings});
    // The field layout comes from the module itself, so it is requested from the running VM and
    // then handed to the network code.
    auto [rows, playerStateSize] = RequestNetcodeTable(cgvm);
    MSG_InitNetcodeTable(std::move(rows), playerStateSize);

    Client::Static().state = Client::ConnState::Primed;
    Log::DefaultLogger().Debug("CL_InitCGame: %5.2fs", (Sys::Milliseconds() - startTime) * 0.001);
    CL_Renderer().EndRegistration();
    ResetInputForNewCGame();
}

void CL_StartCGameForMap()
{
    Client::Static().cgameStarted = true;
    // An already running VM is kept and only initialised again for the new map.
    if (!cgvm.IsActive()) {
        cgvm.Start();
        cgvm.SendGLConfigMsg();
    }
    CL_InitCGame();
}

void CL_ShutdownCGameVM()
{
    // Cleared ahead of the early return, so the flag is false even when no VM was running.
    Client::Static().cgameStarted = false;
    if (!cgvm.IsActive())
        return;
    // A drop error raised by the message is logged and goes no further, so that Stop is still
    // reached.
    try {
        cgvm.SendMsg<CGameMessages::ShutdownMsg>();
    } catch (const Sys::DropErr& error) {
        Log::DefaultLogger().Notice("Error during cgame shutdown: %s", error.message());
    }
    cgvm.Stop();
}
