#pragma once

#include <cstdint>

#include "engine/network/Message.h"

// The opcodes of server-to-client messages, one byte each in a packed message. The client's
// parser reads the same table.
enum class svc_ops_e : int32_t {
    svc_bad = 0, // never written
    svc_nop = 1, // filler (sv_padPackets)
    svc_gamestate = 2,
    svc_configstring = 3, // inside the gamestate
    svc_baseline = 4, // inside the gamestate
    svc_serverCommand = 5, // one reliable command
    svc_download = 6, // a download block
    svc_snapshot = 7,
    svc_EOF = 8, // end of a message, and of the gamestate's own part
};

inline void SV_WriteOp(msg_t& msg, svc_ops_e op)
{
    MSG_WriteByte(&msg, static_cast<int32_t>(op));
}
