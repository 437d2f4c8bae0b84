/*
 * Serves files from the loaded packages through one shared index, fileMap, whose entries give a
 * package in loadedPaks and, for zips, an offset. Reads and copies look the path up, then branch
 * on the package type: a directory package yields a real path to open, while a zip is opened anew
 * on the descriptor its package keeps. Listings walk the same index without touching the disk, and
 * completion is built on them. After a step that can fail, err has to be checked before the result
 * is used.
 */
#include "engine/filesystem/PakPath.h"

#include <zlib.h>

#include "engine/filesystem/Path.h"
#include "engine/filesystem/detail/DirPakFile.h"
#include "engine/filesystem/detail/ZipArchive.h"

namespace FS::PakPath {

namespace {

constexpr size_t kCopyBlockSize = 65536;

// With the throwing error a failure leaves as an exception, so reaching this check means success;
// only a caller's own code has to be looked at.
[[nodiscard]] bool Failed(const std::error_code& err)
{
    return !IsThrowing(err) && err;
}

std::string ReadFromDirPak(const LoadedPakInfo& pak, const std::string& key, std::error_code& err)
{
    std::string path = DirPakFilePath(pak.path, key, err);
    if (Failed(err))
        return {};
    File file = RawPath::OpenMode(path, MODE_READ, err);
    if (Failed(err))
        return {};
    uint64_t length = file.Length(err);
    if (Failed(err))
        return {};
    std::string data(length, '\0');
    size_t got = file.Read(data.data(), data.size(), err);
    if (Failed(err))
        return {};
    // A file that shrank since its length was taken would otherwise read as zeros at its end.
    if (got != length) {
        SetFilesystemError(err, filesystem_error::io_error, key);
        return {};
    }
    return data;
}

// The symlink step leaves the archive at the entry finally reached and fills info for it. The read
// that follows takes whichever entry is current, so the order matters.
std::string ReadFromZipPak(const LoadedPakInfo& pak, const std::string& key, uint64_t offset, std::error_code& err)
{
    ZipArchive archive = OpenZipArchive(pak.fd.Get(), err);
    if (Failed(err))
        return {};
    ZipEntryInfo info;
    (void)ResolveZipSymlink(archive.get(), key, offset, err, &info);
    if (Failed(err))
        return {};
    return ReadWholeCurrentEntry(archive.get(), info, err);
}

void CopyFromZipPak(const LoadedPakInfo& pak, uint64_t offset, const File& dest, std::error_code& err)
{
    ZipArchive archive = OpenZipArchive(pak.fd.Get(), err);
    if (Failed(err))
        return;
    ZipOpenAt(archive.get(), offset, err);
    if (Failed(err))
        return;
    ZipEntryInfo info;
    if (!GetCurrentEntryInfo(archive.get(), info, nullptr, err))
        return;
    std::string block(kCopyBlockSize, '\0');
    uint64_t total = 0;
    uLong crc = 0;
    while (true) {
        uint64_t got = ZipReadCurrentFile(archive.get(), block.data(), block.size(), err);
        if (Failed(err))
            return;
        if (got != 0) {
            dest.Write(block.data(), got, err);
            if (Failed(err))
                return;
        }
        total += got;
        if (info.sizeFromExtraField)
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block.data()), got);
        // A block that is not full marks the end: 70000 bytes come as 65536 and 4464, while 131072
        // bytes take two full blocks and a third read of 0.
        if (got < block.size())
            break;
    }
    if (total != info.uncompressedSize) {
        SetUnzipError(err, UNZ_BADZIPFILE);
        return;
    }
    // The zip library checks no CRC for an entry whose size it could not read itself.
    if (info.sizeFromExtraField && crc != info.crc) {
        SetUnzipError(err, UNZ_CRCERROR);
        return;
    }
    // Closing is where the zip library reports a wrong CRC of an entry it sized itself, so this
    // error has to reach the caller.
    ZipCloseCurrentFile(archive.get(), err);
}

} // namespace

DirectoryRange::DirectoryRange(std::string_view directory, bool recursive)
    : m_prefix(directory)
    , m_position(fileMap.begin())
    , m_recursive(recursive)
{
    // The slash keeps "maps" from matching "mapsold/x"; an empty prefix stays empty and matches
    // every path.
    if (!m_prefix.empty() && !m_prefix.ends_with('/'))
        m_prefix += '/';
    (void)Seek();
}

// Moves from m_position, itself included, to the next match. Other entries are skipped, not taken
// as the end, so no sorting is assumed. The prefix is compared with case: "Maps/" finds
// "Maps/Deep/Arena.BSP" and leaves "Deep/Arena.BSP", which a non-recursive listing passes over for
// its slash.
bool DirectoryRange::Seek()
{
    for (; m_position != fileMap.end(); ++m_position) {
        const std::string& path = m_position->first;
        if (!path.starts_with(m_prefix))
            continue;
        std::string_view rest = std::string_view(path).substr(m_prefix.size());
        if (!m_recursive && rest.find('/') != std::string_view::npos)
            continue;
        m_current = rest;
        return true;
    }
    return false;
}

bool DirectoryRange::Advance()
{
    if (AtEnd())
        return false;
    ++m_position;
    return Seek();
}

DirectoryRange ListFiles(std::string_view directory)
{
    return DirectoryRange(directory, false);
}

DirectoryRange ListFilesRecursive(std::string_view directory)
{
    return DirectoryRange(directory, true);
}

const LoadedPakInfo* LocateFile(std::string_view path)
{
    auto it = fileMap.find(path);
    return it == fileMap.end() ? nullptr : &loadedPaks[it->second.pakIndex];
}

bool FileExists(std::string_view path)
{
    return fileMap.find(path) != fileMap.end();
}

std::string ReadFile(std::string_view path, std::error_code& err)
{
    auto it = fileMap.find(path);
    if (it == fileMap.end()) {
        SetFilesystemError(err, filesystem_error::no_such_file, path);
        return {};
    }
    const LoadedPakInfo& pak = loadedPaks[it->second.pakIndex];
    // Passes the index's spelling, not the caller's, because the lookup ignores case and the disk
    // may not.
    std::string data = pak.type == PAK_DIR ? ReadFromDirPak(pak, it->first, err)
                                           : ReadFromZipPak(pak, it->first, it->second.offset, err);
    if (Failed(err))
        return {};
    ClearError(err);
    return data;
}

void CopyFile(std::string_view path, const File& dest, std::error_code& err)
{
    auto it = fileMap.find(path);
    if (it == fileMap.end()) {
        SetFilesystemError(err, filesystem_error::no_such_file, path);
        return;
    }
    const LoadedPakInfo& pak = loadedPaks[it->second.pakIndex];
    if (pak.type == PAK_ZIP) {
        CopyFromZipPak(pak, it->second.offset, dest, err);
        return;
    }
    std::string sourcePath = DirPakFilePath(pak.path, it->first, err);
    if (Failed(err))
        return;
    File source = RawPath::OpenMode(sourcePath, MODE_READ, err);
    if (Failed(err))
        return;
    source.CopyTo(dest, err);
}

CompletionList CompleteFilename(std::string_view prefix, std::string_view root, std::string_view extension)
{
    std::string directory = prefix.ends_with('/') ? std::string(prefix) : Path::DirName(prefix);
    CompletionList result;
    for (const std::string& file : ListFilesRecursive(Path::Build(root, directory))) {
        std::string entry = file;
        if (size_t slash = file.find('/'); slash != std::string::npos)
            entry.resize(slash + 1);
        // Tests the file, not the shortened entry, so "sub/" is offered only for files below it
        // that have the extension.
        if (!extension.empty() && Path::Extension(file) != extension)
            continue;
        std::string candidate = Path::Build(directory, entry);
        if (candidate.starts_with(prefix))
            result.emplace_back(std::move(candidate), std::string());
    }
    return result;
}

bool IsDeleted(std::string_view pakName, std::string_view path)
{
    return deletedFiles.count({std::string(pakName), std::string(path)}) != 0;
}

} // namespace FS::PakPath
