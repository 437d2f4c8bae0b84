#include "engine/client/Client.h"

#include <cctype>
#include <charconv>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/ClientSeams.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/session/RsaKeys.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/browser/ServerBrowserCommands.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/network/NetConfig.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/cvar/LegacyCvar.h"

namespace {

using Cvar::Archive;
using Cvar::LegacyLatch;
using Cvar::ReadOnly;
using Cvar::Temporary;
using Cvar::UserInfo;

// cl_noprint, a legacy cvar read as its leading integer (0 when it has none), by name since
// it exists only once the client is initialised.
bool IsPrintingDisabled()
{
    std::string text = Cvar::GetValue("cl_noprint");
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value != 0;
}

[[maybe_unused]] const bool printingSwitchSet = (GraphicalTarget::SetDropLinesFunction(&IsPrintingDisabled), true);

Cvar::Cvar<std::string> cvar_name("name", "player display name", UserInfo | Archive, "UnnamedPlayer");
Cvar::Cvar<std::string> cvar_password("password", "client's password to get into the server", UserInfo, "");
Cvar::Cvar<int> cvar_snaps("snaps", "snapshots per second that the client wants from the server", UserInfo, 40);

// The client's commands in the order they register.
struct ClientCommand {
    const char* name;
    xcommand_t function;
};

constexpr ClientCommand kClientCommands[] = {
    { "cmd", &CL_ForwardCommandCmd },
    { "configstrings", &CL_ConfigstringsCmd },
    { "clientinfo", &CL_ClientInfoCmd },
    { "snd_restart", &CL_SndRestartCmd },
    { "vid_restart", &CL_VidRestartCmd },
    { "disconnect", &CL_DisconnectCmd },
    { "connect", &CL_ConnectCmd },
    { "reconnect", &CL_ReconnectCmd },
    { "localservers", &CL_LocalServersCmd },
    { "globalservers", &CL_GlobalServers_f },
    { "ping", &CL_PingCmd },
    { "serverstatus", &CL_ServerStatusCmd },
    { "showip", &NET_ShowIP },
    { "updatescreen", &SCR_RedrawScreen },
};

const char* PublicKeyText()
{
    return CL_PublicKeyText().c_str();
}

struct LegacyCvarDefault {
    const char* name;
    const char* value;
    int flags;
};

constexpr LegacyCvarDefault kClientCvars[] = {
    { "cl_noprint", "0", 0 },
    { "cl_altTab", "1", 0 },
    { "cl_timeout", "200", 0 },
    { "cl_timeNudge", "0", Temporary },
    { "cl_shownet", "0", Temporary },
    { "cl_showSend", "0", Temporary },
    { "cl_showTimeDelta", "0", Temporary },
    { "activeAction", "", Temporary },
    { "cl_autorecord", "0", Temporary },
    { "cl_aviFrameRate", "25", 0 },
    { "cl_aviMotionJpeg", "1", 0 },
    { "cl_yawspeed", "140", 0 },
    { "cl_pitchspeed", "140", 0 },
    { "cl_anglespeedkey", "1.5", 0 },
    { "cl_maxpackets", "125", 0 },
    { "cl_packetdup", "1", 0 },
    { "cl_run", "1", 0 },
    { "sensitivity", "5", Archive },
    { "cl_mouseAccel", "0", 0 },
    { "cl_freelook", "1", Archive },
    { "in_gameControllerAvailable", "0", ReadOnly },
    { "cl_mouseAccelStyle", "0", 0 },
    { "cl_mouseAccelOffset", "5", 0 },
    { "cl_showmouserate", "0", 0 },
    { "cl_allowDownload", "1", 0 },
    { "cl_doubletapdelay", "250", 0 },
    { "m_pitch", "0.022", Archive },
    { "m_yaw", "0.022", 0 },
    { "m_forward", "0.25", 0 },
    { "m_side", "0.25", 0 },
    { "m_filter", "0", Archive },
    { "j_pitch", "0.022", 0 },
    { "j_yaw", "-0.022", 0 },
    { "j_forward", "-0.25", 0 },
    { "j_side", "0.25", 0 },
    { "j_up", "1", 0 },
    { "j_pitch_axis", "3", 0 },
    { "j_yaw_axis", "4", 0 },
    { "j_forward_axis", "1", 0 },
    { "j_side_axis", "0", 0 },
    { "j_up_axis", "2", 0 },
    { "cl_consoleFontKerning", "0", 0 },
    { "cl_consoleCommand", "say", 0 },
    { "cl_altTab", "1", 0 },
    { "rate", "25000", Archive | UserInfo },
    { "cl_useMumble", "0", LegacyLatch },
    { "cl_mumbleScale", "0.0254", 0 },
};

constexpr LegacyCvarDefault kConsoleCvars[] = {
    { "con_animationSpeed", "3", 0 },
    { "con_animationType", "2", 0 },
    { "con_autoclear", "1", 0 },
    { "con_scrollLock", "2", 0 },
    { "con_prompt", "^3->", 0 },
    { "con_height", "55", 0 },
    { "con_colorRed", "0", 0 },
    { "con_colorBlue", "0.3", 0 },
    { "con_colorGreen", "0.18", 0 },
    { "con_colorAlpha", "0.5", 0 },
    { "con_margin", "10", 0 },
    { "con_horizontalPadding", "0", 0 },
    { "con_borderWidth", "1", 0 },
    { "con_borderColorRed", "1", 0 },
    { "con_borderColorBlue", "1", 0 },
    { "con_borderColorGreen", "1", 0 },
    { "con_borderColorAlpha", "0.2", 0 },
    { "con_debug", "0", 0 },
};

} // namespace

int CL_ConnectionState()
{
    return static_cast<int>(Client::Static().state);
}

void CL_SetConnectionState(int state)
{
    Client::Static().state = static_cast<Client::ConnState>(state);
}

bool CL_PlayingDemo()
{
    return Client::Connection().demoPlaying;
}

void CL_QueueReliableCommand(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || std::iscntrl(static_cast<unsigned char>(text.front()))))
        text.remove_prefix(1);
    if (text.empty())
        return;
    Client::ClientConnectionState& clc = Client::Connection();
    if (clc.lastQueuedCommand - clc.lastAckedCommand >= Client::kCommandRingSize)
        Sys::Drop("Client command overflow");
    ++clc.lastQueuedCommand;
    clc.commandRing[clc.lastQueuedCommand & (Client::kCommandRingSize - 1)]
        = text.substr(0, Client::kMaxCommandChars);
}

std::vector<std::string> CL_PendingReliableCommands()
{
    const Client::ClientConnectionState& clc = Client::Connection();
    std::vector<std::string> pending;
    for (int32_t sequence = clc.lastAckedCommand + 1; sequence <= clc.lastQueuedCommand; ++sequence)
        pending.push_back(clc.commandRing[sequence & (Client::kCommandRingSize - 1)]);
    return pending;
}

void CL_ForwardUnknownCommand(const Cmd::Args& args)
{
    const std::string& name = args.Argv(0);
    if (!name.empty() && name.front() == '-')
        return;
    if (CL_PlayingDemo() || CL_ConnectionState() <= kClientChallenging || name.empty() || name.front() == '+') {
        Log::DefaultLogger().Notice("Unknown command \"%s\"", name);
        return;
    }
    CL_QueueReliableCommand(args.Argc() > 1 ? args.EscapedArgs(0) : name);
}

void CL_ClearReliableCommands()
{
    Client::ClientConnectionState& clc = Client::Connection();
    clc.lastQueuedCommand = 0;
    clc.lastAckedCommand = 0;
    clc.commandRing.assign(Client::kCommandRingSize, {});
}

void CL_ClearState()
{
    Client::Static() = Client::ClientStatic {};
    Client::Connection() = Client::ClientConnectionState {};
    CL_ClearGameState();
}

void CL_Init()
{
    Log::DefaultLogger().Notice("----- %s -----", "Client Initialization");
    Con_Init();
    // FIXME: the console's commands ("toggleConsole", "clear", "condump", "search",
    // "searchDown", "grep") register here once the graphical console exists.
    CL_ClearState();
    CL_SetConnectionState(kClientDisconnected);
    Client::CL_AddButtonCommands();
    CL_AddKeyUpCommand();
    Cvar_Get("cl_nodelta", "0", 0);
    for (const LegacyCvarDefault& cvar : kClientCvars)
        Cvar_Get(cvar.name, cvar.value, cvar.flags);
    CL_LoadRSAKeys();
    CL_SetPublicKeyTextFunction(&PublicKeyText);
    for (const ClientCommand& command : kClientCommands)
        Cmd_AddCommand(command.name, command.function);
    Client::GetHandlers().clientPacket = CL_ProcessPacket;
    CL_SetServerMessageFunction(CL_ParseServerMessage);
    Cmd::ExecuteCommandBuffer();
    Cvar_Set("cl_running", "1");
    Log::DefaultLogger().Notice("----- %s -----", "Client Initialization Complete");
}

void CL_RemoveCommands()
{
    for (const ClientCommand& command : kClientCommands)
        Cmd_RemoveCommand(command.name);
    Client::CL_RemoveButtonCommands();
    Cmd_RemoveCommand("keyup");
}

void Con_Init()
{
    for (const LegacyCvarDefault& cvar : kConsoleCvars)
        Cvar_Get(cvar.name, cvar.value, cvar.flags);
}

void CL_ShutdownSubsystems()
{
    DL_Shutdown();
    CL_ShutdownCGameVM();
    // The renderer's frame records are on the hunk: it stops, keeping its window, first.
    CL_ShutdownRenderer(false);
    Hunk_Clear();
}

void CL_SendDisconnect()
{
    if (Cvar_VariableValue("cl_running") == 0.0f || !Client::StateAtLeast(Client::ConnState::Connected))
        return;
    CL_QueueReliableCommand("disconnect");
    if (CL_PlayingDemo())
        return;
    // Three at once: one of them should arrive.
    for (int i = 0; i < 3; ++i)
        CL_WriteUsercmdPacket();
}


