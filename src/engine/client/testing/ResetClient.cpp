/*
 * Puts the client's shared state back by assigning empty values over the console, cgame input and
 * user command records, then sets the remaining fields one by one.
 */
#include "engine/client/testing/ResetClient.h"

#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/input/SdlInput.h"

namespace Client {

void ResetForTests()
{
    IN_EndFrame();
    GraphicalConsole() = {};
    CGameInput() = {};
    Static().inputOwners = 0;
    Game().usercmdInput = {};
    Keyboard::ResetKeyStatesForTests();
    Static().state = ConnState::Disconnected;
}

} // namespace Client
