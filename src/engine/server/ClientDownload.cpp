#include "engine/server/ClientDownload.h"

#include "engine/server/ServerClient.h"

bool SV_IsDownloading(const serverClient_t& client)
{
    return client.download.downloadName[0] != '\0';
}

void SV_CloseDownload(serverClient_t& client)
{
    // FIXME: close the file and free the blocks once downloads are served.
    client.download = clientDownload_t {};
}
