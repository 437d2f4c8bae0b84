/*
 * Takes the client to a server and away from it again. A connect command parses the address, tears
 * down the old connection and leaves a state in Client::Static(); CL_CheckForResend then sends the
 * packet that state calls for, repeating it while the state lasts. Client::Static() survives a
 * disconnect, while Client::Connection() and Client::Game() are replaced by fresh values, so
 * anything meant for the new connection must be written after CL_Disconnect. Local maps take a
 * shortcut that can keep an existing loopback connection.
 */
#include "engine/client/session/Connection.h"

#include "engine/client/input/KeyStates.h"

#include <array>
#include <cstring>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/client/browser/AddressFamilyArgument.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/records/ClientFrame.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/Demos.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/cgame/MumbleLink.h"
#include "engine/client/screen/VideoCapture.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/InfoString.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakSets.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetPacket.h"
#include "engine/server/ServerMain.h"

using Client::ConnState;

namespace {

// In client time; a request goes out again once exactly this much has passed.
constexpr int kResendMsec = 3000;
constexpr size_t kMaxServerText = 255;
constexpr size_t kMaxPassword = 63;
constexpr std::string_view kScheme = "ozt://";

// Null until CL_SetPublicKeyTextFunction is called; the connect request then passes an empty key
// text.
PublicKeyTextFunction publicKeyText = nullptr;

// Folds only the ASCII letters, independent of the locale. Equal sizes are required first, which
// also keeps b[i] in range.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

int NetQport()
{
    return static_cast<int>(Cvar_VariableValue("net_qport"));
}

// The connect request: the marker and "connect " in clear, the quoted user info coded.
void SendConnectRequest()
{
    Client::ClientConnectionState& clc = Client::Connection();
    // Zero-filled, and the copy stops one byte short, so the text stays terminated even when the
    // user info fills it.
    std::array<char, MAX_INFO_STRING> info {};
    std::strncpy(info.data(), Cvar::InfoString(Cvar::UserInfo, Cvar::InfoSize::Normal), info.size() - 1);
    // The handshake's keys go into the local copy only; the user info cvars do not gain them.
    Info_SetValueForKey(info.data(), "protocol", "86", false);
    Info_SetValueForKey(info.data(), "qport", std::to_string(NetQport()).c_str(), false);
    Info_SetValueForKey(info.data(), "challenge", clc.challenge.c_str(), false);
    Info_SetValueForKey(info.data(), "pubkey", publicKeyText ? publicKeyText() : "", false);
    // Quoted so that the info string reaches the server as one argument even if a value contains
    // spaces.
    std::string text = Str::Format("connect %s", Cmd_QuoteString(info.data()));
    if (text.size() > MAX_INFO_STRING - 1)
        text.resize(MAX_INFO_STRING - 1);

    std::array<uint8_t, kMaxMsgLen> buffer {};
    msg_t msg;
    MSG_InitOOB(&msg, buffer.data(), kMaxMsgLen);
    MSG_WriteData(&msg, kOutOfBandMarker, 4);
    MSG_WriteData(&msg, text.data(), static_cast<int32_t>(text.size()));
    // The offset 12 is the 4 marker bytes plus the 8 of "connect ". They stay readable, so the
    // receiver can recognise the command before decoding the rest. Changing the command word means
    // changing this number.
    Huff_Compress(&msg, 12);
    NET_SendPacket(netSource_t::client, msg.usedBytes, msg.data, clc.handshakeAddress);
    // The request carried the complete user info, so changes made before it need not be sent
    // again.
    Cvar::ClearChangedFlags(Cvar::UserInfo);
}

// CL_Disconnect, with a drop inside it reported as one of the caller's.
void DisconnectFor(bool showMainMenu, const char* during)
{
    try {
        CL_Disconnect(showMainMenu);
    } catch (const Sys::DropErr& error) {
        // Names the operation that was under way, as in "CL_Disconnect error during /connect:
        // ...".
        Sys::Drop("CL_Disconnect error during %s: %s", during, error.message());
    }
}

// The user info as key and value lines, secret values masked.
void PrintUserInfo(const char* info)
{
    std::string_view text = info;
    if (!text.empty() && text.front() == '\\')
        text.remove_prefix(1);
    // Each pass takes one key and one value off the front. From "name\Bob\snaps\40" the first pass
    // takes "name" and "Bob" and leaves "snaps\40". A last key without a value is printed with an
    // empty one and ends the loop.
    while (!text.empty()) {
        size_t keyEnd = text.find('\\');
        std::string key(text.substr(0, keyEnd));
        std::string value;
        if (keyEnd == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(keyEnd + 1);
            size_t valueEnd = text.find('\\');
            value = std::string(text.substr(0, valueEnd));
            text = valueEnd == std::string_view::npos ? std::string_view {} : text.substr(valueEnd + 1);
        }
        // An empty secret is left empty, so the output still shows that none is set.
        if (Cvar::IsSecret(key) && !value.empty())
            value = std::string(Cvar::kSecretMask);
        Cmd::CmdBase::Print("%-20s%s", key, value);
    }
}

} // namespace

void CL_SetPublicKeyTextFunction(PublicKeyTextFunction function)
{
    publicKeyText = function;
}

void CL_ConnectCmd()
{
    const int argc = Cmd_Argc();
    if (argc != 2 && argc != 3) {
        Cmd_PrintUsage("[-4|-6] <server>");
        return;
    }
    const Net::AddressFamily family = CL_AddressFamilyArgument(argc == 3 ? Cmd_Argv(1) : nullptr);

    std::string server = Cmd_Argv(argc - 1);
    // Must come before the search for '/', which would otherwise stop at the slashes of the
    // scheme.
    if (server.size() >= kScheme.size() && EqualsIgnoringCase(std::string_view(server).substr(0, kScheme.size()), kScheme))
        server.erase(0, kScheme.size());
    // The first '@' ends the password. Only 63 characters are stored, but the whole part is
    // erased: a password of 70 loses its last 7 and the host is unaffected.
    if (size_t at = server.find('@'); at != std::string::npos) {
        Cvar_Set("password", server.substr(0, std::min(at, kMaxPassword)).c_str());
        server.erase(0, at + 1);
    }
    // Done after the password is gone, so a '/' inside the password does not cut off the host.
    if (size_t slash = server.find('/'); slash != std::string::npos)
        server.resize(slash);

    Client::ClientStatic& cls = Client::Static();
    cls.serverText = server.substr(0, kMaxServerText);
    std::string command;
    // Rebuilt from the arguments as typed, not from the stripped server, so that a reconnect
    // repeats the address family and password too. Escaping keeps the "//" of a scheme from
    // starting a comment on replay.
    for (int i = 0; i < argc; ++i) {
        if (i)
            command += ' ';
        command += Cmd::Escape(Cmd_Argv(i));
    }
    cls.lastConnectCommand = command.substr(0, 1023);

    Audio::StopAllSounds();
    Client::Connection().lastServerText.clear();
    // A loopback connect would otherwise reach the local server that is about to go away.
    if (Com_ServerRunning() && cls.serverText == "loopback")
        SV_Shutdown("Server quit");
    Cvar_Set("sv_killserver", "1");
    // Runs a server frame at once, so that the server can act on sv_killserver before the client
    // disconnects.
    SV_Frame(0);
    // Replaces the connection record, so the address and handshake fields below can only be filled
    // afterwards.
    DisconnectFor(true, "/connect");
    Con_ForceClose();

    Client::ClientConnectionState& clc = Client::Connection();
    int resolved = NET_StringToAdr(cls.serverText.c_str(), clc.handshakeAddress, family);
    if (resolved == Net::kStringToAdrFailed) {
        // The server text and the stored command are kept, so a reconnect can try the same address
        // again.
        Log::DefaultLogger().Notice("Bad server address");
        cls.state = ConnState::Disconnected;
        return;
    }
    // Port 0 means that none was given. The field is in network byte order, so the default is
    // converted.
    if (clc.handshakeAddress.port == 0)
        clc.handshakeAddress.port = Net::HostToNetwork16(Net::kDefaultPort);
    const std::string address = NET_AddressToString(clc.handshakeAddress, true);
    Log::DefaultLogger().Debug("%s resolved to %s", cls.serverText, address);

    // Loopback needs no challenge from the server and goes straight to the connect request.
    cls.state = clc.handshakeAddress.type == Net::AddressType::Loopback ? ConnState::Challenging : ConnState::Connecting;
    Cvar_Set("com_errorMessage", "");
    cls.inputOwners = 0;
    // Far enough back that the next CL_CheckForResend sends at once: at client time 0 the
    // difference is 99999, well over 3000.
    clc.lastHandshakeTime = -99999;
    clc.handshakeCount = 0;
    Cvar_Set("cl_currentServerAddress", cls.serverText.c_str());
    Cvar_Set("cl_currentServerIP", address.c_str());
}

void CL_ReconnectCmd()
{
    const Client::ClientStatic& cls = Client::Static();
    if (cls.serverText.empty())
        Log::DefaultLogger().Notice("Can't reconnect to nothing.");
    else if (cls.lastConnectCommand.empty())
        Log::DefaultLogger().Notice("Can't reconnect to localhost.");
    else
        Cmd::BufferCommandText(cls.lastConnectCommand);
}

void CL_DisconnectCmd()
{
    // Tears nothing down itself; that is left to whoever catches the drop. The false marks it as
    // an intended end and not an error.
    throw Sys::DropErr(false, "Disconnecting.");
}

void CL_ForwardCommandCmd()
{
    // A demo can be in the Active state too, but there is no server to take the command.
    if (Client::Static().state != ConnState::Active || Client::Connection().demoPlaying) {
        Log::DefaultLogger().Notice("Not connected to a server.");
        return;
    }
    if (Cmd_Argc() < 2)
        return;
    std::string text;
    // Starts at 1 to leave out "cmd" itself; the escaping preserves the argument boundaries.
    for (int i = 1; i < Cmd_Argc(); ++i) {
        if (i > 1)
            text += ' ';
        text += Cmd::Escape(Cmd_Argv(i));
    }
    if (text.size() > 8191)
        text.resize(8191);
    CL_QueueReliableCommand(text);
}

void CL_ForwardUnknownCommand(const Cmd::Args& args)
{
    // Names starting with '-' are ignored without a message, while those starting with '+' are
    // reported below. Neither kind is forwarded to the server.
    const std::string& name = args.Argv(0);
    if (!name.empty() && name.front() == '-')
        return;
    if (CL_PlayingDemo() || !Client::StateAtLeast(ConnState::Connected) || name.empty() || name.front() == '+') {
        Log::DefaultLogger().Notice("Unknown command \"%s\"", name);
        return;
    }
    // A lone name goes out as it is; with arguments, the whole line from the name on is escaped.
    CL_QueueReliableCommand(args.Argc() > 1 ? args.EscapedArgs(0) : name);
}

void CL_ConfigstringsCmd()
{
    if (Client::Static().state != ConnState::Active) {
        Cmd::CmdBase::Print("Not connected to a server.");
        return;
    }
    const auto& configstrings = Client::Game().configstrings;
    for (size_t i = 0; i < configstrings.size(); ++i) {
        if (!configstrings[i].empty())
            Cmd::CmdBase::Print("%4i: %s", static_cast<int>(i), configstrings[i]);
    }
}

void CL_ClientInfoCmd()
{
    Cmd::CmdBase::Print("--------- Client Information ---------");
    Cmd::CmdBase::Print("state: %s", std::to_string(static_cast<int>(Client::Static().state)));
    Cmd::CmdBase::Print("Server: %s", Client::Static().serverText);
    Cmd::CmdBase::Print("User info settings:");
    PrintUserInfo(Cvar::InfoString(Cvar::UserInfo, Cvar::InfoSize::Normal));
    Cmd::CmdBase::Print("--------------------------------------");
}

void CL_CheckForResend()
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    // Does nothing during a demo, outside the two handshake states, or before the interval is
    // over, so it can be called every frame.
    if (clc.demoPlaying || (cls.state != ConnState::Connecting && cls.state != ConnState::Challenging)
        || cls.clientTime - clc.lastHandshakeTime < kResendMsec)
        return;
    clc.lastHandshakeTime = cls.clientTime;
    clc.handshakeCount++;
    switch (cls.state) {
    case ConnState::Connecting:
        NET_OutOfBandPrint(netSource_t::client, clc.handshakeAddress, "getchallenge");
        return;
    case ConnState::Challenging:
        SendConnectRequest();
        return;
    // The check at the top has already returned for these states. Listing them without a default
    // lets the compiler point out a new enumerator.
    case ConnState::Uninitialized:
    case ConnState::Disconnected:
    case ConnState::Connected:
    case ConnState::Downloading:
    case ConnState::Loading:
    case ConnState::Primed:
    case ConnState::Active:
        break;
    }
    Sys::Error("CL_CheckForResend: bad cls.state");
}

void CL_ClearGameState()
{
    Client::Game() = Client::ClientGame {};
}

void CL_ClearState()
{
    // Unlike CL_Disconnect, this also wipes the static record, including the server text and the
    // command that reconnect needs, and it sends nothing.
    Client::Static() = Client::ClientStatic {};
    Client::Connection() = Client::ClientConnectionState {};
    CL_ClearGameState();
}

void CL_Disconnect(bool showMainMenu)
{
    if (!Com_ClientRunning())
        return;
    // Comes first because it needs the state, the address and the demo flag that the lines below
    // reset.
    CL_SendDisconnect();
    CL_UnlinkMumble();
    CL_CloseDemos();
    CL_CloseDownloadFile();
    CL_FinishAVIFile();
    Cvar_Set("cl_downloadName", "");
    if (showMainMenu)
        Cvar::SetValueForce("sv_cheats", "1");
    CL_ClearGameState();
    // Assigned over the existing object, so references to it held by callers stay valid but now
    // see default values.
    Client::Connection() = Client::ClientConnectionState {};
    // Also drops the "disconnect" queued above, so it cannot leak into the next connection.
    CL_ClearReliableCommands();
    FS::PakPath::ClearPaks();
    FS_LoadBasePaks();
    // The menus come back in a fresh module.
    if (cgvm.IsActive() && Client::StateAtLeast(ConnState::Connecting)) {
        // Decided by the state from before the disconnect: a module that was only showing the
        // menus is not restarted.
        CL_ShutdownCGameVM();
        cgvm.Start();
        cgvm.SendGLConfigMsg();
    }
    Keyboard::SetBindingTeam(0);
    // Set last, because both the farewell packets and the module restart depend on the old state.
    Client::Static().state = ConnState::Disconnected;
}

void CL_SendDisconnect()
{
    if (!Com_ClientRunning() || !Client::StateAtLeast(Client::ConnState::Connected))
        return;
    // Queued before the demo check, so during playback the command is recorded in the queue but no
    // packet is written.
    CL_QueueReliableCommand("disconnect");
    if (CL_PlayingDemo())
        return;
    // Three at once: one of them should arrive.
    for (int i = 0; i < 3; ++i)
        CL_WriteUsercmdPacket();
}

void CL_PrepareForLocalMap()
{
    Con_ForceClose();
    Client::ClientStatic& cls = Client::Static();
    cls.inputOwners = 0;
    // Anything but an established loopback connection is dropped and begun anew; an established
    // one is kept and only cleared for the new map.
    if (!Client::StateAtLeast(ConnState::Connected) || !EqualsIgnoringCase(cls.serverText, "loopback")) {
        DisconnectFor(false, "map load");
        // These follow the disconnect because it leaves the state at Disconnected. The empty
        // command makes reconnect refuse for a local game.
        cls.serverText = "loopback";
        cls.lastConnectCommand.clear();
        cls.state = ConnState::Challenging;
        Client::RunRedrawStep();
        Client::ClientConnectionState& clc = Client::Connection();
        // Makes the request due immediately: at client time 0 the difference is 3000, which is no
        // longer below the interval.
        clc.lastHandshakeTime = -3000;
        (void)NET_StringToAdr("loopback", clc.handshakeAddress, Net::AddressFamily::Any);
        CL_CheckForResend();
        return;
    }
    // Steps back from a later state such as Active, so the new map is entered over the same
    // connection without a handshake.
    cls.state = ConnState::Connected;
    cls.cgameInfoText.clear();
    Client::Connection().lastServerText.clear();
    // Empties only the strings; the rest of the game record is kept, unlike with
    // CL_ClearGameState.
    for (std::string& configstring : Client::Game().configstrings)
        configstring.clear();
    Client::Connection().lastSendTime = -9999;
    Client::RunRedrawStep();
}
