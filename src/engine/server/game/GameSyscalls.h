#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/network/protocol/UserCommand.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Reader.h"

// The sgame module's system calls past the location of its data, and what each does. A
// client number outside 0..sv_maxclients - 1 drops (each call with its own text), as does
// a buffer size below 1: every text a call returns is cut to buffer size - 1 characters.
// Main thread only.

// Serves one system call of major 0 from minor 2 on; drops "Bad game system trap: %d" for
// a minor past the table.
void SV_GameSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel);

// Opens or closes the portal between the entity's two areas; nothing when either is negative.
void SV_AdjustAreaPortalForEntity(int entityNum, bool open);
// -1: every primed or active client; -2: the translated print on the console; a client
// number: that client; anything else: nothing.
void SV_GameSendServerCommand(int target, const std::string& text);
// Drops the client unless it is a zombie or its slot is free; other numbers are ignored.
void SV_GameDropClient(int clientNum, const std::string& reason);

[[nodiscard]] std::string SV_GetConfigstring(int index, int bufferSize);
[[nodiscard]] std::string SV_GetUserinfo(int clientNum, int bufferSize);
[[nodiscard]] std::string SV_GetServerinfo(int bufferSize);
[[nodiscard]] std::string SV_GetPlayerPubkey(int clientNum, int bufferSize);
[[nodiscard]] const userCommand_t& SV_GetUsercmd(int clientNum);

// The next token of the map's entity text; more is false once the text is exhausted.
[[nodiscard]] std::string SV_GetEntityToken(bool& more);

// The digest of the first length bytes of data in upper-case hexadecimal. Drops for a
// length outside 0..data size.
[[nodiscard]] std::string SV_MD5(int length, std::span<const uint8_t> data, int bufferSize);

// The C library's strftime of the fields (a struct tm's nine, in order), each first brought
// into its range. Drops for a buffer size outside 1..1024.
struct GameTimeFields {
    int32_t seconds, minutes, hours, monthDay, month, year, weekDay, yearDay, isDst;
};
[[nodiscard]] std::string SV_FormatTime(int bufferSize, const std::string& format, const GameTimeFields& fields);

// The first free slot from max(sv_privateClients, 1) on becomes an active bot; -1 when none.
[[nodiscard]] int SV_BotAllocateClient();
// The bot's next server command, counted as received; false with an empty text when none
// is waiting or it is empty.
[[nodiscard]] bool SV_BotGetConsoleMessage(int clientNum, int bufferSize, std::string& text);
