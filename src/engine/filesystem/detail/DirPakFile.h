#pragma once

// Opening the files of a directory package.

#include <string>
#include <string_view>
#include <system_error>

namespace FS::PakPath {

// The path to open for the file name of the directory package at pakPath: the file with its
// symbolic links resolved, which must still lie inside the package (itself resolved), so that
// a link cannot make a package serve any file of the system. Links inside the package work.
// Empty with err set otherwise: the errno of the resolution, or no_such_file about name with
// the Warn "Symlink points outside the pak '%s' → '%s'".
[[nodiscard]] std::string DirPakFilePath(const std::string& pakPath, std::string_view name, std::error_code& err);

} // namespace FS::PakPath
