/*
 * Answers packets that arrive outside any client's channel. SV_ConnectionlessPacket unpacks the
 * text, splits it into arguments and picks a handler by the first one; queries get a reply built
 * from the settings and the client slots, while connection requests and remote commands go to
 * their own modules. The reply builders only return text, so deciding whether to answer, including
 * the flood limiter, is left to the dispatcher. Unanswered requests are dropped in silence.
 */
#include "engine/server/connectionless/Connectionless.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/NetPacket.h"
#include "engine/server/connectionless/Challenges.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/connectionless/ConnectRequest.h"
#include "engine/server/connectionless/FloodLimiter.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/connectionless/MasterServers.h"
#include "engine/server/connectionless/Rcon.h"
#include "engine/server/connectionless/RconSettings.h"
#include "engine/server/clients/ServerAccess.h"
#include "engine/server/records/ServerLog.h"
#include "engine/server/records/ServerStatic.h"

namespace {

constexpr std::string_view kConnect = "connect";
// The marker and "connect " stay as they are; the rest of the packet is compressed.
constexpr int32_t kConnectCompressedFrom = 12;
// The player state's score, in the game module's record of the client.
constexpr size_t kScoreOffset = 16;

bool HandsOutChallenges(const netAddress_t& from)
{
    // A LAN-only server gives challenges to LAN addresses alone. Since a remote connect must quote
    // a challenge, this also keeps other hosts from joining.
    return serverPrivate.Get() != ServerPrivate::LanOnly || NET_IsLANAddress(from);
}

// The request's challenge, when it has one that an info string can carry.
const std::string* QuotedChallenge(const Cmd::Args& args)
{
    // A backslash separates keys and values in an info string, so a challenge containing one could
    // add keys of its own to the reply. The pointer returned refers into args and is valid only as
    // long as args is.
    if (args.Argc() < 2 || args.Argv(1).find('\\') != std::string::npos)
        return nullptr;
    return &args.Argv(1);
}

bool Connected(const serverClient_t& client)
{
    return client.state >= clientState_t::CS_CONNECTED;
}

int32_t Score(int clientNum)
{
    // Null while no game module has registered its client records; every score is then 0.
    if (!levelState.gameClients)
        return 0;
    int32_t score = 0;
    // Records lie one after another, gameClientSize bytes apart, so client 2's score starts at 2 *
    // gameClientSize + 16. The cast makes the product a ptrdiff_t, and copying the bytes makes no
    // demand on alignment or on the record's type.
    std::memcpy(&score, levelState.gameClients + static_cast<ptrdiff_t>(clientNum) * levelState.gameClientSize + kScoreOffset,
        sizeof(score));
    return score;
}

// A name as a server browser shows it inside double quotes on a line of its own: a quote or
// a control character would let one player end the line and forge others.
std::string BrowserSafeName(const char* name)
{
    std::string safe = name;
    // Each offending byte becomes one underscore, so the length stays the same. Bytes from 0x80 up
    // pass through, which leaves UTF-8 names intact.
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    return safe;
}

} // namespace

// The reply is the type line, one line with the info string, then a line per connected client with
// score, ping and quoted name. With nobody connected the last part is empty.
std::string SV_StatusResponse(const Cmd::Args& args)
{
    InfoMap info;
    for (const auto& [key, record] : Cvar::GetCvarMap()) {
        if (record->flags & Cvar::ServerInfo)
            info[record->name] = record->value;
    }
    // Set after the settings, so the requester's challenge wins over a setting of the same name.
    if (const std::string* challenge = QuotedChallenge(args))
        info["challenge"] = *challenge;

    std::string players;
    const int maxClients = SV_OpenSlots();
    for (int i = 0; i < maxClients; ++i) {
        const serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        if (Connected(client))
            players += Str::Format("%i %i \"%s\"\n", Score(i), client.ping, BrowserSafeName(client.name));
    }
    return Str::Format("statusResponse\n%s\n%s", InfoMapToString(info), players);
}

std::string SV_InfoResponse(const netAddress_t& from, const Cmd::Args& args)
{
    const int maxClients = SV_OpenSlots();
    const int privateClients = SV_PrivateClients();
    int privateCount = 0;
    int botCount = 0;
    int publicCount = 0;
    for (int i = 0; i < maxClients; ++i) {
        const serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        if (!Connected(client))
            continue;
        // The slot number is tested first, so a bot in a private slot counts as private and
        // appears under "clients" and not under "bots".
        if (i < privateClients)
            ++privateCount;
        else if (SV_IsActiveBot(client))
            ++botCount;
        else
            ++publicCount;
    }

    InfoMap info;
    info["bots"] = std::to_string(botCount);
    if (const std::string* challenge = QuotedChallenge(args)) {
        info["challenge"] = *challenge;
        // The second key is added only when SV_MasterChallenge has an earlier challenge for this
        // sender.
        if (Util::optional<std::string> earlier = SV_MasterChallenge(from, *challenge))
            info["challenge2"] = *earlier;
    }
    info["clients"] = std::to_string(privateCount + publicCount);
    info["gamename"] = kInfoGameName;
    info["hostname"] = Cvar_VariableString("sv_hostname");
    info["mapname"] = Cvar_VariableString("mapname");
    info["protocol"] = std::to_string(kProtocolVersion);
    info["serverload"] = std::to_string(static_cast<int>(svs.serverLoad));
    info["stats"] = Cvar_VariableString("sv_statsURL");
    // Private slots count only while occupied, so players without the password see the room they
    // really have. With 8 slots of which 2 are private and 1 of those is in use, the reply says 1
    // + 6 = 7. The lower limit of 0 covers more private slots than open ones.
    info["sv_maxclients"] = std::to_string(privateCount + std::max(0, maxClients - privateClients));
    return "infoResponse\n" + InfoMapToString(info);
}

std::string SV_RconInfoResponse()
{
    InfoMap info;
    // "1" tells the client that it has to fetch a challenge first, which only mode 2 of the
    // setting asks for.
    info["challenge"] = rconServerSecure.Get() == 2 ? "1" : "0";
    info["encryption"] = "AES256";
    info["key"] = "SHA256";
    info["secure"] = std::to_string(rconServerSecure.Get());
    // The same setting that gives issued challenges their lifetime.
    info["timeout"] = std::to_string(SV_ChallengeTimeout());
    return Str::Format("rconInfoResponse\n%s\n", InfoMapToString(info));
}

void SV_ConnectionlessPacket(const netAddress_t& from, msg_t& msg)
{
    MSG_BeginReadingOOB(&msg);
    (void)MSG_ReadLong(&msg);
    // Looks at the raw bytes, since the text cannot be split before it is unpacked. The 4 marker
    // bytes and the 7 of "connect" must be present before they are compared; with the blank they
    // make the 12 that stay uncompressed.
    if (msg.usedBytes >= 4 + static_cast<int32_t>(kConnect.size())
        && std::memcmp(msg.data + 4, kConnect.data(), kConnect.size()) == 0)
        Huff_Decompress(&msg, kConnectCompressedFrom);

    const Cmd::Args args(MSG_ReadStringLine(&msg));
    // An empty or blank line names no command, so there is no argument 0 to read.
    if (args.Argc() == 0)
        return;
    const std::string& command = args.Argv(0);
    ServerNetLog().Debug("SV packet %s : %s", NET_AdrToString(from), command);

    if (command == "getstatus") {
        // A true result from the limiter means that this sender gets no answer now.
        if (SV_CheckDRDoS(from) || !SV_AnswersQueries())
            return;
        NET_OutOfBandPrint(netSource_t::server, from, SV_StatusResponse(args));
    } else if (command == "getinfo") {
        // Unlike "getstatus", this also stays silent while no server is running.
        if (SV_CheckDRDoS(from) || !SV_AnswersQueries() || !Com_ServerRunning())
            return;
        NET_OutOfBandPrint(netSource_t::server, from, SV_InfoResponse(from, args));
    } else if (command == "getchallenge") {
        // Every reply larger than its request goes through the flood limiter, so that the
        // server cannot amplify traffic aimed at a forged sender.
        if (HandsOutChallenges(from) && !SV_CheckDRDoS(from))
            NET_OutOfBandPrint(netSource_t::server, from, "challengeResponse " + SV_IssueChallenge(from));
    } else if (command == "connect") {
        // No limiter here, because Refuse in the connect code applies it to each refusal it sends.
        SVC_DirectConnect(from, args);
    } else if (command == "rcon" || command == "srcon") {
        SV_RemoteCommand(from, args);
    } else if (command == "rconinfo") {
        if (SV_AnswersQueries() && !SV_CheckDRDoS(from))
            NET_OutOfBandPrint(netSource_t::server, from, SV_RconInfoResponse());
    } else if (command == "disconnect") {
        // A client's farewell to a server it no longer has a channel with: nothing to do.
    } else if (command == "ping") {
        // "ack\n" is 4 characters long, just like "ping", so the reply is no larger than the
        // request and skips the limiter.
        if (SV_AnswersQueries())
            NET_OutOfBandPrint(netSource_t::server, from, "ack\n");
    } else {
        ServerNetLog().Verbose("bad connectionless packet from %s: %s", NET_AdrToString(from), args.ConcatArgs(0));
    }
}
