#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/HomePath.h"

namespace FS {

// The library path (beside the executable), absolute and symlink-free; set by Initialize.
extern std::string libPath;
// The "pkg" folders searched for packages, absolute, in search order, each once.
extern std::vector<std::string> pakSearchPaths;

// Fixes the home, library and package search paths and scans for packages. candidates come
// as: library path + "pkg", each -pakpath, home path + "pkg". An empty, uncreatable or
// unresolvable home path and an unresolvable library path are fatal (Sys::Error).
void Initialize(std::string_view homePath, std::string_view libPath, const std::vector<std::string>& candidates);

// Whether the cvar fs_legacypaks is on: legacy .pk3 packages are found and may hold maps.
[[nodiscard]] bool LegacyPaksEnabled();

// Rebuilds availablePaks from the search paths. Legacy .pk3 files and .pk3dir folders count
// only while the cvar fs_legacypaks is on.
void RefreshPaks();

// Adds the packages below searchPath/subPath to availablePaks, recursively and unsorted.
// Unreadable folders end their own part of the scan silently; a folder reached a second time
// (a symbolic link back up the tree) is not entered again.
void FindPaksInPath(std::string_view searchPath, std::string_view subPath);

// Parses a found name (relative to searchPath) and appends the package; a bad name is logged
// and skipped.
void AddAvailablePak(PakType type, std::string_view relativeName, std::string_view searchPath);

} // namespace FS
