#pragma once

#include <cstdint>

// Client-to-server opcodes, one byte each.
enum class clc_ops_e : int32_t {
    clc_move = 2, // user commands, delta against the acknowledged snapshot
    clc_moveNoDelta = 3, // user commands, asking for a full snapshot
    clc_clientCommand = 4, // one reliable command
    clc_EOF = 5,
};
