#pragma once

#include <cstdint>

// The HTTP side of the downloads: after a redirect the package server must serve its marker
// file before the package itself is fetched. libcurl's multi interface, pumped once a frame;
// nothing blocks. Main thread only.

// Prepares the download of the URL in downloadName, whose first baseLength characters are the
// package server's root. False, with a notice, when it cannot start.
[[nodiscard]] bool DL_BeginDownload(int32_t baseLength);
// One step of the HTTP download, once a frame while a redirect is followed.
void CL_WWWDownload();
// Destroys the running transfer (closing a partly written file) and forgets its URL.
void DL_StopDownload();
// Stops the transfer and releases libcurl.
void DL_Shutdown();
// The HTTP download of the current file failed: the server hears it by command (wwwdl fail,
// or wwwdl chkfail for a file that is not the package requested) and the client waits for its
// next gamestate.
void CL_FailWWWDownload(const char* command);

// How long a package server may take to accept the connection, and to send at least a byte a
// second for lowSpeedSeconds, before the download fails.
struct DownloadTimeouts {
    long connectSeconds = 30;
    long lowSpeedSeconds = 30;
};
void DL_SetTimeouts(const DownloadTimeouts& timeouts);
