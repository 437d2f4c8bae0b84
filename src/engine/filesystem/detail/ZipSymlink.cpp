/*
 * Follows symbolic-link entries inside a zip archive until it reaches an entry that is no link.
 * Each round opens the entry at an offset, reads the target path from its data, closes it,
 * resolves the path against the link's folder and walks the central directory for the result,
 * whose offset starts the next round. The walk and the opening both move the handle's one current
 * entry, so nothing else may use the handle meanwhile.
 */
#include "engine/filesystem/detail/ZipArchive.h"

#include <memory>

#include "engine/core/cvar/Cvar.h"
#include "engine/filesystem/Errors.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/detail/FsLog.h"

namespace FS::PakPath {

namespace {

using detail::fsLogger;

constexpr size_t kMaxSymlinkTarget = 65536;

// An err that IsThrowing accepts does not count as failed here, whatever it holds.
[[nodiscard]] bool Failed(const std::error_code& err)
{
    return !IsThrowing(err) && err;
}

// Kept small: every link followed is a walk of the whole central directory, so a loop of
// links must end within a few walks however the setting is raised.
constexpr int kSymlinkDepthLimit = 16;

Cvar::Range<Cvar::Cvar<int>> maxSymlinkDepth("fs_maxSymlinkDepth", "max depth of symlinks in zip paks (0 means disabled)", 0,
    1, 0, kSymlinkDepthLimit);

// The central-directory offset of the entry named exactly so; nullopt when there is none or
// (with err set) when the walk failed.
std::optional<uint64_t> FindEntry(unzFile archive, std::string_view wanted, std::error_code& err)
{
    // On the heap because the buffer is over 64 KiB; one serves the whole walk.
    auto names = std::make_unique<ZipNameBuffer>();
    int result = unzGoToFirstFile(archive);
    while (result == UNZ_OK) {
        ZipEntryInfo info;
        if (!GetCurrentEntryInfo(archive, info, names.get(), err))
            return std::nullopt;
        // The first match wins when a name occurs twice.
        if (names->name == wanted) {
            ClearError(err);
            return unzGetOffset64(archive);
        }
        result = unzGoToNextFile(archive);
    }
    // Reaching the end of the list is no error: err is what tells the caller a failed walk from a
    // missing name.
    if (result != UNZ_END_OF_LIST_OF_FILE) {
        SetZipResultError(err, result);
        return std::nullopt;
    }
    ClearError(err);
    return std::nullopt;
}

} // namespace

uint64_t ResolveZipSymlink(unzFile archive, std::string_view name, uint64_t offset, std::error_code& err, ZipEntryInfo* opened)
{
    const int maxDepth = maxSymlinkDepth.Get();
    int followed = 0;
    std::string current(name);
    while (true) {
        ZipOpenAt(archive, offset, err);
        if (Failed(err))
            return 0;
        ZipEntryInfo info;
        std::error_code infoErr;
        // A separate code keeps this error while the entry is closed; err is set only after that.
        if (!GetCurrentEntryInfo(archive, info, nullptr, infoErr)) {
            std::error_code ignored;
            ZipCloseCurrentFile(archive, ignored);
            SetError(err, infoErr.value(), infoErr.category());
            return 0;
        }
        if (!info.isSymlink) {
            if (opened)
                *opened = info;
            ClearError(err);
            // An empty file also gives 0, so only err tells a failure.
            return info.uncompressedSize;
        }
        // Checked before counting: with a limit of 1 the first link is followed (0 < 1) and a
        // second refused (1 >= 1); with 0 even the first is refused.
        if (followed >= maxDepth) {
            fsLogger.Warn("Failed to open symlinked zip archive file '%s': maximum depth of %d exceeded", current, followed);
            std::error_code ignored;
            ZipCloseCurrentFile(archive, ignored);
            SetFilesystemError(err, filesystem_error::no_such_file, current);
            return 0;
        }
        followed++;

        std::string target(kMaxSymlinkTarget, '\0');
        uint64_t got = ZipReadCurrentFile(archive, target.data(), target.size(), err);
        if (Failed(err)) {
            std::error_code ignored;
            ZipCloseCurrentFile(archive, ignored);
            return 0;
        }
        target.resize(got);
        if (size_t end = target.find('\0'); end != std::string::npos)
            target.resize(end);
        // Unlike the closes on the error paths, this result counts: a target with a wrong CRC must
        // not be followed.
        ZipCloseCurrentFile(archive, err);
        if (Failed(err))
            return 0;

        // Each leading "../" takes one folder off base: for the link "a/b/link", the target
        // "../c.txt" turns "a/b" into "a" and gives "a/c.txt". A "../" with no folder left is an
        // error.
        std::string base = Path::DirName(current);
        std::string_view rest = target;
        while (rest.starts_with("../")) {
            if (base.empty()) {
                SetError(err, static_cast<int>(filesystem_error::no_such_directory), filesystem_category());
                return 0;
            }
            base = Path::DirName(base);
            rest.remove_prefix(3);
        }
        std::string resolved = Path::Build(base, rest);
        if (!Path::IsValid(resolved, Path::Directories::Refused)) {
            fsLogger.Warn("Symlink resolved to invalid filename '%s' → '%s'", current, resolved);
            SetError(err, static_cast<int>(filesystem_error::invalid_filename), filesystem_category());
            return 0;
        }
        std::optional<uint64_t> found = FindEntry(archive, resolved, err);
        if (Failed(err))
            return 0;
        if (!found) {
            fsLogger.Warn("Symlink points to nonexistent file '%s' → '%s'", current, resolved);
            SetError(err, static_cast<int>(filesystem_error::no_such_file), filesystem_category());
            return 0;
        }
        fsLogger.Debug("Symlink resolved: '%s' → '%s'", current, resolved);
        // The next link's relative target counts from the folder of this entry, not of the first
        // link.
        current = std::move(resolved);
        offset = *found;
    }
}

} // namespace FS::PakPath
