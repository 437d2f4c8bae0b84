#include "engine/client/downloads/DownloadList.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/downloads/DownloadNames.h"
#include "engine/client/downloads/Downloads.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/PakSets.h"

namespace {

constexpr std::string_view kPakFolder = "pkg/";

// A package that came through a redirect and still does not load with the server's checksum
// is deleted, and no redirect is followed for it again.
void HandleBadChecksums()
{
    Client::ClientConnectionState& clc = Client::Connection();
    Log::Logger& log = CL_DownloadLogger();
    for (const FS::MissingPak& pak : FS::missingPaks) {
        if (!FS::FindPakVersion(pak.name, pak.version))
            continue;
        const std::string remote = FS::MakePakName(pak.name, pak.version, pak.checksum);
        // The redirected list holds local names: the plain one, or the one with the checksum
        // when the plain one was taken.
        std::string local = std::string(kPakFolder) + FS::MakePakName(pak.name, pak.version, std::nullopt);
        if (!CL_DownloadListHas(clc.redirectedList, local)) {
            local = std::string(kPakFolder) + remote;
            if (!CL_DownloadListHas(clc.redirectedList, local))
                continue;
        }
        log.Warn("file %s obtained through download redirect has wrong checksum\tthis likely means the server "
                 "configuration is broken",
            remote);
        if (clc.badChecksumList.size() + local.size() + 1 > Client::kMaxDownloadListChars) {
            log.Warn("badChecksumList overflowed (%s)", clc.badChecksumList);
            continue;
        }
        clc.badChecksumList += "@" + local;
        log.Debug("bad checksums: %s", clc.badChecksumList);
        std::error_code err;
        FS::HomePath::DeleteFile(local, err);
        if (err)
            Sys::Drop("FS_DeletePaksWithBadChecksum: couldn't delete %s: %s", local, err.message());
    }
}

bool BuildDownloadList()
{
    Client::ClientConnectionState& clc = Client::Connection();
    clc.downloadList.clear();
    for (const FS::MissingPak& pak : FS::missingPaks) {
        // Without the server's checksum nothing could show that what arrives is the package.
        const std::optional<uint32_t> serverChecksum = pak.checksum ? std::optional(pak.checksum) : std::nullopt;
        const std::string remote = FS::MakePakName(pak.name, pak.version, serverChecksum);
        if (pak.version.empty() || !serverChecksum)
            Sys::Drop("Package %s has no checksum and cannot be downloaded", remote);
        const std::string plain = std::string(kPakFolder) + FS::MakePakName(pak.name, pak.version, std::nullopt);
        const std::string local = FS::HomePath::FileExists(plain) ? std::string(kPakFolder) + remote : plain;
        uint32_t checksum = 0;
        if (!CL_ValidDownloadPair(remote, local, checksum))
            Sys::Drop("Refusing to download '%s' as '%s'", remote, local);
        // An entry that does not fit whole waits for the gamestate after this list.
        const std::string entry = "@" + remote + "@" + local;
        if (clc.downloadList.size() + entry.size() <= Client::kMaxDownloadListChars)
            clc.downloadList += entry;
    }
    if (!FS::missingPaks.empty())
        CL_DownloadLogger().Debug("Need paks: '%s'", clc.downloadList);
    return !clc.downloadList.empty();
}

} // namespace

bool CL_PrepareDownloads()
{
    Client::ClientConnectionState& clc = Client::Connection();
    clc.webDownloadActive = false;
    clc.webDownloadAborting = false;
    clc.followedRedirect.clear();
    CL_ClearDownloadInfo();
    const bool allowed = Cvar_VariableValue("cl_allowDownload") != 0.0f;
    if (allowed)
        HandleBadChecksums();
    clc.redirectedList.clear();
    if (!allowed || !BuildDownloadList())
        return false;
    Client::Static().state = Client::ConnState::Downloading;
    return true;
}
