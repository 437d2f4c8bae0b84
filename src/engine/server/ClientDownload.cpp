#include "engine/server/ClientDownload.h"

#include "engine/server/ServerClient.h"

void SV_CloseDownload(serverClient_t& client)
{
    // FIXME: close the file and free the blocks once downloads are served.
    client.download = clientDownload_t {};
}
