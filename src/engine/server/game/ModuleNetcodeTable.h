#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/network/NetFields.h"

namespace VM {
class VMBase;
}

// Asks a game module for its player-state field table (the netcode-table request) and
// returns it as the delta code's rows with the module's player-state size, unchecked:
// MSG_InitNetcodeTable judges them.
[[nodiscard]] std::pair<std::vector<netField_t>, int32_t> RequestNetcodeTable(VM::VMBase& vm);
