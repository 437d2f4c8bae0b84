// Feeds arbitrary chunk sequences to the two HTTP transfers' data handlers, as libcurl would
// hand them over: the first input byte chooses the transfer, each chunk is a length byte and
// that many bytes. The marker check may pass only on the marker's bytes; the package writer
// may never take more than the size announced (the second and third input bytes). No
// transfer is started: the handlers see the bytes directly.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/detail/CurlDownload.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/HomePath.h"

namespace {

constexpr std::string_view kMarker = "ALLOW_UNRESTRICTED_DOWNLOAD";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Client::detail;
    static ScratchDir home;
    static const bool ready = [] {
        Cvar::SetValue("logs.suppression.enabled", "on");
        FS::homePath = home.Path();
        return true;
    }();
    (void)ready;
    if (size < 3)
        return 0;
    const bool checkMarker = data[0] & 1;
    const int32_t announced = data[1] | (data[2] << 8);
    data += 3;
    size -= 3;

    Client::Connection() = {};
    Client::Connection().downloadSize = announced;
    std::unique_ptr<CurlDownload> transfer;
    if (checkMarker)
        transfer = std::make_unique<PakserverCheck>("http://127.0.0.1:1/PAKSERVER", kMarker, DownloadTimeouts {});
    else
        transfer = std::make_unique<FileDownload>("http://127.0.0.1:1/f", FS::HomePath::OpenWrite("f.tmp"), DownloadTimeouts {});

    std::string delivered;
    int status = kRunning;
    while (size > 0 && status == kRunning) {
        const size_t length = std::min<size_t>(data[0], size - 1);
        const char* chunk = reinterpret_cast<const char*>(data + 1);
        status = transfer->OnData(chunk, length);
        if (status == kRunning || (checkMarker && status == kFinished))
            delivered.append(chunk, length);
        data += 1 + length;
        size -= 1 + length;
    }
    if (checkMarker && status == kFinished && delivered.compare(0, kMarker.size(), kMarker) != 0)
        std::abort();
    if (!checkMarker && static_cast<int64_t>(delivered.size()) > announced)
        std::abort();
    return 0;
}
