#include "engine/client/session/ConnectionlessPackets.h"

#include <string>
#include <strings.h>

#include "engine/client/session/Demos.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/browser/RconClient.h"
#include "engine/client/browser/ServerBrowser.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetPacket.h"

namespace {

using Client::ConnState;

constexpr size_t kMaxServerText = 255;
constexpr std::string_view kErrorDialog = "[err_dialog]";
constexpr int kDisconnectSilenceMsec = 2999;

ServerMessageFunction parseServerMessage = nullptr;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// The server being joined or the one the channel talks to: the only hosts whose text the
// client shows or echoes.
bool IsServer(const netAddress_t& from)
{
    const Client::ClientConnectionState& clc = Client::Connection();
    return NET_CompareAdr(from, clc.handshakeAddress)
        || (Client::StateAtLeast(ConnState::Connected) && NET_CompareAdr(from, clc.channel.remoteAddress));
}

void ChallengeResponse(const netAddress_t& from, const Cmd::Args& args)
{
    Client::ClientConnectionState& clc = Client::Connection();
    if (Client::Static().state != ConnState::Connecting) {
        CL_RconChallengeResponse(from, args);
        return;
    }
    if (args.Argc() < 2)
        return;
    // A server may answer from another port, but not another host: one that merely answers
    // first must not take the handshake over.
    if (!NET_CompareBaseAdr(from, clc.handshakeAddress)) {
        Logger().Debug("challengeResponse from %s ignored", NET_AddressToString(from, true));
        return;
    }
    clc.challenge = args.Argv(1);
    Client::Static().state = ConnState::Challenging;
    clc.lastHandshakeTime = -99999;
    clc.handshakeCount = 0;
    clc.handshakeAddress = from;
    Logger().Debug("challenge: %s", clc.challenge);
}

void ConnectResponse(const netAddress_t& from)
{
    Client::ClientConnectionState& clc = Client::Connection();
    const ConnState state = Client::Static().state;
    if (Client::StateAtLeast(ConnState::Connected)) {
        Logger().Notice("Dup connect received. Ignored.");
        return;
    }
    if (state != ConnState::Challenging) {
        Logger().Notice("connectResponse packet while not connecting. Ignored.");
        return;
    }
    if (!NET_CompareAdr(from, clc.handshakeAddress)) {
        Logger().Notice("connectResponse from a different address. Ignored.");
        Logger().Notice("%s should have been %s", NET_AddressToString(from, true),
            NET_AddressToString(clc.handshakeAddress, true));
        return;
    }
    Netchan_Setup(netSource_t::client, clc.channel, from, static_cast<int32_t>(Cvar_VariableValue("net_qport")));
    Client::Static().state = ConnState::Connected;
    clc.lastSendTime = -9999;
}

[[noreturn]] void DropForServerDisconnect()
{
    Cvar_Set("com_errorMessage", "Server disconnected for unknown reason");
    Sys::Drop("Server disconnected for unknown reason");
}

// Only a server that has gone silent is believed: a forged "disconnect" cannot end a
// connection that is alive. One that came while the server was still talking (in the middle
// of a download, say) is kept, and ends the connection once the server is silent after it.
void ServerDisconnect(const netAddress_t& from)
{
    Client::ClientConnectionState& clc = Client::Connection();
    if (!Client::StateAtLeast(ConnState::Connecting) || !NET_CompareAdr(from, clc.channel.remoteAddress))
        return;
    if (Client::Static().clientTime - clc.lastReceiveTime > kDisconnectSilenceMsec)
        DropForServerDisconnect();
    clc.pendingDisconnectTime = Client::Static().clientTime;
}

void Print(const netAddress_t& from, msg_t& msg)
{
    Client::ClientConnectionState& clc = Client::Connection();
    std::string text = MSG_ReadBigString(&msg);
    if (!IsServer(from) && !CL_RconAwaits(from) && !CL_BrowserAwaits(from)) {
        Logger().Debug("print from %s ignored", NET_AddressToString(from, true));
        return;
    }
    if (text.size() >= kErrorDialog.size() && strncasecmp(text.c_str(), kErrorDialog.data(), kErrorDialog.size()) == 0
        && NET_CompareAdr(from, clc.handshakeAddress)) {
        clc.lastServerText = text.substr(kErrorDialog.size(), kMaxServerText);
        Sys::Drop("^3Server disconnected:\n^7%s", clc.lastServerText);
    }
    clc.lastServerText = text.substr(0, kMaxServerText);
    Logger().Notice("%s", text);
}

// The master's lists are binary: their entries follow the word at once, and the tokeniser
// would take an entry's backslash as an escape that joins its bytes to the word. They are
// known by the word itself, ended by a 0 byte, a separator or the end of the datagram.
bool MasterList(const netAddress_t& from, msg_t& msg)
{
    struct Word {
        std::string_view text;
        void (*handle)(const netAddress_t& from, msg_t& msg);
    };
    static constexpr Word kWords[] = {
        {"getserversResponse", [](const netAddress_t& f, msg_t& m) { CL_ServersResponsePacket(f, m, false); }},
        {"getserversExtResponse", [](const netAddress_t& f, msg_t& m) { CL_ServersResponsePacket(f, m, true); }},
        {"getserversExtResponseLinks", &CL_ServerLinksResponsePacket},
    };
    const std::string_view bytes(reinterpret_cast<const char*>(msg.data) + 4, static_cast<size_t>(msg.usedBytes) - 4);
    for (const Word& word : kWords) {
        if (!bytes.starts_with(word.text))
            continue;
        if (bytes.size() > word.text.size() && bytes[word.text.size()] != '\0' && bytes[word.text.size()] != '\\'
            && bytes[word.text.size()] != '/')
            continue;
        Logger().Debug("CL packet %s: %s", NET_AddressToString(from, true), word.text);
        word.handle(from, msg);
        return true;
    }
    return false;
}

void ConnectionlessPacket(const netAddress_t& from, msg_t& msg)
{
    if (MasterList(from, msg))
        return;
    MSG_BeginReadingOOB(&msg);
    (void)MSG_ReadLong(&msg);
    const Cmd::Args args(MSG_ReadStringLine(&msg));
    if (args.Argc() == 0)
        return;
    const std::string& command = args.Argv(0);
    Logger().Debug("CL packet %s: %s", NET_AddressToString(from, true), command);

    if (command == "challengeResponse") {
        ChallengeResponse(from, args);
    } else if (command == "connectResponse") {
        ConnectResponse(from);
    } else if (command == "disconnect") {
        ServerDisconnect(from);
    } else if (command == "echo" && args.Argc() >= 2 && IsServer(from)) {
        // Only to our server: the client must not reflect chosen text at a third host.
        NET_OutOfBandPrint(netSource_t::client, from, "%s", args.Argv(1));
    } else if (command == "print") {
        Print(from, msg);
    } else if (command == "error") {
        Logger().Warn("%s", MSG_ReadStringLine(&msg));
    } else if (command == "infoResponse") {
        CL_ServerInfoPacket(from, msg);
    } else if (command == "statusResponse") {
        CL_ServerStatusResponse(from, msg);
    } else if (command == "rconInfoResponse") {
        CL_RconInfoResponse(from, msg);
    } else {
        Logger().Debug("Unknown connectionless packet command.");
    }
}

void SequencedPacket(const netAddress_t& from, msg_t& msg)
{
    Client::ClientConnectionState& clc = Client::Connection();
    const int32_t now = Client::Static().clientTime;
    clc.lastReceiveTime = now;
    if (!Client::StateAtLeast(ConnState::Connected))
        return;
    if (!NET_CompareAdr(from, clc.channel.remoteAddress)) {
        Logger().Debug("%s: sequenced packet without connection", NET_AddressToString(from, true));
        return;
    }
    if (!Netchan_Process(clc.channel, msg))
        return;
    clc.lastMessageSequence = static_cast<int32_t>(static_cast<uint32_t>(msg.data[0]) | (msg.data[1] << 8)
        | (msg.data[2] << 16) | (static_cast<uint32_t>(msg.data[3]) << 24));
    clc.lastReceiveTime = now;
    const int32_t headerBytes = msg.readPos;
    if (parseServerMessage)
        parseServerMessage(msg);
    // After the parse: the flags as it left them decide.
    CL_AppendDemoMessage(msg, clc.lastMessageSequence, headerBytes);
}

} // namespace

void CL_CheckPendingDisconnect()
{
    const Client::ClientConnectionState& clc = Client::Connection();
    if (clc.pendingDisconnectTime < 0 || clc.lastReceiveTime > clc.pendingDisconnectTime)
        return;
    if (Client::Static().clientTime - clc.lastReceiveTime > kDisconnectSilenceMsec)
        DropForServerDisconnect();
}

void CL_SetServerMessageFunction(ServerMessageFunction parse)
{
    parseServerMessage = parse;
}

void CL_ProcessPacket(const netAddress_t& from, msg_t& msg)
{
    if (msg.usedBytes < 4) {
        Client::Connection().lastReceiveTime = Client::Static().clientTime;
        if (Client::StateAtLeast(ConnState::Connected))
            Logger().Notice("%s: Runt packet", NET_AddressToString(from, true));
        return;
    }
    if (msg.data[0] == 0xFF && msg.data[1] == 0xFF && msg.data[2] == 0xFF && msg.data[3] == 0xFF) {
        ConnectionlessPacket(from, msg);
        return;
    }
    SequencedPacket(from, msg);
}
