#include "engine/server/connectionless/Rcon.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nettle/memops.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/os/Clock.h"
#include "engine/network/NetPacket.h"
#include "engine/server/connectionless/Challenges.h"
#include "engine/network/protocol/RconCrypto.h"
#include "engine/server/connectionless/RconSettings.h"
#include "engine/server/clients/ServerAccess.h"
#include "engine/server/records/ServerLog.h"

namespace {

// A packet this soon after the previous one of the same host is dropped unanswered.
constexpr int kIgnoreWithinMs = 180;
// A failure this soon after the previous packet of the same host is neither logged nor
// answered.
constexpr int kQuietFailureWithinMs = 600;
constexpr size_t kMaxReply = 32767;
// The hosts whose last packet is remembered; a new one takes the place of the one heard
// from longest ago, which then counts as new itself.
constexpr size_t kRememberedHosts = 64;
// The requests of all hosts together that are handled within one second. The rules above
// hold per host, so that one host's flood cannot lock the operator out; this one still
// bounds how fast many hosts together can guess the password.
constexpr size_t kMaxRequestsPerSecond = 10;
constexpr int kCeilingWindowMs = 1000;

RconClock rconClock = &Sys::Milliseconds;

struct HostRecord {
    netAddress_t address;
    int lastPacket = 0;
};
std::vector<HostRecord> hosts;
// When the handled requests of the last window came, oldest first.
std::deque<int> handledTimes;

// The time since the host's previous packet (any port), kQuietFailureWithinMs for a host not
// remembered; the packet at now becomes its previous one.
int SincePrevious(const netAddress_t& from, int now)
{
    auto host = std::find_if(hosts.begin(), hosts.end(),
        [&](const HostRecord& record) { return NET_CompareBaseAdr(record.address, from); });
    if (host != hosts.end())
        return now - std::exchange(host->lastPacket, now);
    if (hosts.size() < kRememberedHosts) {
        hosts.push_back({from, now});
    } else {
        auto oldest = std::min_element(hosts.begin(), hosts.end(),
            [](const HostRecord& a, const HostRecord& b) { return a.lastPacket < b.lastPacket; });
        *oldest = {from, now};
    }
    return kQuietFailureWithinMs;
}

// Whether another request may be handled at now; if so it counts against the ceiling.
bool TakeFromCeiling(int now)
{
    while (!handledTimes.empty() && now - handledTimes.front() >= kCeilingWindowMs)
        handledTimes.pop_front();
    if (handledTimes.size() >= kMaxRequestsPerSecond)
        return false;
    handledTimes.push_back(now);
    return true;
}

// Compares digests so that the time taken tells nothing about the password.
bool SamePassword(const std::string& given, const std::string& expected)
{
    const std::string a = Sha256Digest(given);
    const std::string b = Sha256Digest(expected);
    return nettle_memeql_sec(a.data(), b.data(), a.size()) != 0;
}

RconMessage ParseRequest(const netAddress_t& from, const Cmd::Args& args)
{
    if (args.Argc() < 3)
        return RconMessage("Invalid command");
    const std::string password = rconServerPassword.Get();
    if (password.empty())
        return RconMessage("rcon.server.password not set");
    if (args.Argv(0) == "rcon")
        return RconMessage(from, args.ConcatArgs(2), 0, args.Argv(1), "");

    const std::optional<std::string> cipher = Base64Decode(args.Argv(2));
    if (!cipher)
        return RconMessage("Invalid Base64 string");
    std::string plain;
    if (!Aes256DecryptPadded(*cipher, Sha256Digest(password), plain))
        return RconMessage("Error during decryption");

    const std::string& mode = args.Argv(1);
    if (mode == "CHALLENGE") {
        constexpr std::string_view kBlanks = " \t\n\r";
        const size_t wordEnd = std::min(plain.find_first_of(kBlanks), plain.size());
        std::string challenge = plain.substr(0, wordEnd);
        const size_t commandStart = std::min(plain.find_first_not_of(kBlanks, wordEnd), plain.size());
        const size_t commandEnd = std::min(plain.find('\n', commandStart), plain.size());
        return RconMessage(from, plain.substr(commandStart, commandEnd - commandStart), 2, password, std::move(challenge));
    }
    return RconMessage(from, plain, mode == "PLAIN" ? 1 : 3, password, "");
}

// The reason the request is refused, empty when it may run.
std::string Refusal(const RconMessage& request)
{
    if (!request.error.empty())
        return request.error;
    std::string invalid;
    if (!request.Valid(invalid))
        return invalid;
    if (request.secure < rconServerSecure.Get())
        return "Weak security";
    const std::string password = rconServerPassword.Get();
    if (password.empty())
        return "No rcon.server.password set on the server.";
    if (!SamePassword(request.password, password))
        return "Bad password";
    if (request.secure == 2 && !SV_MatchChallenge(request.remote, request.challenge))
        return "Mismatched challenge";
    return "";
}

} // namespace

RconEnvironment::RconEnvironment(const netAddress_t& remote)
    : m_remote(remote)
    , m_maxLength(kMaxReply - m_prefix.size())
{
}

void RconEnvironment::Print(std::string_view text)
{
    if (!m_output.empty() && m_output.size() + text.size() > m_maxLength - 1)
        Flush();
    m_output.append(text);
    m_output += '\n';
}

void RconEnvironment::Flush()
{
    if (m_output.empty())
        return;
    NET_OutOfBandPrint(netSource_t::server, m_remote, m_prefix + "\n" + m_output);
    m_output.clear();
}

void SV_RemoteCommand(const netAddress_t& from, const Cmd::Args& args)
{
    const int now = rconClock();
    const int sincePrevious = SincePrevious(from, now);
    if (sincePrevious < kIgnoreWithinMs || !TakeFromCeiling(now))
        return;

    const RconMessage request = ParseRequest(from, args);
    const std::string refusal = Refusal(request);
    if (refusal.empty()) {
        ServerNetLog().Notice("Rcon from %s:\n%s", NET_AdrToString(from), Cmd::LoggableCommandText(request.command));
        RconEnvironment environment(from);
        Cmd::ExecuteCommand(request.command, true, &environment);
        Cmd::ExecuteCommandBuffer();
        environment.Flush();
        return;
    }
    if (sincePrevious < kQuietFailureWithinMs)
        return;
    ServerNetLog().Notice(
        "Bad rcon from %s:\n%s\n%s", NET_AdrToString(from), refusal, Cmd::LoggableCommandText(args.ConcatArgs(2)));
    if (SV_AnswersQueries())
        NET_OutOfBandPrint(netSource_t::server, from, "error\n" + refusal);
}

void SV_SetRconClock(RconClock clock)
{
    rconClock = clock ? clock : &Sys::Milliseconds;
    hosts.clear();
    handledTimes.clear();
}
