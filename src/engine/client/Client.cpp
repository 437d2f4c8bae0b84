#include "engine/client/Client.h"

#include <cctype>
#include <charconv>
#include <deque>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/GraphicalTarget.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"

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

constexpr size_t kMaxReliableCommands = 256;
constexpr size_t kMaxReliableCommandLength = 1024;

struct ClientState {
    int connectionState = kClientUninitialized;
    std::deque<std::string> reliableCommands;
};

ClientState& State()
{
    static ClientState state;
    return state;
}

struct LegacyCvarDefault {
    const char* name;
    const char* value;
    int flags;
};

constexpr LegacyCvarDefault kClientCvars[] = {
    { "cl_noprint", "0", 0 },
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
    return State().connectionState;
}

void CL_SetConnectionState(int state)
{
    State().connectionState = state;
}

bool CL_PlayingDemo()
{
    return false;
}

void CL_QueueReliableCommand(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || std::iscntrl(static_cast<unsigned char>(text.front()))))
        text.remove_prefix(1);
    if (text.empty())
        return;
    ClientState& state = State();
    if (state.reliableCommands.size() >= kMaxReliableCommands)
        Sys::Drop("Client command overflow");
    // Each slot holds 1023 characters and the terminator.
    state.reliableCommands.emplace_back(text.substr(0, kMaxReliableCommandLength - 1));
}

std::vector<std::string> CL_PendingReliableCommands()
{
    const auto& commands = State().reliableCommands;
    return { commands.begin(), commands.end() };
}

void CL_ClearState()
{
    State() = ClientState {};
}

void CL_Init()
{
    CL_ClearState();
    CL_SetConnectionState(kClientDisconnected);
    Cvar_Get("cl_nodelta", "0", 0);
    // FIXME: the player's identity keys load here (CL_LoadRSAKeys) once the client connects.
    for (const LegacyCvarDefault& cvar : kClientCvars)
        Cvar_Get(cvar.name, cvar.value, cvar.flags);
}

void Con_Init()
{
    for (const LegacyCvarDefault& cvar : kConsoleCvars)
        Cvar_Get(cvar.name, cvar.value, cvar.flags);
}

void CL_Disconnect(bool showMainMenu)
{
    ClientState& state = State();
    state.reliableCommands.clear();
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
    state.connectionState = kClientDisconnected;
    if (showMainMenu)
        Cvar_Set("sv_cheats", "1");
}

void CL_ShutdownSubsystems()
{
    // The renderer's frame records are on the hunk: it stops, keeping its window, first.
    CL_ShutdownRenderer(false);
    Hunk_Clear();
}

void CL_ShutdownCGameVM() { }

void CL_SendDisconnect() { }

void CL_StopDemoRecording() { }

