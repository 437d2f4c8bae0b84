#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "engine/filesystem/Errors.h"

namespace FS::PakPath {

// The checksum that loading computes for a zip package (a versioned one: every valid entry
// counts), for a file that is not loaded, at its full path. Reads only the central directory.
// 0 with err set when the file is no zip.
[[nodiscard]] uint32_t ZipPakChecksum(const std::string& path, std::error_code& err = ThrowingError);

} // namespace FS::PakPath
