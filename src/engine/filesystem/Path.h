#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace FS::Path {

// Whether a name may end in '/', naming a directory (the empty name is then the directory
// itself).
enum class Directories { Refused, Allowed };

// Whether a file-system name may be used: only [A-Za-z0-9-/_.+~], no component starting with
// '.', no empty component, no leading '/', no trailing '.'; a trailing '/' (a directory) only
// where directories are allowed. Every valid name stays inside the directory it is appended to.
[[nodiscard]] bool IsValid(std::string_view path, Directories directories);

// base + '/' + path, without doubling a '/' that base already ends with; either may be empty.
[[nodiscard]] std::string Build(std::string_view base, std::string_view path);

// The extension with its dot, "/" for a directory name, or "" when there is none.
[[nodiscard]] std::string Extension(std::string_view path);
[[nodiscard]] std::string StripExtension(std::string_view path);

// The directory part without its final '/'; a directory name's own trailing '/' is ignored.
[[nodiscard]] std::string DirName(std::string_view path);
// The last component, keeping a directory's trailing '/'.
[[nodiscard]] std::string BaseName(std::string_view path);

} // namespace FS::Path

namespace FS::RawPath {

// The canonical absolute form of an OS path; empty on failure with the system's text in error.
[[nodiscard]] std::optional<std::string> RealPath(std::string_view path, std::string& error);

} // namespace FS::RawPath
