#pragma once

#include <cstdint>
#include <string>

#include "engine/core/log/Log.h"

struct msg_t;

// The packages a gamestate names and the client lacks, fetched one after the other before
// the map loads: in-band as numbered blocks inside the server's messages, or over HTTP when
// the server redirects. Main thread only.

// "client.pakDownload".
[[nodiscard]] Log::Logger& CL_DownloadLogger();

// Requests the next file of the download list, or ends the downloads when the list holds no
// complete pair. An entry that is no valid pair drops.
void CL_NextDownload();
// The next file when the list is not empty, else the end of the downloads.
void CL_NextDownloadOrComplete();
// One svc_download: a block of the current file, or a redirect to HTTP.
void CL_ParseDownload(msg_t& msg);
// Forgets the current file's names and whether anything was downloaded.
void CL_ClearDownloadInfo();
// The HTTP download of the current file has ended well: it goes into place, the server
// hears of it and the next file follows.
void CL_FinishWWWDownload();
// Counts bytes that arrived of the current file; false, with a notice, when they would pass
// the size the server announced, which ends the download as a failure.
[[nodiscard]] bool CL_CountDownloadedBytes(int64_t count);
// Closes an in-band download left open (at disconnect) and removes its partial file.
void CL_CloseDownloadFile();

enum class DownloadMove {
    Moved,
    // The temporary file is not the package its name promises; it is deleted.
    WrongChecksum,
    Failed,
};
// Checks the finished temporary file against the checksum of the package requested, then
// moves it onto target (a name under the home path).
[[nodiscard]] DownloadMove CL_MoveDownloadedFile(const std::string& target);
