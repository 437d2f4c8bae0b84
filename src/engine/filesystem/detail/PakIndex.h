#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <unzip.h>

#include "engine/filesystem/AvailablePaks.h"

namespace FS::PakPath {

// What indexing one zip package gathers. Files wait in pending until the load has passed its
// checksum test; only then do they enter fileMap.
struct ZipIndexContext {
    const PakInfo& pak;
    std::string_view pathPrefix;
    bool legacy;
    uint32_t checksum = 0;
    std::optional<uint64_t> deletedOffset;
    std::optional<uint64_t> depsOffset;
    std::vector<std::pair<std::string, uint64_t>> pending;
};

// Walks the central directory: sums the entries' CRCs into checksum, notes DELETED and DEPS,
// and gathers the files to index. Reads no entry data.
void IndexZipPak(unzFile archive, ZipIndexContext& context, std::error_code& err);

} // namespace FS::PakPath
