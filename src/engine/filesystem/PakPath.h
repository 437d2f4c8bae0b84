#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "engine/filesystem/Errors.h"
#include "engine/filesystem/File.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/RawPath.h"

// Reading the union of the loaded packages. Paths are relative to its root and looked up
// ignoring ASCII case.
namespace FS::PakPath {

// A listing of one directory of the loaded packages, in the file index's own order. It holds
// a position in the index: loading or clearing packages invalidates it.
class DirectoryRange {
public:
    using iterator = RawPath::RangeIterator<DirectoryRange>;

    DirectoryRange() = default;

    [[nodiscard]] iterator begin() { return iterator(this); }
    [[nodiscard]] iterator end() { return iterator(); }
    [[nodiscard]] bool AtEnd() const { return m_position == fileMap.end(); }
    // The current file's path relative to the listed directory.
    [[nodiscard]] const std::string& Current() const { return m_current; }

    // Moves to the next file; false at the end. Listings never fail.
    bool Advance();

private:
    friend DirectoryRange ListFiles(std::string_view directory);
    friend DirectoryRange ListFilesRecursive(std::string_view directory);
    DirectoryRange(std::string_view directory, bool recursive);
    bool Seek();

    std::string m_current;
    std::string m_prefix;
    FileMap::const_iterator m_position = fileMap.end();
    bool m_recursive = false;
};

// The package that holds the file, or null.
[[nodiscard]] const LoadedPakInfo* LocateFile(std::string_view path);
[[nodiscard]] bool FileExists(std::string_view path);
// The whole file; empty with err set on any failure.
[[nodiscard]] std::string ReadFile(std::string_view path, std::error_code& err = ThrowingError);
// Writes the whole file into dest at its position. Symbolic-link entries are copied as
// stored, not followed. On failure dest may hold part of the file.
void CopyFile(std::string_view path, const File& dest, std::error_code& err = ThrowingError);
// Files directly in the directory (never subdirectories, which the index does not hold).
[[nodiscard]] DirectoryRange ListFiles(std::string_view directory);
// Every file below the directory, with its path relative to it.
[[nodiscard]] DirectoryRange ListFilesRecursive(std::string_view directory);
// Files below root/<directory of prefix> (subdirectories offered as "dir/", once per matching
// file below them) whose path starts with prefix; only those of one extension when it is
// not empty. Each with an empty description.
[[nodiscard]] CompletionList CompleteFilename(std::string_view prefix, std::string_view root, std::string_view extension);
[[nodiscard]] bool IsDeleted(std::string_view pakName, std::string_view path);

} // namespace FS::PakPath
