#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FS {

enum PakType : int32_t {
    PAK_ZIP = 0, // ".kzp" or legacy ".pk3"
    PAK_DIR = 1, // ".kzpdir/" or legacy ".pk3dir/"
};

struct PakInfo {
    std::string name; // keeps the sub-folders below its search path ("maps/foo")
    std::string version; // empty for a legacy package
    std::optional<uint32_t> checksum; // as written in the file name
    PakType type;
    std::string path; // full path; a directory's ends with '/'
};

// Every package found by the last scan, in package order (PakOrderLess). Pointers into it
// stay valid until the next FS::RefreshPaks.
extern std::vector<PakInfo> availablePaks;

// Name (bytes), then VersionCmp, then a checksum before none and the higher checksum first,
// then a directory before a zip. The list is stable-sorted with it, so among equal packages
// the later-found one comes last, and the lookups return the last of an equal range.
[[nodiscard]] bool PakOrderLess(const PakInfo& a, const PakInfo& b);
void SortAvailablePaks();

// The newest version of a name; null when none.
[[nodiscard]] const PakInfo* FindPakNoPrefix(std::string_view name);
// That exact version text (1.0 does not find 1.00); null when none.
[[nodiscard]] const PakInfo* FindPakVersionNoPrefix(std::string_view name, std::string_view version);
// As the two above, but each prefix of the cvar fs_pakprefixes is tried first, in order.
[[nodiscard]] const PakInfo* FindPak(std::string_view name);
[[nodiscard]] const PakInfo* FindPakVersion(std::string_view name, std::string_view version);
// A zip that carries this checksum in its name, else a zip of that name and version without
// any (its contents are checked when loaded); never a directory. Null when none.
[[nodiscard]] const PakInfo* FindPakChecksum(std::string_view name, std::string_view version, uint32_t checksum);

} // namespace FS
