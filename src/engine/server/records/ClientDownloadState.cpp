/*
 * Uses the first character of the download name as the mark of an active download, so closing one
 * includes clearing it.
 */
#include "engine/server/records/ClientDownloadState.h"

#include <system_error>

#include "engine/server/records/ServerClient.h"

bool SV_IsDownloading(const serverClient_t& client)
{
    return client.download.downloadName[0] != '\0';
}

void SV_CloseDownload(serverClient_t& client)
{
    clientDownload_t& download = client.download;
    // Closing again is harmless: without an open file this step is skipped.
    if (download.file) {
        std::error_code ignored; // read-only: nothing is lost when the close fails
        download.file.Close(ignored);
    }
    download.downloadName[0] = '\0';
    for (auto& block : download.blocks)
        block.reset();
}
