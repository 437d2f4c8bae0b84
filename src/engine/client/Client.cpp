/*
 * Brings the client up and takes its commands down again, mostly by walking tables and handing
 * functions to subsystems that call back later. CL_Init registers cvars, loads the keys, adds the
 * commands and then runs the buffered command text, so each stage can rely on the earlier ones.
 * CL_RemoveCommands walks the same command table, which keeps both ends in step. The printing
 * switch and three typed cvars are set up during static initialisation, before CL_Init runs.
 */
#include "engine/client/Client.h"

#include <charconv>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/ConsolePaste.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/input/ConsoleKeys.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/Connection.h"
#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/client/session/RsaKeys.h"
#include "engine/client/screen/ScreenRedraw.h"
#include "engine/client/screen/ScreenText.h"
#include "engine/client/browser/ServerBrowserCommands.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/log/Log.h"
#include "engine/network/NetConfig.h"
#include "engine/core/log/GraphicalTarget.h"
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
    // from_chars skips no blanks, takes no plus sign and leaves value alone when it fails, so
    // "on", "+1" and a number too big for int read as 0 and lines are kept, while "2x" reads as 2
    // and drops them.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value != 0;
}

// The call is made by this variable's initialiser, so the switch is in place before main; the
// comma expression merely gives the bool a value to hold.
[[maybe_unused]] const bool printingSwitchSet = (GraphicalTarget::SetDropLinesFunction(&IsPrintingDisabled), true);

Cvar::Cvar<std::string> cvar_name("name", "player display name", UserInfo | Archive, "UnnamedPlayer");
Cvar::Cvar<std::string> cvar_password("password", "client's password to get into the server", UserInfo, "");
Cvar::Cvar<int> cvar_snaps("snaps", "snapshots per second that the client wants from the server", UserInfo, 40);

// The client's commands in the order they register.
struct ClientCommand {
    const char* name;
    xcommand_t function;
};

// Both CL_Init and CL_RemoveCommands loop over this table, so a new row is registered and removed
// without further code.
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

// Name, default text and flags, registered by CL_Init. Units are up to the reader of each cvar:
// CL_Frame takes cl_timeout in seconds (200 becomes 200000 ms) and cl_aviFrameRate in frames per
// second (25 makes a 40 ms frame at timescale 1).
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

} // namespace

void CL_ConnectGraphicalConsole()
{
    // Both records are filled by position, so the order here has to follow the order of their
    // members.
    Client::GraphicalConsole() = { &Con_ToggleCmd, &Con_HandleKey, &Con_TypeChar };
    // The lambdas ask for the width, font and cgame when they are called, not now, so this can run
    // before any of these is up.
    Client::ConsoleHost() = {
        [] { return CL_GLConfig().vidWidth; },
        [] { return SCR_ConsoleFontCharWidth(CL_ScreenTarget(), 'W'); },
        [](const std::string& line) {
            // A console line typed while no cgame runs is dropped here rather than sent to an
            // absent module.
            if (cgvm.IsActive())
                cgvm.SendConsoleLineMsg(line);
        },
        &SCR_RedrawScreen,
    };
}

void CL_Init()
{
    Log::DefaultLogger().Notice("----- %s -----", "Client Initialization");
    Con_Init();
    CL_ConnectGraphicalConsole();
    CL_ClearState();
    Client::Static().state = Client::ConnState::Disconnected;
    Client::CL_AddButtonCommands();
    CL_AddKeyUpCommand();
    Cvar_Get("cl_nodelta", "0", 0);
    Cvar_GetAll(kClientCvars);
    CL_LoadRSAKeys();
    CL_SetPublicKeyTextFunction(&PublicKeyText);
    // Has to come before the command buffer runs below, or a buffered "connect" would not find its
    // command.
    for (const ClientCommand& command : kClientCommands)
        Cmd_AddCommand(command.name, command.function);
    CL_SetServerMessageFunction(CL_ParseServerMessage);
    Cmd::ExecuteCommandBuffer();
    Cvar_Set(kClientRunningCvar.name, "1");
    screenInitialized = true;
    Log::DefaultLogger().Notice("----- %s -----", "Client Initialization Complete");
}

// Undoes the registrations by name. The button, keyup and console commands are not in the table,
// since CL_Init adds them through their own functions, so each group needs its own removal here.
void CL_RemoveCommands()
{
    for (const ClientCommand& command : kClientCommands)
        Cmd_RemoveCommand(command.name);
    Client::CL_RemoveButtonCommands();
    Cmd_RemoveCommand("keyup");
    Con_RemoveCommands();
}
