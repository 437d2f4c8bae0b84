/*
 * Opens a zip file that is not loaded, runs the loader's own indexing over it and keeps only the
 * checksum, so the result agrees with what loading computes.
 */
#include "engine/filesystem/PakChecksum.h"

#include <fcntl.h>

#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/detail/PakIndex.h"
#include "engine/filesystem/detail/ZipArchive.h"

namespace FS::PakPath {

uint32_t ZipPakChecksum(const std::string& path, std::error_code& err)
{
    std::error_code local;
    auto fd = Sys::Open(path, O_RDONLY, 0);
    if (fd.Failed()) {
        local.assign(fd.Error().value(), std::generic_category());
    } else {
        ZipArchive archive = OpenZipArchive(fd.Value().Get(), local);
        if (!local) {
            // Only the checksum is wanted: the entry names are gathered and dropped.
            const PakInfo pak { "", "", std::nullopt, PAK_ZIP, path };
            // The empty prefix lets every entry count, and false marks the package as not legacy,
            // since a legacy one is not summed.
            ZipIndexContext context { pak, "", false };
            IndexZipPak(archive.get(), context, local);
            if (!local) {
                ClearError(err);
                return context.checksum;
            }
        }
    }
    // Every failure above ends here, with its cause still in local.
    SetError(err, local.value(), local.category());
    return 0;
}

} // namespace FS::PakPath
