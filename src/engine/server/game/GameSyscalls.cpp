/*
 * Carries out the sgame module's requests against the server's own records: client slots,
 * configstrings, the entity text and the bots. SV_GameSyscall picks a case by minor number, lets
 * IPC::HandleMsg decode the arguments, and fills the reply from one of the functions above it or
 * from another server unit. Those functions check the module's numbers before they index or
 * allocate, and a bad one mostly ends in Sys::Drop. The calls share svs and levelState, and some
 * move a position kept there, so asking twice for an entity token or a bot command gives
 * successive answers.
 */
#include "engine/server/game/GameSyscalls.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "engine/collision/Areas.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/MD5.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/server/game/BotDebugDraw.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/game/Configstrings.h"
#include "engine/server/records/GameData.h"
#include "engine/server/game/GameSyscallMessages.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/connectionless/RsaChallenge.h"
#include "engine/server/clients/ServerCommands.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/clients/Userinfo.h"
#include "engine/server/records/detail/SharedMemoryRead.h"
#include "engine/vmhost/SyncCall.h"

namespace {

using namespace GameMessages;

// strftime's buffer is the engine's own; a module asks for a line of text, not a page.
constexpr int kMaxFormatTimeBuffer = 1024;
constexpr int kBotRate = 16384;
// An MD5 digest is 16 bytes at two digits each; the terminator is added where the array is
// declared.
constexpr int kMD5HexDigits = 32;

// What a buffer of that many bytes keeps of the text, its terminator counted.
std::string Cut(std::string_view text, int bufferSize)
{
    // The size must be 1 or more, which callers check first: 0 minus 1 would wrap to the largest
    // size_t and keep the whole text. A size of 4 turns "abcdef" into "abc", and 1 gives an empty
    // text.
    return std::string(text.substr(0, static_cast<size_t>(bufferSize) - 1));
}

// The bound is the current number of slots, so with four slots 0 to 3 pass.
bool IsClientNum(int clientNum)
{
    return clientNum >= 0 && clientNum < static_cast<int>(svs.clients.size());
}

// There is no check here: callers test IsClientNum first or loop within the size of svs.clients.
serverClient_t& Client(int clientNum)
{
    return svs.clients[static_cast<size_t>(clientNum)];
}

// A value that does not parse as an integer counts as no private slots.
int PrivateClients()
{
    int value = 0;
    return Cvar::CvarTraits<int>::Parse(Cvar::GetValue("sv_privateClients"), value) ? value : 0;
}

} // namespace

void SV_AdjustAreaPortalForEntity(int entityNum, bool open)
{
    // SV_GentityNum drops for a number out of range, so the pointer is used without a further
    // test.
    const sharedEntity* entity = SV_GentityNum(entityNum);
    // The entity lies in memory the module can write, so both areas are copied once; the test
    // below and the call after it then see the same numbers.
    const int area = ReadShared(entity->r.area);
    const int area2 = ReadShared(entity->r.area2);
    if (area < 0 || area2 < 0)
        return;
    CM_AdjustAreaPortalState(area, area2, open);
}

void SV_GameSendServerCommand(int target, const std::string& text)
{
    // The text goes through "%s" because it is the module's: a percent sign in it must not be read
    // as a format.
    if (target == -1)
        SV_SendServerCommand(nullptr, "%s", text.c_str());
    else if (target == -2)
        Log::DefaultLogger().Notice("%s", SV_FormatTranslatedText(text, false));
    else if (IsClientNum(target))
        SV_SendServerCommand(&Client(target), "%s", text.c_str());
}

void SV_GameDropClient(int clientNum, const std::string& reason)
{
    // A free slot has nobody to drop: it would become a zombie of no one.
    if (IsClientNum(clientNum) && Client(clientNum).state != clientState_t::CS_FREE)
        SV_DropClientIfConnected(Client(clientNum), reason.c_str());
}

std::string SV_GetConfigstring(int index, int bufferSize)
{
    // The size is checked before the index, so a call with both wrong reports the size; Cut relies
    // on this check.
    if (bufferSize < 1)
        Sys::Drop("SV_GetConfigstring: bufferSize == %i", bufferSize);
    if (index < 0 || index >= kMaxConfigstrings)
        Sys::Drop("SV_GetConfigstring: bad index %i", index);
    return Cut(levelState.configstrings[index], bufferSize);
}

std::string SV_GetUserinfo(int clientNum, int bufferSize)
{
    if (bufferSize < 1)
        Sys::Drop("SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (!IsClientNum(clientNum))
        Sys::Drop("SV_GetUserinfo: bad index %i", clientNum);
    return Cut(Client(clientNum).userinfo, bufferSize);
}

std::string SV_GetServerinfo(int bufferSize)
{
    if (bufferSize < 1)
        Sys::Drop("SV_GetServerinfo: bufferSize == %i", bufferSize);
    // The info string is built anew from the cvars marked ServerInfo on each call, then cut;
    // nothing is cached.
    return Cut(Cvar::InfoString(Cvar::ServerInfo, Cvar::InfoSize::Normal), bufferSize);
}

std::string SV_GetPlayerPubkey(int clientNum, int bufferSize)
{
    if (bufferSize < 1)
        Sys::Drop("SV_GetPlayerPubkey: size == %i", bufferSize);
    if (!IsClientNum(clientNum))
        Sys::Drop("SV_GetPlayerPubkey: bad clientNum %i", clientNum);
    return Cut(Client(clientNum).publicKey, bufferSize);
}

const userCommand_t& SV_GetUsercmd(int clientNum)
{
    if (!IsClientNum(clientNum))
        Sys::Drop("SV_GetUsercmd: bad clientNum:%i", clientNum);
    // The reference points into the slot itself, so a caller that needs the command later must
    // copy it, as the GetUsercmd case does.
    return Client(clientNum).lastUsercmd;
}

std::string SV_GetEntityToken(bool& more)
{
    // The parse point lives in levelState and moves on with each call, so the module walks the
    // text once from wherever the point was set.
    std::string token = COM_ParseEscaped(&levelState.entityParsePoint, true);
    // An empty token alone is not the end: more turns false only when the token is empty and the
    // parse point has become null.
    more = levelState.entityParsePoint != nullptr || !token.empty();
    return token;
}

std::string SV_MD5(int length, std::span<const uint8_t> data, int bufferSize)
{
    // The sign is tested first, since a negative length cast to size_t would become a huge number.
    if (length < 0 || static_cast<size_t>(length) > data.size())
        Sys::Drop("SV_MD5: length %i outside the %i bytes of data", length, static_cast<int>(data.size()));
    if (bufferSize < 1)
        Sys::Drop("SV_MD5: bufferSize == %i", bufferSize);
    char digest[kMD5HexDigits + 1] = "";
    // The smaller of the two sizes wins: 9 gives eight digits, while 1000 is held to 33 so that
    // the write stays within the array.
    Com_MD5HexDigest(data.data(), length, digest, std::min(bufferSize, kMD5HexDigits + 1));
    return digest;
}

std::string SV_FormatTime(int bufferSize, const std::string& format, const GameTimeFields& fields)
{
    // The upper bound comes before the allocation below, whose size is the module's number.
    if (bufferSize < 1 || bufferSize > kMaxFormatTimeBuffer)
        Sys::Drop("SV_FormatTime: bufferSize == %i", bufferSize);
    // The C library indexes its name tables by these fields.
    std::tm time {};
    // 60 is allowed for a leap second.
    time.tm_sec = std::clamp(fields.seconds, 0, 60);
    time.tm_min = std::clamp(fields.minutes, 0, 59);
    time.tm_hour = std::clamp(fields.hours, 0, 23);
    time.tm_mday = std::clamp(fields.monthDay, 1, 31);
    time.tm_mon = std::clamp(fields.month, 0, 11);
    // The field counts from 1900, so the range stands for the years 0 to 9999; 126 is 2026.
    time.tm_year = std::clamp(fields.year, -1900, 9999 - 1900);
    // The weekday is not worked out from the date: strftime prints each field as it is given.
    time.tm_wday = std::clamp(fields.weekDay, 0, 6);
    time.tm_yday = std::clamp(fields.yearDay, 0, 365);
    // In a struct tm a negative value means that daylight saving is unknown.
    time.tm_isdst = std::clamp(fields.isDst, -1, 1);
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    // Nothing fits: strftime leaves the buffer undefined and the text is empty.
    const size_t length = std::strftime(buffer.data(), buffer.size(), format.c_str(), &time);
    // The length leaves out the terminator, so no Cut is needed here.
    return std::string(buffer.data(), length);
}

int SV_BotAllocateClient()
{
    // Slot 0 is passed over even without private slots. With sv_privateClients at 2 the search
    // starts at slot 2, whether or not slot 1 is free.
    for (int i = std::max(PrivateClients(), 1); i < static_cast<int>(svs.clients.size()); ++i) {
        serverClient_t& client = Client(i);
        if (client.state != clientState_t::CS_FREE)
            continue;
        // The slot gets its entity before it turns active, and the number is written into the
        // module's shared memory.
        client.gentity = SV_GentityNum(i);
        client.gentity->s.number = i;
        SV_SetClientState(client, clientState_t::CS_ACTIVE, StateChangeLog::Quiet);
        client.netchan.remoteAddress.type = Net::AddressType::Bot;
        // Otherwise the slot would keep the time left by whoever held it before.
        client.lastPacketTime = svs.time;
        client.rate = kBotRate;
        return i;
    }
    return -1;
}

bool SV_BotGetConsoleMessage(int clientNum, int bufferSize, std::string& text)
{
    if (!IsClientNum(clientNum))
        Sys::Drop("SV_BotGetConsoleMessage: bad clientNum %i", clientNum);
    if (bufferSize < 1)
        Sys::Drop("SV_BotGetConsoleMessage: bufferSize == %i", bufferSize);
    serverClient_t& client = Client(clientNum);
    // Asking counts as a sign of life, so the time is renewed even when no command waits.
    client.lastPacketTime = svs.time;
    text.clear();
    if (client.reliableAcknowledge == client.reliableSequence)
        return false;
    // The acknowledged number is that of the last command taken, so it is raised before reading.
    // At 5 with the sequence at 7, command 6 is read and 7 still waits.
    ++client.reliableAcknowledge;
    // The commands sit in a ring, so the running number is reduced to a place in it.
    const char* command = client.reliableCommands[client.reliableAcknowledge % kMaxReliableCommands];
    // The empty command has already been counted, so the next call goes on to the one after it.
    if (!command[0])
        return false;
    text = Cut(command, bufferSize);
    return true;
}

void SV_GameSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    // Each case hands the reader over and returns. In the handlers the message's arguments come
    // first and the reply's values follow as references to fill.
    switch (minor) {
    case IPC::MessageMinor(AdjustAreaPortalStateMsg::kId):
        IPC::HandleMsg<AdjustAreaPortalStateMsg>(channel, std::move(reader), SV_AdjustAreaPortalForEntity);
        return;
    case IPC::MessageMinor(DropClientMsg::kId):
        IPC::HandleMsg<DropClientMsg>(channel, std::move(reader), SV_GameDropClient);
        return;
    case IPC::MessageMinor(SendServerCommandMsg::kId):
        IPC::HandleMsg<SendServerCommandMsg>(channel, std::move(reader), SV_GameSendServerCommand);
        return;
    case IPC::MessageMinor(SetConfigStringMsg::kId):
        IPC::HandleMsg<SetConfigStringMsg>(channel, std::move(reader),
            [](int32_t index, const std::string& value) { SV_SetConfigstring(index, value.c_str()); });
        return;
    case IPC::MessageMinor(GetConfigStringMsg::kId):
        IPC::HandleMsg<GetConfigStringMsg>(channel, std::move(reader),
            [](int32_t index, int32_t size, std::string& value) { value = SV_GetConfigstring(index, size); });
        return;
    case IPC::MessageMinor(NoOperationMsg::kId):
        // The handler does nothing, yet the message still passes through the same decoding as the
        // others.
        IPC::HandleMsg<NoOperationMsg>(channel, std::move(reader), [] {});
        return;
    case IPC::MessageMinor(SetUserinfoMsg::kId):
        IPC::HandleMsg<SetUserinfoMsg>(channel, std::move(reader),
            [](int32_t clientNum, const std::string& text) { SV_SetUserinfo(clientNum, text.c_str()); });
        return;
    case IPC::MessageMinor(GetUserinfoMsg::kId):
        IPC::HandleMsg<GetUserinfoMsg>(channel, std::move(reader),
            [](int32_t clientNum, int32_t size, std::string& text) { text = SV_GetUserinfo(clientNum, size); });
        return;
    case IPC::MessageMinor(GetServerinfoMsg::kId):
        IPC::HandleMsg<GetServerinfoMsg>(channel, std::move(reader),
            [](int32_t size, std::string& text) { text = SV_GetServerinfo(size); });
        return;
    case IPC::MessageMinor(GetUsercmdMsg::kId):
        IPC::HandleMsg<GetUsercmdMsg>(channel, std::move(reader), [](int32_t clientNum, std::vector<uint8_t>& bytes) {
            // The reply is the struct's memory as it stands, so a change to the layout of
            // userCommand_t changes what the module receives.
            const auto* command = reinterpret_cast<const uint8_t*>(&SV_GetUsercmd(clientNum));
            bytes.assign(command, command + sizeof(userCommand_t));
        });
        return;
    case IPC::MessageMinor(GetEntityTokenMsg::kId):
        IPC::HandleMsg<GetEntityTokenMsg>(channel, std::move(reader),
            [](bool& more, std::string& token) { token = SV_GetEntityToken(more); });
        return;
    case IPC::MessageMinor(RSAGenMsgMsg::kId):
        IPC::HandleMsg<RSAGenMsgMsg>(channel, std::move(reader),
            [](const std::string& publicKey, int32_t& result, std::string& clearText, std::string& cipherText) {
                // The challenge is a local, so its texts can be moved into the reply; the flag
                // becomes 1 or 0 because the message carries an int32_t.
                RsaChallenge challenge = SV_RSAGenMsg(publicKey);
                result = challenge.ok ? 1 : 0;
                clearText = std::move(challenge.clearText);
                cipherText = std::move(challenge.cipherText);
            });
        return;
    case IPC::MessageMinor(MD5Msg::kId):
        IPC::HandleMsg<MD5Msg>(channel, std::move(reader),
            [](int32_t length, const std::vector<uint8_t>& data, int32_t size, std::string& digest) {
                digest = SV_MD5(length, data, size);
            });
        return;
    case IPC::MessageMinor(GetPlayerPubkeyMsg::kId):
        IPC::HandleMsg<GetPlayerPubkeyMsg>(channel, std::move(reader),
            [](int32_t clientNum, int32_t size, std::string& key) { key = SV_GetPlayerPubkey(clientNum, size); });
        return;
    case IPC::MessageMinor(FormatTimeMsg::kId):
        IPC::HandleMsg<FormatTimeMsg>(channel, std::move(reader),
            [](int32_t size, const std::string& format, int32_t seconds, int32_t minutes, int32_t hours,
                int32_t monthDay, int32_t month, int32_t year, int32_t weekDay, int32_t yearDay, int32_t isDst,
                std::string& text) {
                // All nine fields have the same type, so the compiler would not notice a swap:
                // this order must match both the message and GameTimeFields.
                text = SV_FormatTime(
                    size, format, {seconds, minutes, hours, monthDay, month, year, weekDay, yearDay, isDst});
            });
        return;
    case IPC::MessageMinor(BotAllocateClientMsg::kId):
        IPC::HandleMsg<BotAllocateClientMsg>(channel, std::move(reader),
            [](int32_t& clientNum) { clientNum = SV_BotAllocateClient(); });
        return;
    case IPC::MessageMinor(BotFreeClientMsg::kId):
        IPC::HandleMsg<BotFreeClientMsg>(channel, std::move(reader), SV_BotFreeClient);
        return;
    case IPC::MessageMinor(BotGetConsoleMessageMsg::kId):
        IPC::HandleMsg<BotGetConsoleMessageMsg>(channel, std::move(reader),
            [](int32_t clientNum, int32_t size, int32_t& present, std::string& text) {
                present = SV_BotGetConsoleMessage(clientNum, size, text) ? 1 : 0;
            });
        return;
    case IPC::MessageMinor(BotDebugDrawMsg::kId):
        IPC::HandleMsg<BotDebugDrawMsg>(channel, std::move(reader),
            [](const std::vector<uint8_t>& commands) { SV_BotDebugDraw(commands); });
        return;
    default:
        // Minors 0 and 1 have no case in this table either and would end here too.
        Sys::Drop("Bad game system trap: %d", static_cast<int>(minor));
    }
}
