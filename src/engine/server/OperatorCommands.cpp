/*
 * Shows the operator the state of the server: a status table with a row for each client slot in
 * use, and listings of the server and system info cvars. The status command is a static object
 * that outlives any one server, so it tests for itself whether one runs. The other commands are
 * added and removed by name through a pair of functions. The version, time and CPU texts of the
 * table come from functions of their own, which read shared server state or format what they are
 * given.
 */
#include "engine/server/OperatorCommands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/Version.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetFields.h"
#include "engine/server/connectionless/Connectionless.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/MapRestart.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/ServerMain.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/MaxClients.h"

namespace {

constexpr const char* kNotRunning = "Server is not running.";
// The player state's persistent score, which the status table shows.
constexpr size_t kScoreOffset = 16;
constexpr size_t kMaxConnectionTextLength = 10;

bool ServerRunning()
{
    return Com_ServerRunning();
}

// Reads the score straight from the game module's client records. With records of 1000 bytes,
// client 2 has its score at byte 2016. The result is 0 when there are no records, when the number
// is past the last one, or when a record is shorter than the 20 bytes needed to hold the score.
// The number has to be a slot index, from 0 up.
int32_t Score(int clientNum)
{
    if (!levelState.gameClients || clientNum >= levelState.gameClientCount
        || static_cast<size_t>(levelState.gameClientSize) < kScoreOffset + sizeof(int32_t))
        return 0;
    int32_t score = 0;
    // Copied by bytes because the address need not be aligned for an int32_t.
    std::memcpy(&score, levelState.gameClients + static_cast<size_t>(clientNum) * static_cast<size_t>(levelState.gameClientSize) + kScoreOffset,
        sizeof(score));
    return score;
}

// A primed or active client shows its ping. A number of more than ten characters, such as
// -1000000000, would break the table's column and is shown as ERROR.
std::string ConnectionText(const serverClient_t& client)
{
    switch (client.state) {
    case clientState_t::CS_CONNECTED:
        return "CONNECTED";
    case clientState_t::CS_ZOMBIE:
        return "ZOMBIE";
    case clientState_t::CS_FREE:
    case clientState_t::CS_PRIMED:
    case clientState_t::CS_ACTIVE:
        break;
    }
    std::string ping = std::to_string(client.ping);
    return ping.size() > kMaxConnectionTextLength ? "ERROR" : ping;
}

class StatusCmd : public Cmd::StaticCmd {
public:
    StatusCmd()
        : StaticCmd("status", Cmd::SYSTEM, "Shows a table with server and player information")
    {
    }

    void Run(const Cmd::Args&) const override
    {
        if (!ServerRunning()) {
            Print(kNotRunning);
            return;
        }
        // A missing cvar counts as 0, which gives a table without rows.
        const LegacyCvar* maxClientsCvar = Cvar_FindVar(kMaxClientsCvar.name);
        const int maxClients = maxClientsCvar ? maxClientsCvar->intValue : 0;
        // The smaller number bounds both loops, so a cvar raised above the size of svs.clients
        // does not index past its end.
        const int slots = std::min(maxClients, static_cast<int>(svs.clients.size()));
        int players = 0;
        // Zombies count as players too, which keeps the total equal to the number of rows below.
        for (int i = 0; i < slots; ++i)
            players += svs.clients[static_cast<size_t>(i)].state != clientState_t::CS_FREE ? 1 : 0;

        Print("(begin server status)\nhostname: %s\nversion:  %s\nprotocol: %d\ncpu:      %.0f%%\ntime:     %s\nmap:      %s\n"
              "players:  %d / %d\nnum score connection address                port   name\n"
              "--- ----- ---------- ---------------------- ------ ----",
            Cvar_VariableString("sv_hostname"), SV_StatusVersionText(), kProtocolVersion, SV_CpuShare(),
            SV_StatusTimeText(svs.time), Cvar_VariableString("mapname"), players, maxClients);
        for (int i = 0; i < slots; ++i) {
            const serverClient_t& client = svs.clients[static_cast<size_t>(i)];
            if (client.state == clientState_t::CS_FREE)
                continue;
            Print("%3i %5i %10s %-22s %-6i %s", i, Score(i), ConnectionText(client),
                NET_AddressToString(client.netchan.remoteAddress, false), client.netchan.qport, client.name);
        }
        Print("(end server status)");
    }
};

StatusCmd statusCmdRegistration;

// The check is made on each call because both callers are public functions that can be reached
// without the command registration.
void PrintInfo(const char* title, uint32_t flag, Cvar::InfoSize size)
{
    if (!ServerRunning()) {
        Cmd::CmdBase::Print(kNotRunning);
        return;
    }
    Cmd::CmdBase::Print(title);
    Info_Print(Cvar::InfoString(flag, size));
}

} // namespace

std::string SV_StatusVersionText()
{
    return Str::Format("%s %s on %s Engine %s", Version::kProductName, Version::kVersion, Version::kEngineName,
        Version::kVersion);
}

// 65000 gives "01:05" and 3725000 gives "01:02:05". Hours are not wrapped at 24, so a long run
// shows a growing hour count.
std::string SV_StatusTimeText(int milliseconds)
{
    std::string text;
    if (milliseconds / 3600000 != 0)
        text = Str::Format("%02d:", milliseconds / 3600000);
    return text + Str::Format("%02d:%02d", (milliseconds / 60000) % 60, (milliseconds / 1000) % 60);
}

// One busy second and three idle ones give 25. The test for zero avoids dividing 0 by 0.
double SV_CpuShare()
{
    const double total = SV_LastBusySeconds() + SV_LastIdleSeconds();
    return total == 0.0 ? 0.0 : 100.0 * SV_LastBusySeconds() / total;
}

void SV_Serverinfo_f()
{
    PrintInfo("Server info settings:", Cvar::ServerInfo, Cvar::InfoSize::Normal);
}

void SV_Systeminfo_f()
{
    PrintInfo("System info settings:", Cvar::SystemInfo, Cvar::InfoSize::Big);
}

// Has to be called once the server counts as running; a call before that registers nothing and is
// not repeated later.
void SV_AddOperatorCommands()
{
    if (!ServerRunning())
        return;
    Cmd_AddCommand("fieldinfo", SV_FieldInfo_f);
    Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
    Cmd_AddCommand("map_restart", SV_MapRestart_f);
    Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
    Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
}

void SV_RemoveOperatorCommands()
{
    // This list has to match the names added above: one left out would stay registered after the
    // server is gone.
    for (const char* name : {"fieldinfo", "heartbeat", "map_restart", "serverinfo", "systeminfo"})
        Cmd_RemoveCommand(name);
}
