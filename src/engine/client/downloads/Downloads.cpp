/*
 * Takes packages off the download list one pair at a time, checks what arrives against the
 * checksum in the remote name and moves it into the home path. CL_NextDownload records the names
 * and queues the request; CL_ParseDownload then writes numbered blocks to the temporary file or
 * hands over to HTTP through ParseRedirect. Both routes meet in CL_MoveDownloadedFile and go on
 * through CL_NextDownloadOrComplete. Progress lives in Client::Static, Client::Connection and
 * expectedChecksum, which have room for one file at a time. A non-empty downloadTempName marks a
 * request as open.
 */
#include "engine/client/downloads/Downloads.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/DownloadNames.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/input/UsercmdPacket.h"
#include "engine/client/downloads/WebDownload.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/PakChecksum.h"
#include "engine/filesystem/Path.h"
#include "engine/network/Message.h"

namespace {

constexpr int32_t kMaxChunkSize = 32768;
constexpr size_t kMaxDownloadNameChars = 255;

Cvar::Cvar<int> cl_downloadCount("cl_downloadCount", "bytes of a file downloaded", 0, 0);

// The checksum in the remote name of the file being fetched; what arrives must carry it.
uint32_t expectedChecksum = 0;

// The size is checked here because callers use it as the length of a read into a buffer of
// kMaxChunkSize bytes. Zero is valid: an empty chunk ends the file.
int32_t ReadChunkSize(msg_t& msg)
{
    const int32_t size = MSG_ReadShort(&msg);
    if (size < 0 || size > kMaxChunkSize)
        Sys::Drop("CL_ParseDownload: Invalid size %d for download chunk.", size);
    return size;
}

// Reads the rest of an svc_download block past its end, in step with its layout.
void SkipBlock(msg_t& msg, int32_t block)
{
    // Just block 0 carries a file size, so the long is read for no other block. A negative size
    // means that an error text follows in place of a chunk.
    if (block == 0 && MSG_ReadLong(&msg) < 0) {
        (void)MSG_ReadString(&msg);
        return;
    }
    std::array<uint8_t, kMaxChunkSize> chunk;
    // Arguments are evaluated before the call, so the chunk's size is read from the message ahead
    // of its bytes.
    MSG_ReadData(&msg, chunk.data(), ReadChunkSize(msg));
}

void RefuseUnrequested()
{
    CL_DownloadLogger().Notice("Server sending download, but no download was requested");
    CL_QueueReliableCommand("stopdl");
}

// Works from downloadTempName, so callers must run it before they clear that name.
void DeleteTemporaryFile()
{
    std::error_code ignored;
    FS::HomePath::DeleteFile(Client::Static().downloadTempName, ignored);
}

// The in-band download in progress ends without a file: the server stops sending and the
// next file follows.
void AbandonInBandDownload()
{
    Client::ClientConnectionState& clc = Client::Connection();
    // The file is closed before it is deleted. When it could not be created the handle is 0 and
    // there is nothing to remove.
    if (clc.downloadFile) {
        (void)FS_FCloseFile(clc.downloadFile);
        clc.downloadFile = 0;
        DeleteTemporaryFile();
    }
    CL_QueueReliableCommand("stopdl");
    // Must come before the next request, which stores the next file's temporary name in the same
    // field.
    Client::Static().downloadTempName.clear();
    CL_NextDownloadOrComplete();
}

void ParseRedirect(const std::string& url, int32_t size, int32_t baseLength)
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    // The whole URL is kept here, while downloadName is cut to 255 characters, so a repeat of a
    // longer URL is still recognised.
    clc.followedRedirect = url;
    // From here on downloadName holds the URL. The local target moves to savedDownloadName, which
    // CL_FinishWWWDownload uses as the destination.
    cls.savedDownloadName = cls.downloadName;
    cls.downloadName = url.substr(0, kMaxDownloadNameChars);
    clc.downloadSize = size;
    // The transfer from the host starts from nothing, whatever came in-band before.
    clc.downloadCount = 0;
    Log::Logger& log = CL_DownloadLogger();
    log.Debug("Server sent us a new WWW DL '%s', size %i, prefix len %i", cls.downloadName, size, baseLength);
    Cvar_SetValue("cl_downloadSize", static_cast<float>(size));
    // Set before the refusals below, so that repeats of a refused redirect are ignored too.
    clc.webDownloadActive = true;
    CL_QueueReliableCommand("wwwdl ack");
    cls.state = Client::ConnState::Downloading;
    // The bad-checksum list holds local names, hence the comparison with the saved name and not
    // with the URL.
    if (CL_DownloadListHas(clc.badChecksumList, cls.savedDownloadName)) {
        log.Notice("refusing redirect to %s by server (bad checksum)", cls.downloadName);
        CL_QueueReliableCommand("wwwdl fail");
        clc.webDownloadAborting = true;
        return;
    }
    if (!DL_BeginDownload(baseLength)) {
        CL_QueueReliableCommand("wwwdl fail");
        clc.webDownloadAborting = true;
        log.Notice("Failed to initialize download for '%s'", cls.downloadName);
    }
}

void EndOfFile()
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    CL_DownloadLogger().Debug("Received EOF, closing '%s'", cls.downloadName);
    DownloadMove moved = DownloadMove::Moved;
    // Copied now because the cvar is emptied below, before the error messages that name the
    // package.
    const std::string remote = Cvar_VariableString("cl_downloadName");
    if (clc.downloadFile) {
        // The close comes first so that buffered data is on disk when the checksum is computed. A
        // close that fails counts as a failed download.
        const bool closed = FS_FCloseFile(clc.downloadFile) == 0;
        clc.downloadFile = 0;
        moved = closed ? CL_MoveDownloadedFile(cls.downloadName) : DownloadMove::Failed;
    }
    // The move above still needed both names. They are cleared before the switch so that they are
    // gone on the error paths as well.
    cls.downloadTempName.clear();
    cls.downloadName.clear();
    Cvar_Set("cl_downloadName", "");
    // The two failing cases have no break, which relies on Sys::Drop not returning.
    switch (moved) {
    case DownloadMove::Moved:
        break;
    case DownloadMove::WrongChecksum:
        Sys::Drop("Downloaded package %s has the wrong checksum", remote);
    case DownloadMove::Failed:
        Sys::Drop("Download of %s failed", remote);
    }
    if (!clc.demoPlaying) {
        // The last acknowledgement must reach the server.
        CL_WriteUsercmdPacket();
        CL_WriteUsercmdPacket();
    }
    CL_NextDownloadOrComplete();
}

} // namespace

Log::Logger& CL_DownloadLogger()
{
    static Log::Logger logger("client.pakDownload");
    return logger;
}

void CL_NextDownload()
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    Log::Logger& log = CL_DownloadLogger();
    log.Debug("CL_NextDownload downloadList is '%s'", clc.downloadList);
    std::string_view list = clc.downloadList;
    // The leading '@' is optional because the remainder stored below has none. "@r1@l1@r2@l2"
    // gives remote r1, local l1 and rest "r2@l2", which the next call reads the same way.
    if (list.starts_with('@'))
        list.remove_prefix(1);
    const size_t remoteEnd = list.find('@');
    // No separator after the first name means an empty list or a name without its partner, and
    // either one ends the downloads.
    if (remoteEnd == std::string_view::npos) {
        CL_RunDownloadsComplete();
        return;
    }
    const std::string remote(list.substr(0, remoteEnd));
    list.remove_prefix(remoteEnd + 1);
    const size_t localEnd = list.find('@');
    const std::string local(list.substr(0, localEnd));
    const std::string rest(localEnd == std::string_view::npos ? std::string_view() : list.substr(localEnd + 1));
    uint32_t checksum = 0;
    if (!CL_ValidDownloadPair(remote, local, checksum))
        Sys::Drop("Refusing to download '%s' as '%s'", remote, local);

    log.Debug("Requesting the download of '%s', with remote name '%s'", local, remote);
    cls.downloadName = local;
    cls.downloadTempName = Str::Format("%s.tmp", local);
    // CL_MoveDownloadedFile compares the finished file with this value, so it must belong to the
    // same request as downloadTempName.
    expectedChecksum = checksum;
    Cvar_Set("cl_downloadName", remote.c_str());
    Cvar_Set("cl_downloadSize", "0");
    cl_downloadCount.Set(0);
    Cvar_Set("cl_downloadTime", std::to_string(Sys::Milliseconds()).c_str());
    // Zero also lets the first block announce the file's size: CL_ParseDownload accepts a size
    // just while this is 0.
    clc.downloadBlock = 0;
    clc.downloadCount = 0;

    CL_QueueReliableCommand(Str::Format("download %s", Cmd_QuoteString(remote.c_str())));
    cls.downloadRestart = true;
    // The remainder was copied into rest because list is a view into the string replaced here.
    clc.downloadList = rest;
}

void CL_NextDownloadOrComplete()
{
    if (!Client::Connection().downloadList.empty())
        CL_NextDownload();
    else
        CL_RunDownloadsComplete();
}

// A block starts with a 16-bit number. After -1 come the URL, the size and the prefix length.
// After 0 comes the file's size, or a negative value and an error text. Blocks other than -1 then
// carry a 16-bit chunk size and that many bytes. The fields are read before the block is ignored
// or refused, so that the message stays in step for what follows.
void CL_ParseDownload(msg_t& msg)
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    Log::Logger& log = CL_DownloadLogger();
    const int32_t block = MSG_ReadShort(&msg);
    if (block == -1) {
        const std::string url = MSG_ReadString(&msg);
        const int32_t size = MSG_ReadLong(&msg);
        const int32_t baseLength = MSG_ReadLong(&msg);
        // The server repeats the redirect until it has seen the acknowledgement, so repeats
        // still arrive while the file is fetched and after it is done; taken for a request,
        // they would stop or even redirect the next file.
        if (clc.webDownloadActive || (!clc.followedRedirect.empty() && url == clc.followedRedirect))
            return;
        if (cls.downloadTempName.empty())
            RefuseUnrequested();
        else
            ParseRedirect(url, size, baseLength);
        return;
    }
    if (cls.downloadTempName.empty()) {
        SkipBlock(msg, block);
        RefuseUnrequested();
        return;
    }
    if (block == 0) {
        const int32_t size = MSG_ReadLong(&msg);
        if (size < 0)
            Sys::Drop(std::string_view(MSG_ReadString(&msg)));
        // A repeated first block of a download under way must not shrink what was
        // announced below what has arrived.
        if (clc.downloadBlock == 0) {
            clc.downloadSize = size;
            log.Debug("Starting new direct download of size %i for '%s'", clc.downloadSize, cls.downloadTempName);
            Cvar_SetValue("cl_downloadSize", static_cast<float>(clc.downloadSize));
        }
    }
    const int32_t size = ReadChunkSize(msg);
    log.Debug("Received block of size %i", size);
    std::array<uint8_t, kMaxChunkSize> chunk;
    MSG_ReadData(&msg, chunk.data(), size);

    // Block numbers travel in 16 bits: a package of 64 MiB or more goes past them.
    if (block != static_cast<int16_t>(clc.downloadBlock)) {
        // The bytes are already read, so the block is dropped without being written, counted or
        // acknowledged. Block 32768 arrives as -32768, and the cast above turns the expected
        // number into the same value, so it still matches.
        log.Debug("CL_ParseDownload: Expected block %i, got %i", clc.downloadBlock, block);
        return;
    }
    // The file is created when the first expected block arrives, not when the request is made.
    if (!clc.downloadFile) {
        clc.downloadFile = FS_FOpenFileWrite(cls.downloadTempName);
        if (!clc.downloadFile) {
            log.Notice("Could not create %s", cls.downloadTempName);
            AbandonInBandDownload();
            return;
        }
    }
    // Counted before the write, so that bytes beyond the announced size never reach the file.
    if (!CL_CountDownloadedBytes(size)) {
        AbandonInBandDownload();
        return;
    }
    if (size > 0)
        (void)FS_Write(chunk.data(), size, clc.downloadFile);
    // Names the full block number, not its 16-bit form, and must be built before the counter moves
    // on. It is queued ahead of EndOfFile, whose packets carry the last acknowledgement.
    CL_QueueReliableCommand(Str::Format("nextdl %d", clc.downloadBlock));
    clc.downloadBlock++;
    if (size == 0)
        EndOfFile();
}

// The sum is taken in 64 bits, so it cannot overflow before the comparison. With 5000 bytes
// announced and 4096 counted, 904 more are accepted, while 2048 more are refused and leave the
// count as it was.
bool CL_CountDownloadedBytes(int64_t count)
{
    Client::ClientConnectionState& clc = Client::Connection();
    // Whatever the server sends beyond what it announced is not the package requested.
    if (clc.downloadCount + count > clc.downloadSize) {
        CL_DownloadLogger().Notice(
            "Download of %s is longer than the %i bytes announced", Client::Static().downloadName, clc.downloadSize);
        return false;
    }
    clc.downloadCount += static_cast<int32_t>(count);
    cl_downloadCount.Set(clc.downloadCount);
    return true;
}

// Deletes no file. CL_CloseDownloadFile finds the partial file through downloadTempName, so it has
// to run before this if that file is to be removed.
void CL_ClearDownloadInfo()
{
    Client::ClientStatic& cls = Client::Static();
    CL_DownloadLogger().Debug("Clearing the download info");
    cls.downloadRestart = false;
    cls.downloadTempName.clear();
    cls.downloadName.clear();
    cls.savedDownloadName.clear();
}

DownloadMove CL_MoveDownloadedFile(const std::string& target)
{
    Client::ClientStatic& cls = Client::Static();
    Log::Logger& log = CL_DownloadLogger();
    // A package can carry game code: only the one the server's list named goes into place.
    std::error_code err;
    const uint32_t checksum = FS::PakPath::ZipPakChecksum(FS::Path::Build(FS::homePath, cls.downloadTempName), err);
    // A file whose checksum cannot be computed is treated like one with the wrong checksum.
    if (err || checksum != expectedChecksum) {
        log.Notice("'%s' is not the package with checksum %08x that was requested; deleting it", cls.downloadTempName,
            expectedChecksum);
        DeleteTemporaryFile();
        return DownloadMove::WrongChecksum;
    }
    // The destination is the first name. If the move fails the temporary file is not deleted here.
    FS::HomePath::MoveFile(target, cls.downloadTempName, err);
    if (err) {
        log.Notice("Failed to move '%s' to '%s': %s", cls.downloadTempName, target, err.message());
        return DownloadMove::Failed;
    }
    return DownloadMove::Moved;
}

void CL_FinishWWWDownload()
{
    Client::ClientStatic& cls = Client::Static();
    Client::ClientConnectionState& clc = Client::Connection();
    Log::Logger& log = CL_DownloadLogger();
    log.Debug("Finished WWW download of '%s', moving it to '%s'", cls.downloadTempName, cls.savedDownloadName);
    // The HTTP download wrote through a file of its own, closed by now.
    clc.downloadFile = 0;
    const DownloadMove moved = CL_MoveDownloadedFile(cls.savedDownloadName);
    switch (moved) {
    case DownloadMove::Moved:
        break;
    case DownloadMove::WrongChecksum:
        CL_FailWWWDownload("wwwdl chkfail");
        return;
    case DownloadMove::Failed:
        CL_FailWWWDownload("wwwdl fail");
        return;
    }
    // savedDownloadName is kept, since it is still needed for the redirected list below.
    cls.downloadName.clear();
    cls.downloadTempName.clear();
    Cvar_Set("cl_downloadName", "");
    CL_QueueReliableCommand("wwwdl done");
    // The extra 1 is for the '@'. HandleBadChecksums looks for the name in this list when a later
    // gamestate still reports the package missing.
    if (clc.redirectedList.size() + cls.savedDownloadName.size() + 1 <= Client::kMaxDownloadListChars)
        clc.redirectedList += "@" + cls.savedDownloadName;
    else
        log.Warn("redirectedList overflow (%s)", clc.redirectedList);
    // Must be false before the next request, or CL_ParseDownload would take the next file's
    // redirect for a repeat. followedRedirect stays set, so late repeats of this one are still
    // ignored.
    clc.webDownloadActive = false;
    CL_NextDownloadOrComplete();
}

void CL_CloseDownloadFile()
{
    Client::ClientConnectionState& clc = Client::Connection();
    if (clc.downloadFile)
        (void)FS_FCloseFile(clc.downloadFile);
    clc.downloadFile = 0;
    // Both ways of writing are ended before the temporary file is deleted.
    DL_StopDownload();
    // A download cut off leaves no partial file: the next one starts again from the start.
    Client::ClientStatic& cls = Client::Static();
    // An empty name means that no request is open, so there is no partial file to look for.
    if (!cls.downloadTempName.empty()) {
        DeleteTemporaryFile();
        cls.downloadTempName.clear();
    }
}
