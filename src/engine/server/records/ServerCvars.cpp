// The typed cvars that tell clients and browsers what the server runs. Only the server sets
// them, forcing them past their read-only flag: the map start sets "pakname" and "sv_paks".

#include <string>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/protocol/ProtocolVersion.h"

namespace {

Cvar::Cvar<int> sv_protocol("protocol", "network protocol version number", Cvar::ServerInfo | Cvar::ReadOnly,
    kProtocolVersion);
Cvar::Cvar<std::string> sv_pakname("pakname", "pak containing current map", Cvar::ServerInfo | Cvar::ReadOnly, "");
Cvar::Cvar<std::string> sv_paks("sv_paks", "currently loaded paks", Cvar::SystemInfo | Cvar::ReadOnly, "");

} // namespace
