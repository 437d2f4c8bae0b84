/*
 * Sends remote console commands and handles the replies that concern them. At levels 0 and 1 a
 * command goes out at once; at level 2 it is queued, a challenge is requested, and the challenge
 * response completes and sends it. Both console commands and the final send go through one helper
 * that notes the destination and time, from which CL_RconAwaits decides whether a reply is
 * expected. The queue is guarded by its own mutex, while the last destination and time are written
 * without it when sending.
 */
#include "engine/client/browser/RconClient.h"

#include <charconv>
#include <deque>
#include <mutex>
#include <string>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/browser/ServerBrowser.h"
#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/Message.h"
#include "engine/network/NetPacket.h"
#include "engine/network/protocol/RconMessage.h"
#include "engine/network/protocol/RconCrypto.h"

namespace {

Cvar::Cvar<std::string> destination("rcon.client.destination",
    "Destination address for rcon commands, if empty the current server.", 0, "");
Cvar::Cvar<std::string> password("rcon.client.password", "Password used to protect the remote console", 0, "");
// 1 by default: the password never travels in clear unless the player asks for it.
Cvar::Range<Cvar::Cvar<int>> secure("rcon.client.secure",
    "How secure the Rcon protocol should be: 0: Allow unencrypted rcon, 1: Require encryption, 2: Require encryption "
    "and challenge check",
    0, 1, 0, 2);

// A level-2 request without its challenge; queuedAt is in BrowserMilliseconds and starts the 3000
// ms it may wait.
struct PendingRcon {
    RconMessage message;
    int queuedAt = 0;
};

std::mutex pendingLock;
std::deque<PendingRcon> pending;

// Where the last request went, and when: the replies come as "print" packets.
netAddress_t lastDestination {};
int lastSendTime = 0;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// Requests whose challenge never came must not be sent when a later one arrives.
void DropExpired(int now)
{
    // Requests are appended in order of time, so the oldest is in front and the loop can stop at
    // the first one still valid. One that is exactly 3000 ms old is kept. The caller must hold
    // pendingLock.
    while (!pending.empty() && now - pending.front().queuedAt > kRconChallengeWaitMsec)
        pending.pop_front();
}

void SendTo(const netAddress_t& to, const std::string& text)
{
    // Noted for each packet, the challenge request included, so that CL_RconAwaits covers the
    // whole exchange.
    lastDestination = to;
    lastSendTime = Client::BrowserMilliseconds();
    NET_OutOfBandPrint(netSource_t::client, to, text);
}

class RconCmd : public Cmd::StaticCmd {
public:
    RconCmd()
        : StaticCmd("rcon", "Sends a remote console command")
    {
    }
    void Run(const Cmd::Args& args) const override
    {
        if (password.Get().empty()) {
            Logger().Notice("You must set '%s' before issuing an rcon command.", "rcon.client.password");
            return;
        }
        if (!Client::StateAtLeast(Client::ConnState::Connected) && destination.Get().empty()) {
            Logger().Notice("Connect to a server or set the '%s' cvar to issue rcon commands", "rcon.client.destination");
            return;
        }
        // The arguments from index 1 on form the command, and the challenge stays empty until the
        // server has sent one. Destination, level and password are fixed here, so changing the
        // cvars later does not alter a waiting request.
        RconMessage message(CL_RconDestination(), args.EscapedArgs(1), secure.Get(), password.Get(), "");
        if (message.secure != 2) {
            CL_BuildRconMessage(message);
            return;
        }
        {
            // The lock covers only the queue and is released before the packet is sent.
            std::lock_guard<std::mutex> lock(pendingLock);
            const int now = Client::BrowserMilliseconds();
            DropExpired(now);
            // With 16 requests waiting, the oldest gives way to the new one.
            if (pending.size() == kMaxPendingRcon)
                pending.pop_front();
            pending.push_back({ message, now });
        }
        SendTo(message.remote, "getchallenge");
    }
};

class RconDiscoverCmd : public Cmd::StaticCmd {
public:
    RconDiscoverCmd()
        : StaticCmd("rconDiscover", "Sends a request to the server to populate rcon.client cvars")
    {
    }
    void Run(const Cmd::Args&) const override
    {
        // Unlike rcon this needs no password, since the request carries none.
        if (!Client::StateAtLeast(Client::ConnState::Connected) && destination.Get().empty()) {
            Logger().Notice(
                "Connect to a server or set the '%s' cvar to discover rcon settings", "rcon.client.destination");
            return;
        }
        SendTo(CL_RconDestination(), "rconinfo");
    }
};

const RconCmd rconCmd;
const RconDiscoverCmd rconDiscoverCmd;

} // namespace

netAddress_t CL_RconDestination()
{
    // While connected, the server in use wins over the destination cvar.
    if (Client::StateAtLeast(Client::ConnState::Connected))
        return Client::Connection().channel.remoteAddress;
    netAddress_t address;
    if (NET_StringToAdr(destination.Get().c_str(), address, Net::AddressFamily::Any) == Net::kStringToAdrFailed)
        return netAddress_t {};
    return address;
}

void CL_BuildRconMessage(const RconMessage& message)
{
    std::string reason = message.error;
    // An error already stored in the message is reported as it is; only without one does Valid run
    // and supply the reason.
    if (!reason.empty() || !message.Valid(reason)) {
        Logger().Notice("Invalid rcon message: %s", reason);
        return;
    }
    if (message.secure == 0) {
        SendTo(message.remote, "rcon " + message.password + " " + message.command);
        return;
    }
    const bool challenged = message.secure == 2;
    // At level 2 the challenge goes in front inside the encrypted text: challenge "abc" and
    // command "status" give "abc status". The key is the SHA-256 digest of the password.
    std::string plain = challenged ? message.challenge + " " + message.command : message.command;
    std::string cipher;
    // If encryption fails nothing is sent, rather than falling back to clear text.
    if (!Aes256EncryptPadded(plain, Sha256Digest(message.password), cipher))
        return;
    SendTo(message.remote,
        std::string("srcon ") + (challenged ? "CHALLENGE" : "PLAIN") + " " + Base64Encode(cipher));
}

void CL_RconChallengeResponse(const netAddress_t& from, const Cmd::Args& args)
{
    if (args.Argc() < 2)
        return;
    // Held while CL_BuildRconMessage sends the command, so neither that function nor SendTo may
    // take this lock: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(pendingLock);
    DropExpired(Client::BrowserMilliseconds());
    // One challenge serves one request, the oldest waiting for that host. Two queued commands need
    // two responses.
    for (auto entry = pending.begin(); entry != pending.end(); ++entry) {
        if (!NET_CompareAdr(entry->message.remote, from))
            continue;
        entry->message.challenge = args.Argv(1);
        CL_BuildRconMessage(entry->message);
        // Erasing invalidates the iterator, so the function returns instead of going on with the
        // loop.
        pending.erase(entry);
        return;
    }
    Logger().Notice("Unwanted challenge response received.  Ignored.");
}

void CL_RconInfoResponse(const netAddress_t& from, msg_t& msg)
{
    // Only the current destination may change the setting; a reply that arrives after the
    // destination changed is dropped.
    if (!NET_CompareAdr(from, CL_RconDestination())) {
        Logger().Debug("rconInfoResponse from %s ignored", NET_AddressToString(from, true));
        return;
    }
    std::string text = MSG_ReadString(&msg);
    // The server ends the line of its info string.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const InfoMap info = InfoStringToMap(text);
    const auto found = info.find("secure");
    if (found == info.end())
        return;
    const std::string& value = found->second;
    int level = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), level);
    // The whole value must be a number: "2" passes, while "2x" or an empty value is ignored.
    if (error != std::errc {} || end != value.data() + value.size())
        return;
    // A reply can be spoofed: it may ask for more protection, never for less.
    if (level < secure.Get()) {
        Logger().Notice("The server asks for rcon.client.secure %d; it stays at %d", level, secure.Get());
        return;
    }
    Cvar::SetValue("rcon.client.secure", value);
}

bool CL_RconAwaits(const netAddress_t& from)
{
    // The window counts from the latest packet sent and includes its last millisecond; a request
    // to another host ends it for the earlier one.
    return NET_CompareAdr(from, lastDestination)
        && Client::BrowserMilliseconds() - lastSendTime <= kRconChallengeWaitMsec;
}

size_t CL_PendingRconCount()
{
    std::lock_guard<std::mutex> lock(pendingLock);
    return pending.size();
}

void CL_ClearRconState()
{
    // The destination and time are reset along with the queue, so text from the former host is no
    // longer expected.
    std::lock_guard<std::mutex> lock(pendingLock);
    pending.clear();
    lastDestination = {};
    lastSendTime = 0;
}
