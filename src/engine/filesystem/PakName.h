#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace FS {

// Splits a package file or directory name below a search path (folders kept in the name):
//   name_version.kzp, name_version_XXXXXXXX.kzp (8 hex digits), name_version.kzpdir/,
//   name.pk3, name.pk3dir/ (legacy: empty version).
// A .kzp or .kzpdir name with an empty version ("name_.kzp") is none: only the legacy suffixes
// make a legacy package.
// [begin, end) is the text, with a NUL at end. False when it is no package name; the outputs
// may then be partly written.
[[nodiscard]] bool ParsePakName(const char* begin, const char* end, std::string& name, std::string& version,
    std::optional<uint32_t>& checksum);

// The zip file name of a package (".pk3" for an empty version, checksum ignored then).
[[nodiscard]] std::string MakePakName(std::string_view name, std::string_view version, std::optional<uint32_t> checksum);

// Debian's ordering of upstream versions: digit runs compare as numbers, letters before other
// characters, '~' before everything including the end. Only the sign of the result counts.
[[nodiscard]] int VersionCmp(std::string_view a, std::string_view b);

} // namespace FS
