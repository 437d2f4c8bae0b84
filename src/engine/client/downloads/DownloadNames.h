#pragma once

#include <cstdint>
#include <string_view>

// A pair of the download list names a package the server computed a checksum for, and the
// file it is written to: both are zip package names (with sub-folders if any) that pass the
// file system's name rule, the local one under "pkg/", of the same package as the remote one,
// with or without its checksum, and short enough that its ".tmp" name still fits. Nothing
// else may become a path. checksum receives the remote name's.
[[nodiscard]] bool CL_ValidDownloadPair(std::string_view remote, std::string_view local, uint32_t& checksum);

// Whether a list of '@'-prefixed names (the redirected or the bad-checksum list) holds name
// as a whole entry.
[[nodiscard]] bool CL_DownloadListHas(std::string_view list, std::string_view name);
