/*
 * Streams a package to one client as numbered blocks inside the messages built for it, or refuses
 * the request with an error text. A request first opens the file, unless downloads are off or a
 * redirect is written; after that a message tops up a ring of blocks from the file and writes as
 * many as the client's rate allows. Three counters in the client's record drive this between
 * calls: clientBlock is the first block not yet acknowledged, transmitBlock the next to write,
 * currentBlock the next to read.
 */
#include "engine/server/downloads/ClientDownload.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/RawPath.h"
#include "engine/network/Message.h"
#include "engine/server/records/ServerClient.h"
#include "engine/network/protocol/ServerOpcodes.h"
#include "engine/server/downloads/ServerPaks.h"
#include "engine/server/records/ServerStatic.h"

namespace {

// Unacknowledged blocks go out again after this much silence.
constexpr int kResendMsec = 1000;
// Block numbers are written in 16 bits and 0xFFFF marks a redirect: a package needing this
// many blocks, the end block included, would wrap and corrupt the download.
constexpr int64_t kMaxDownloadBlocks = 65535;
// The longest error text a download message carries.
constexpr size_t kMaxErrorLength = 1023;

// Ends the request: with the name cleared, SV_WriteDownloadToClient has nothing more to send.
// Callers build their text and log lines from downloadName before this clears it.
void WriteError(serverClient_t& client, msg_t& msg, const std::string& text)
{
    SV_WriteDownloadError(msg, text.c_str());
    client.download.downloadName[0] = '\0';
}

// Opens the package for the in-band download; false when it was refused in msg.
bool OpenDownload(serverClient_t& client, msg_t& msg)
{
    clientDownload_t& download = client.download;
    const int slot = SV_ClientNum(client);
    download.redirectSent = false;
    // The requested name only selects among the served packages; the path opened is that of the
    // package found, not one made from the name.
    const auto pak = Server::FindServedPak(download.downloadName);
    std::error_code err;
    FS::File file;
    uint64_t length = 0;
    if (pak)
        file = FS::RawPath::OpenMode(pak->path, FS::MODE_READ, err);
    if (file)
        length = file.Length(err);
    if (!file || err) {
        Log::DefaultLogger().Notice("clientDownload: %d : \"%s\" file not found on server", slot, download.downloadName);
        WriteError(client, msg, Str::Format("File \"%s\" not found on server for autodownloading.\n", download.downloadName));
        return false;
    }
    // The data blocks and the end block.
    const uint64_t blocks = length / kDownloadBlockSize + (length % kDownloadBlockSize != 0 ? 1 : 0) + 1;
    // With 2048-byte blocks, 65533 full blocks and the end block make 65534 and pass, numbered 0
    // to 65533; one more byte makes 65535 and is refused.
    if (blocks >= kMaxDownloadBlocks) {
        Log::DefaultLogger().Notice("clientDownload: %d : \"%s\" too large to download", slot, download.downloadName);
        WriteError(client, msg,
            Str::Format("File \"%s\" is too large to download from this server.\n\nYou will need to get this file elsewhere before you can connect to this server.\n",
                download.downloadName));
        return false;
    }
    download.file = std::move(file);
    download.size = static_cast<int32_t>(length);
    download.bytesRead = 0;
    download.clientBlock = 0;
    download.currentBlock = 0;
    download.transmitBlock = 0;
    download.endReached = false;
    return true;
}

// Blocks read but not yet acknowledged, the end block included; they keep their ring slots so that
// they can be sent again.
int QueuedBlocks(const clientDownload_t& download)
{
    return download.currentBlock - download.clientBlock;
}

// Fills the window from the file, then queues the end block; false when the file could not
// be read.
bool ReadAhead(clientDownload_t& download)
{
    while (QueuedBlocks(download) < kDownloadWindow && download.bytesRead < download.size) {
        // Slots are reused in turn: with a window of 8, block 9 goes into slot 1, which is free
        // because block 1 has been acknowledged by then.
        const size_t index = static_cast<size_t>(download.currentBlock % kDownloadWindow);
        if (!download.blocks[index])
            download.blocks[index] = std::make_unique<uint8_t[]>(kDownloadBlockSize);
        const size_t wanted = static_cast<size_t>(std::min(kDownloadBlockSize, download.size - download.bytesRead));
        std::error_code err;
        const size_t got = download.file.Read(download.blocks[index].get(), wanted, err);
        // A file that shrank under the download would otherwise never reach its end.
        if (err || got == 0)
            return false;
        download.blockLengths[index] = static_cast<int32_t>(got);
        download.bytesRead += static_cast<int32_t>(got);
        download.currentBlock++;
    }
    // The end block has length 0 and needs a free slot too, so with a full window it waits for a
    // later call. An empty file gets it at once, as block 0.
    if (download.bytesRead == download.size && !download.endReached && QueuedBlocks(download) < kDownloadWindow) {
        download.blockLengths[static_cast<size_t>(download.currentBlock % kDownloadWindow)] = 0;
        download.currentBlock++;
        download.endReached = true;
    }
    return true;
}

// Blocks the client's rate, capped by sv_dl_maxRate, allows in one message.
int BlocksPerMessage(const serverClient_t& client, bool logRate)
{
    int rate = client.rate;
    const int maxRate = Cvar_Get("sv_dl_maxRate", "42000", 0)->intValue;
    const bool capped = rate > maxRate;
    if (capped)
        rate = maxRate;
    if (logRate) {
        if (capped)
            Log::DefaultLogger().Notice("'%s' downloading at sv_dl_maxrate (%d)", client.name, rate);
        else
            Log::DefaultLogger().Notice("'%s' downloading at rate %d", client.name, rate);
    }
    if (rate == 0)
        return 1;
    // Adds one block to the client's share: 42000 a second over 100 ms is 4200 bytes, and (4200 +
    // 2048) / 2048 gives 3. The 64-bit product keeps a large rate from overflowing.
    return static_cast<int>((int64_t { rate } * client.snapshotMsec / 1000 + kDownloadBlockSize) / kDownloadBlockSize);
}

void WriteBlock(serverClient_t& client, msg_t& msg)
{
    clientDownload_t& download = client.download;
    const int32_t block = download.transmitBlock;
    const size_t index = static_cast<size_t>(block % kDownloadWindow);
    const int32_t length = download.blockLengths[index];
    SV_WriteOp(msg, svc_ops_e::svc_download);
    MSG_WriteShort(&msg, block);
    if (block == 0)
        MSG_WriteLong(&msg, download.size);
    MSG_WriteShort(&msg, length);
    if (length > 0)
        MSG_WriteData(&msg, download.blocks[index].get(), length);
    Log::DefaultLogger().Debug("clientDownload: %d: writing block %d", SV_ClientNum(client), block);
    download.transmitBlock++;
    download.lastSendTime = svs.time;
}

} // namespace

void SV_WriteDownloadError(msg_t& msg, const char* text)
{
    std::string message(text);
    if (message.size() > kMaxErrorLength)
        message.resize(kMaxErrorLength);
    SV_WriteOp(msg, svc_ops_e::svc_download);
    MSG_WriteShort(&msg, 0);
    // A size of -1 after block number 0 tells an error from a real first block, whose size is
    // never negative.
    MSG_WriteLong(&msg, -1);
    MSG_WriteString(&msg, message.c_str());
}

void SV_WriteDownloadToClient(serverClient_t& client, msg_t& msg)
{
    clientDownload_t& download = client.download;
    if (!download.downloadName[0] || download.httpInProgress)
        return;
    const int slot = SV_ClientNum(client);
    bool opened = false;
    if (!download.file) {
        if (download.logBeginning) {
            download.logBeginning = false;
            Log::DefaultLogger().Notice("clientDownload: %d : beginning \"%s\"", slot, download.downloadName);
        }
        if (Cvar_Get("sv_allowDownload", "1", 0)->intValue == 0) {
            Log::DefaultLogger().Notice("clientDownload: %d : \"%s\" download disabled", slot, download.downloadName);
            WriteError(client, msg,
                Str::Format("Could not download \"%s\" because autodownloading is disabled on the server.\n\nYou will need to get this file elsewhere before you can connect to this server.\n",
                    download.downloadName));
            return;
        }
        // While a redirect is written the file stays closed, so the next message comes through
        // here again and repeats it until the client acknowledges.
        if (SV_WriteDownloadRedirect(client, msg))
            return;
        if (!OpenDownload(client, msg))
            return;
        opened = true;
    }

    if (!ReadAhead(download)) {
        Log::DefaultLogger().Warn("clientDownload: %d : \"%s\" could not be read", slot, download.downloadName);
        WriteError(client, msg, Str::Format("File \"%s\" could not be read on the server.\n", download.downloadName));
        // The file is open at this point, so clearing the name is not enough and the download is
        // closed as well.
        SV_CloseDownload(client);
        return;
    }

    int allowance = BlocksPerMessage(client, opened);
    while (download.clientBlock != download.currentBlock && allowance > 0) {
        // Everything queued has been sent once. WriteBlock stamps the time, so a generous
        // allowance ends here after one pass instead of repeating the window in the same message.
        if (download.transmitBlock == download.currentBlock) {
            if (svs.time - download.lastSendTime <= kResendMsec)
                break;
            // Goes back to the first unacknowledged block, so blocks that arrived after a lost one
            // are sent again too.
            download.transmitBlock = download.clientBlock;
        }
        WriteBlock(client, msg);
        allowance--;
    }
}
