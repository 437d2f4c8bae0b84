/*
 * Moves a client's download through its steps: a request stores the wanted name in the client's
 * download record, acknowledgements advance the expected block number, and a zero-length block or
 * a stop closes it. Once the client reports that it has what it needs, it gets the gamestate
 * again.
 */
#include "engine/server/downloads/DownloadCommands.h"

#include <charconv>
#include <cstring>
#include <cstdint>

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/server/downloads/ClientDownload.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/ServerClient.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"

void SV_BeginDownload_f(serverClient_t& client, const Cmd::Args& args)
{
    SV_CloseDownload(client);
    // The close has already run, so a request without a name still ends the running download.
    if (args.Argc() < 2)
        return;
    clientDownload_t& download = client.download;
    char name[sizeof(download.downloadName)];
    Zk_strncpyz(name, args.Argv(1).c_str(), sizeof(name));
    // Compared before lastRequestedName is overwritten below, so asking again for the same file
    // doesn't raise the log flags a second time.
    if (std::strcmp(name, download.lastRequestedName) != 0) {
        download.logBeginning = true;
        download.logRedirecting = true;
    }
    Zk_strncpyz(download.downloadName, name, sizeof(download.downloadName));
    Zk_strncpyz(download.lastRequestedName, name, sizeof(download.lastRequestedName));
}

void SV_NextDownload_f(serverClient_t& client, const Cmd::Args& args)
{
    if (args.Argc() < 2)
        return;
    const std::string& text = args.Argv(1);
    int32_t block = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), block);
    // The whole argument must be a number that fits 32 bits: "12x" or an empty text is ignored
    // without dropping the client.
    if (error != std::errc {} || end != text.data() + text.size())
        return;

    clientDownload_t& download = client.download;
    if (block != download.clientBlock) {
        SV_DropClientIfConnected(client, "broken download");
        return;
    }
    const int slot = SV_ClientNum(client);
    Log::DefaultLogger().Debug("clientDownload: %d: client acknowledge of block %d", slot, block);
    // Lengths sit in a ring indexed by block modulo the window; were the window 8, block 10 would
    // use slot 2. Length zero marks the end of the file, so its acknowledgement completes the
    // download.
    if (download.blockLengths[static_cast<size_t>(block % kDownloadWindow)] != 0) {
        download.clientBlock++;
        download.lastSendTime = svs.time;
        return;
    }
    Log::DefaultLogger().Notice("clientDownload: %d : file \"%s\" completed", slot, download.downloadName);
    SV_CloseDownload(client);
}

void SV_StopDownload_f(serverClient_t& client, const Cmd::Args&)
{
    if (client.download.downloadName[0])
        Log::DefaultLogger().Debug("clientDownload: %d: file \"%s^*\" aborted", SV_ClientNum(client), client.download.downloadName);
    SV_CloseDownload(client);
}

void SV_DoneDownload_f(serverClient_t& client, const Cmd::Args&)
{
    // A client already active in the game needs no new gamestate.
    if (client.state == clientState_t::CS_ACTIVE)
        return;
    Log::DefaultLogger().Debug("clientDownload: %s^* Done", client.name);
    SV_SendClientGameState(client);
}
