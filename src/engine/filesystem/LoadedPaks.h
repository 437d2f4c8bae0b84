#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/os/OwnedFd.h"
#include "engine/core/string/NameKey.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/Errors.h"

namespace FS {

// One loaded package: the available package it came from, plus what loading found.
struct LoadedPakInfo : PakInfo {
    // Computed while loading: present for a zip whose entries were indexed (0 for a legacy
    // zip, whose contents are not summed), absent for a directory and for a failed load.
    std::optional<uint32_t> realChecksum;
    int64_t timestamp = 0; // a zip file's, in nanoseconds; 0 for a directory
    Sys::OwnedFd fd; // the open zip file, read by every later access; empty for a directory
    std::string pathPrefix; // empty: the whole package
    // A failed load keeps its record with its error, and loading the package again reports
    // that error instead of success. failurePath is the path the error names, if any.
    std::error_code failure;
    std::string failurePath;
};

// In load order. Records are appended when loading starts and only ClearPaks removes them;
// address them by index, since loading dependencies appends while a load is running.
extern std::vector<LoadedPakInfo> loadedPaks;

struct FileMapEntry {
    uint32_t pakIndex; // into loadedPaks
    uint64_t offset; // the zip entry's central-directory offset; 0 in a directory package
};

// Every file of the loaded packages, keyed by its path as the package names it, ASCII case
// ignored. The first package to enter a path keeps it.
using FileMap = std::unordered_map<std::string, FileMapEntry, Str::NameHash, Str::NameEqual>;
extern FileMap fileMap;

struct DeletedFileHash {
    size_t operator()(const std::pair<std::string, std::string>& entry) const noexcept;
};
// (package name, file path) pairs of the loaded DELETED lists, compared exactly.
extern std::unordered_set<std::pair<std::string, std::string>, DeletedFileHash> deletedFiles;

} // namespace FS

namespace FS::PakPath {

// Whether LoadPak also loads the packages that a package's DEPS file names.
enum class Dependencies { Skip, Load };

// Loads a package: its files (those below prefix, all for an empty prefix) join fileMap once
// its checksum test passes, then its DELETED list is read and, with Dependencies::Load, the
// packages of its DEPS file are loaded with the same prefix. A package already loaded with a
// prefix that covers this one is not loaded again (its earlier failure is reported again).
void LoadPak(const PakInfo& pak, std::optional<uint32_t> expectedChecksum, std::string_view pathPrefix,
    Dependencies dependencies, std::error_code& err = ThrowingError);

// Unloads every package (closing their files), forgets the deleted files and rescans the
// search paths.
void ClearPaks();

} // namespace FS::PakPath

// Closes every loaded package's file; registered with atexit, so it runs only when the
// process ends through exit.
void FS_CloseLoadedPakFilesAtExit();
