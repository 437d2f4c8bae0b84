#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>

#include "engine/filesystem/Errors.h"
#include "engine/filesystem/File.h"

// Operations on OS paths as given (absolute or relative to the working directory). Only
// paths that the engine built itself come here; names from outside go through FS::HomePath.
namespace FS::RawPath {

// Input iterator over a listing: dereference gives the current entry name, increment advances
// (a failing raw listing throws), and every iterator on a finished listing equals end().
template <typename Range>
class RangeIterator {
public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    RangeIterator() = default;
    explicit RangeIterator(Range* range)
        : m_range(range)
    {
    }
    const std::string& operator*() const { return m_range->Current(); }
    RangeIterator& operator++()
    {
        m_range->Advance();
        return *this;
    }
    bool operator==(const RangeIterator& other) const { return AtEnd() == other.AtEnd(); }

private:
    [[nodiscard]] bool AtEnd() const { return !m_range || m_range->AtEnd(); }
    Range* m_range = nullptr;
};

// A flat listing of one directory, stepped one entry at a time. Entries whose names fail
// FS::Path::IsValid (".", "..", hidden names, blanks) and dangling links are skipped; a name
// gets a '/' unless it is a regular file (a link shows as its target). Order is the OS's.
class DirectoryRange {
public:
    using iterator = RangeIterator<DirectoryRange>;

    DirectoryRange() = default;

    [[nodiscard]] iterator begin() { return iterator(this); }
    [[nodiscard]] iterator end() { return iterator(); }
    [[nodiscard]] bool AtEnd() const { return !m_stream; }
    [[nodiscard]] const std::string& Current() const { return m_current; }

    // Moves to the next entry; false at the end of the listing or on an error.
    bool Advance(std::error_code& err = ThrowingError);

private:
    friend DirectoryRange ListFiles(std::string_view path, std::error_code& err);

    std::string m_current;
    // Shared so that a copied range (a level of a recursive listing) steps the same stream;
    // closedir runs when the last copy goes.
    std::shared_ptr<DIR> m_stream;
    std::string m_path;
};

// A depth-first listing of a tree; paths are relative to the root, directories end with '/'
// and come before their contents.
class RecursiveDirectoryRange {
public:
    using iterator = RangeIterator<RecursiveDirectoryRange>;

    RecursiveDirectoryRange() = default;

    [[nodiscard]] iterator begin() { return iterator(this); }
    [[nodiscard]] iterator end() { return iterator(); }
    [[nodiscard]] bool AtEnd() const { return m_levels.empty(); }
    [[nodiscard]] const std::string& Current() const { return m_current; }

    bool Advance(std::error_code& err = ThrowingError);

private:
    friend RecursiveDirectoryRange ListFilesRecursive(std::string_view path, std::error_code& err);

    std::string m_current;
    std::string m_root;
    std::vector<DirectoryRange> m_levels;
};

// A file-less File on failure. Write, append and edit modes create missing parent folders
// (mode 0700).
[[nodiscard]] File OpenMode(std::string_view path, openMode mode, std::error_code& err = ThrowingError);
[[nodiscard]] File OpenMode(std::string_view path, openMode mode, FileAccess access, std::error_code& err = ThrowingError);
// Whether the path names anything (file, directory, ...).
[[nodiscard]] bool FileExists(std::string_view path);
// The later of modification and status-change time in nanoseconds (whole seconds); 0 on failure.
[[nodiscard]] int64_t FileTimestamp(std::string_view path, std::error_code& err = ThrowingError);
// Creates every missing folder named before a '/' in path (mode 0700), never the last component.
void CreatePathTo(std::string_view path, std::error_code& err = ThrowingError);
void DeleteFile(std::string_view path, std::error_code& err = ThrowingError);
// Renames source over dest. Across file systems it copies to "<dest>.tmp" beside dest and
// renames that over dest, then deletes the source: dest is never left half-written.
void MoveFile(std::string_view dest, std::string_view source, std::error_code& err = ThrowingError);
[[nodiscard]] DirectoryRange ListFiles(std::string_view path, std::error_code& err = ThrowingError);
[[nodiscard]] RecursiveDirectoryRange ListFilesRecursive(std::string_view path, std::error_code& err = ThrowingError);

} // namespace FS::RawPath
