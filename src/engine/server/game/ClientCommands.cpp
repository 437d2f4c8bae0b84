/*
 * Runs the commands a client sends reliably, each number once and in order. SV_ClientCommand reads
 * a number and its text, skips repeats, drops the client on a gap, and otherwise takes a flood
 * verdict from AdmitCommand before it calls SV_ExecuteClientCommand. There the built-in table is
 * tried first; the verdict counts only for text that no entry took and that would go on to the
 * game module. The state between packets sits in the client record: lastClientCommand for the
 * numbering, nextReliableTime for the flood allowance.
 */
#include <cstring>
#include <string_view>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/network/Message.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/downloads/DownloadCommands.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/ServerLog.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/clients/Userinfo.h"

namespace {

// A client may send one command that is not exempt per this many milliseconds.
constexpr int kReliableCommandMsec = 800;

struct ClientCommand {
    const char* name;
    void (*handler)(serverClient_t& client, const Cmd::Args& args);
    bool allowedWhenOld; // from a client still holding an earlier map's server id
};

constexpr ClientCommand kClientCommands[] = {
    {"userinfo", SV_UpdateUserinfo_f, false},
    {"disconnect", SV_Disconnect_f, true},
    {"download", SV_BeginDownload_f, false},
    {"nextdl", SV_NextDownload_f, false},
    {"stopdl", SV_StopDownload_f, false},
    {"donedl", SV_DoneDownload_f, false},
    {"wwwdl", SV_WWWDownload, false},
};

// Team changes and score requests must get through however fast they come.
bool IsFloodExempt(const char* text)
{
    const std::string_view command(text);
    // The first three match as prefixes, so "scores" passes too; the last must be the whole text,
    // in upper or lower case.
    return command.starts_with("team") || command.starts_with("setspawnpt") || command.starts_with("score")
        || Zk_stricmp(text, "forcetapout") == 0;
}

bool IsFloodProtected(const serverClient_t& client)
{
    return !Com_ClientRunning() && client.state == clientState_t::CS_ACTIVE
        && Cvar_VariableValue("sv_floodProtect") != 0.0f;
}

// Whether the command may run: a command that is not exempt spends the client's allowance.
bool AdmitCommand(serverClient_t& client, const char* text)
{
    if (IsFloodExempt(text))
        return true;
    // Admitted at 10000, a command moves the limit to 10800. One refused at 10500 leaves it there,
    // so refusals do not lengthen the wait.
    if (svs.time >= client.nextReliableTime) {
        client.nextReliableTime = svs.time + kReliableCommandMsec;
        return true;
    }
    return !IsFloodProtected(client);
}

} // namespace

bool SV_ClientCommand(serverClient_t& client, msg_t& msg, bool old)
{
    // Number and text are both read before any check, so a skipped repeat still leaves the read
    // position at the next opcode.
    const int32_t number = MSG_ReadLong(&msg);
    const char* text = MSG_ReadString(&msg);
    // Clients resend their commands until the server acknowledges them.
    if (number <= client.lastClientCommand)
        return true;
    Log::DefaultLogger().Debug("clientCommand: %s^* : %i : %s", client.name, number, text);

    // After 4, a 6 means 6 - 4 - 1 = 1 lost command.
    if (number > client.lastClientCommand + 1) {
        Log::DefaultLogger().Notice("Client %s lost %i clientCommands", client.name, number - client.lastClientCommand - 1);
        if (client.state != clientState_t::CS_ZOMBIE)
            SV_DropClient(client, "Lost reliable commands");
        return false;
    }

    const bool clientOK = AdmitCommand(client, text);
    SV_ExecuteClientCommand(client, text, clientOK, old);
    // Set even when the text was refused, so a resend of it counts as a repeat.
    client.lastClientCommand = number;
    Zk_strncpyz(client.lastClientCommandString, text, sizeof(client.lastClientCommandString));
    return true;
}

void SV_ExecuteClientCommand(serverClient_t& client, const char* text, bool clientOK, bool old)
{
    Log::DefaultLogger().Debug("EXCL: %s", text);
    const Cmd::Args args(text);
    if (args.Argc() == 0)
        return;
    ClientCommandsLog().Debug("Client %s sent command '%s'", client.name, text);

    for (const ClientCommand& command : kClientCommands) {
        // From an old client "userinfo" matches no entry here and goes on as ordinary text for the
        // game module.
        if (args.Argv(0) != command.name || (old && !command.allowedWhenOld))
            continue;
        command.handler(client, args);
        return;
    }
    if (!clientOK) {
        Log::DefaultLogger().Debug("client text ignored for %s^*: %s", client.name, args.Argv(0).c_str());
        return;
    }
    if (levelState.state == serverState_t::SS_GAME)
        SV_GameClientCommand(SV_ClientNum(client), text);
}

void SV_Disconnect_f(serverClient_t& client, const Cmd::Args&)
{
    SV_DropClientIfConnected(client, "disconnected");
}
