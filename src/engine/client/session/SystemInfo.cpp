/*
 * Applies the server's system information, configstring 1, to the client. CL_ApplySystemInfo takes
 * the server id, loads the listed paks unless a local server is running, then walks the key and
 * value pairs and hands them to ApplyPair, which decides whether a cvar may change. Demo playback
 * ends after the paks and sets no cvars.
 */
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/InfoString.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"

namespace {

// A server may set only what the client lets servers set: cvars flagged for the system
// information, and names no cvar has yet, which it creates temporary.
void ApplyPair(const std::string& name, const std::string& value)
{
    Cvar::CvarRecord* record = Cvar::FindCvar(name);
    if (record) {
        if (record->flags & Cvar::SystemInfo)
            Cvar_Set(name.c_str(), value.c_str());
        return;
    }
    Cvar_Get(name.c_str(), value.c_str(), Cvar::Temporary);
    // Looked up again because the record did not exist before; the mark is set only if the name
    // now has one.
    if ((record = Cvar::FindCvar(name)))
        record->fromServer = true;
}

} // namespace

void CL_ApplySystemInfo()
{
    Client::ClientGame& cl = Client::Game();
    const Client::ClientConnectionState& clc = Client::Connection();
    const std::string& info = cl.configstrings[1];
    cl.mapServerId = std::atoi(Info_ValueForKey(info.c_str(), "sv_serverid"));

    bool ok = true;
    if (!Com_ServerRunning()) {
        FS::PakPath::ClearPaks();
        ok = FS_LoadServerPaks(Info_ValueForKey(info.c_str(), "sv_paks"), clc.demoPlaying);
    }
    if (ok && clc.demoPlaying)
        return;
    // Missing paks do not stop a live session that allows downloads: it goes on to the cvars.
    if (!ok) {
        if (Cvar_VariableValue("cl_allowDownload") == 0.0f)
            Sys::Drop("Client is missing paks but downloads are disabled");
        if (clc.demoPlaying)
            Sys::Drop("Client is missing paks needed by the demo");
    }

    // "\key\value\key\value"; a key without a value at the end takes the empty value.
    std::string_view rest = info;
    // For "\a\1\b" this applies a=1, then b with an empty value, and stops when nothing is left.
    // An empty key also stops it, so pairs after one are not applied. The view points into the
    // configstring, which must not change during the walk.
    for (;;) {
        if (!rest.empty() && rest.front() == '\\')
            rest.remove_prefix(1);
        const size_t keyEnd = rest.find('\\');
        const std::string key(rest.substr(0, keyEnd));
        if (key.empty())
            return;
        rest = keyEnd == std::string_view::npos ? std::string_view {} : rest.substr(keyEnd + 1);
        const size_t valueEnd = rest.find('\\');
        const std::string value(rest.substr(0, valueEnd));
        // Keeps the backslash, which the next round strips. The key's separator is skipped at once
        // instead, so that in "\a\\b\2" the value of a is empty and b is still found.
        rest = valueEnd == std::string_view::npos ? std::string_view {} : rest.substr(valueEnd);
        ApplyPair(key, value);
    }
}
