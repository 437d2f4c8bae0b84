#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/filesystem/AvailablePaks.h"

// The server's side of the package sets: finding a map's package and telling clients which
// packages it runs on.
namespace Server {

// The longest package list the server sends ("sv_paks"); longer text is cut.
inline constexpr size_t kMaxPakListLength = 8191;

// Loads the "maps/" folder of every available legacy package not loaded yet; one that fails
// to load simply holds no map.
void LoadLegacyMapFolders();

// The package that holds the map: "map-<name>", else (with fs_legacypaks on) the legacy
// package whose files hold "maps/<name>.bsp", found by loading every legacy package with
// the prefix "maps/". None: prints "Can't find map %s" through the current command
// environment. A copy, since the packages may be cleared before it is loaded.
[[nodiscard]] std::optional<FS::PakInfo> FindMapPak(std::string_view mapName);

// The file names of the packages loaded without a path prefix, in load order, each as
// FS::MakePakName builds it from the computed checksum, joined by single blanks and cut to
// kMaxPakListLength characters.
[[nodiscard]] std::string BuildPakList();

// A package a client may download: one the server has loaded whole, as BuildPakList names it.
struct ServedPak {
    std::string name;
    std::string version;
    std::optional<uint32_t> checksum; // as the client asked for it
    std::string path; // the zip on disk
};

// The served package of a package file name a client asked for; none when the name is no
// package name or names a package the server has not loaded, so that a client can never
// pull other files of the package folders.
[[nodiscard]] std::optional<ServedPak> FindServedPak(std::string_view fileName);

} // namespace Server
