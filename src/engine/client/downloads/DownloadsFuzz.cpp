// Feeds svc_download bodies to the client while an in-band download is requested: the input
// is a packed message read as one download after another until its end, so that blocks,
// redirects and end chunks come in any order and shape, and a finished file's checksum is
// computed over whatever bytes arrived. The drops are the client's ordinary way out.

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"
#include "engine/network/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchDir home;
    static const bool ready = [] {
        Cvar::SetValue("logs.suppression.enabled", "on");
        FS::homePath = home.Path();
        CL_SetDownloadsCompleteFunction([] { });
        return true;
    }();
    (void)ready;

    Client::Connection() = {};
    Client::Static().downloadTempName.clear();
    Client::Connection().downloadList = "@fz_1_00000000.kzp@pkg/fz_1.kzp@fy_1_12345678.kzp@pkg/fy_1.kzp";
    std::vector<uint8_t> buffer(data, data + size);
    buffer.resize(std::max<size_t>(buffer.size(), 1));
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    msg.usedBytes = static_cast<int32_t>(size);
    try {
        CL_NextDownload();
        for (int i = 0; i < 64 && msg.readPos < msg.usedBytes; ++i)
            CL_ParseDownload(msg);
    } catch (const Sys::DropErr&) {
    }
    // Never more than announced.
    const Client::ClientConnectionState& clc = Client::Connection();
    if (clc.downloadCount > std::max(clc.downloadSize, 0))
        std::abort();
    CL_CloseDownloadFile();
    return 0;
}
