/*
 * Stores the numbered texts and queues changes for the clients. SV_SetConfigstring only stores and
 * flags; SV_UpdateConfigstrings later clears the flags and calls SV_SendConfigstring for each
 * client that WantsConfigstring accepts. Several changes to one index between two updates
 * therefore go out as one, with the last value.
 */
#include "engine/server/game/Configstrings.h"

#include <string>
#include <string_view>

#include "engine/core/errors/Errors.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/clients/ServerCommands.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"

namespace {

// A piece ends at the first escape pair that brings it to this many bytes, so pieces hold
// 990 or 991 bytes and stay well inside a reliable command.
constexpr size_t kPieceBytes = 990;

bool WantsConfigstring(const serverClient_t& client, int index)
{
    if (client.state != clientState_t::CS_PRIMED && client.state != clientState_t::CS_ACTIVE)
        return false;
    // A client without an entity yet still gets index 0.
    return index != 0 || !client.gentity || !(client.gentity->r.svFlags & SF_NO_SERVERINFO);
}

} // namespace

void SV_SetConfigstring(int index, const char* value)
{
    if (index < 0 || index >= kMaxConfigstrings)
        Sys::Drop("SV_SetConfigstring: bad index %i", index);
    std::string_view text = value ? value : "";
    std::string& stored = levelState.configstrings[index];
    // Leaves an earlier flag alone: a value changed and then set back before the update is still
    // sent.
    if (stored == text)
        return;
    stored = text;
    levelState.configstringModified[index] = true;
}

void SV_UpdateConfigstrings()
{
    const bool sending = levelState.state == serverState_t::SS_GAME || levelState.restarting;
    for (int index = 0; index < kMaxConfigstrings; ++index) {
        if (!levelState.configstringModified[index])
            continue;
        // Cleared even when nothing is sent, so a change made while loading is not sent later as a
        // command.
        levelState.configstringModified[index] = false;
        if (!sending)
            continue;
        for (serverClient_t& client : svs.clients) {
            if (WantsConfigstring(client, index))
                SV_SendConfigstring(index, client);
        }
    }
}

void SV_SendConfigstring(int index, serverClient_t& client)
{
    // A copy: queuing can drop the client, and a drop may change configstrings.
    const std::string value = levelState.configstrings[index];
    std::string piece;
    piece.reserve(kPieceBytes + 1);
    bool sentPiece = false;
    for (size_t i = 0; i < value.size(); ++i) {
        // The value travels between quotes, where a bare quote would end it early.
        if (value[i] == '\\' || value[i] == '"')
            piece += '\\';
        piece += value[i];
        // Checked after a whole escape pair: 989 plain bytes and a quote make 991. The last
        // character never closes a piece here, so the final send has something left.
        if (piece.size() >= kPieceBytes && i + 1 < value.size()) {
            SV_SendServerCommand(&client, "%s %d \"%s\"", sentPiece ? "bcs1" : "bcs0", index, piece.c_str());
            sentPiece = true;
            piece.clear();
        }
    }
    SV_SendServerCommand(&client, "%s %d \"%s\"", sentPiece ? "bcs2" : "cs", index, piece.c_str());
}
