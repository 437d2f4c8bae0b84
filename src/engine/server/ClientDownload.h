#pragma once

#include "engine/core/string/CString.h"

struct serverClient_t;

// A download to one client. An empty name means none is in progress.
struct clientDownload_t {
    char downloadName[MAX_QPATH];
};

// Ends the client's download, if any.
void SV_CloseDownload(serverClient_t& client);
