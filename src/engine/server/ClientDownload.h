#pragma once

#include "engine/core/string/CString.h"

struct serverClient_t;

// A download to one client. An empty name means none is in progress.
struct clientDownload_t {
    char downloadName[MAX_QPATH];
};

// A download is in progress: the client is paced by the download rate.
[[nodiscard]] bool SV_IsDownloading(const serverClient_t& client);

// Ends the client's download, if any.
void SV_CloseDownload(serverClient_t& client);
