/*
 * Opens, inspects, moves, deletes and lists files through system calls, passing the errno of a
 * failed call to SetErrnoError and clearing err on success. Opening for writing tries OpenStream
 * first and, if a folder is missing, runs CreatePathTo and tries again. A listing is handed out
 * already standing on its first entry. DirectoryRange ends by dropping its stream and
 * RecursiveDirectoryRange by emptying its stack of flat listings, which is what their AtEnd tests
 * look at. The recursive listing reads its entries through the flat one.
 */
#include "engine/filesystem/RawPath.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/detail/Syscalls.h"

namespace FS::RawPath {

namespace {

// The same mode in two forms: flags for open, and the string for fdopen, which must agree with the
// access the descriptor was opened with.
struct ModeInfo {
    int flags;
    const char* stdioMode;
};

ModeInfo InfoOf(openMode mode)
{
    switch (mode) {
    case MODE_READ:
        return {O_RDONLY, "rb"};
    case MODE_WRITE:
        return {O_WRONLY | O_CREAT | O_TRUNC, "wb"};
    case MODE_APPEND:
        return {O_WRONLY | O_CREAT | O_APPEND, "ab"};
    case MODE_EDIT:
        // Without O_TRUNC an existing file keeps its contents, and O_CREAT makes a missing one,
        // which fopen's "rb+" would not do.
        return {O_RDWR | O_CREAT, "rb+"};
    }
    return {O_RDONLY, "rb"};
}

mode_t PermissionsOf(FileAccess access)
{
    switch (access) {
    case FileAccess::Shared:
        return 0666;
    case FileAccess::OwnerOnly:
        return 0600;
    }
    // A value outside the enum gets the narrower permissions.
    return 0600;
}

// One open and fdopen; the errno of whichever failed, with no descriptor left behind.
// O_CREAT leaves an existing file's mode alone, so an owner-only file that already exists
// (an older config written 0644, a stale temporary) is made owner-only before it is written.
Sys::Result<FILE*> OpenStream(const std::string& path, const ModeInfo& info, FileAccess access)
{
    auto fd = Sys::Open(path, info.flags, PermissionsOf(access));
    if (fd.Failed())
        return Sys::Result<FILE*>::Failure(fd.Call(), fd.Error().value());
    if (access == FileAccess::OwnerOnly) {
        auto restricted = Sys::FChmod(fd.Value().Get(), PermissionsOf(access));
        if (restricted.Failed())
            return Sys::Result<FILE*>::Failure(restricted.Call(), restricted.Error().value());
    }
    return OS::FdOpen(std::move(fd).Value(), info.stdioMode);
}

// Opening a directory with O_RDONLY succeeds, and the failure would first show at a read. The
// fstat turns it into EISDIR here, and asking the open descriptor rather than the path means the
// answer is about the very file that will be read.
File OpenForReading(const std::string& path, std::error_code& err)
{
    auto fd = Sys::Open(path, O_RDONLY, 0);
    if (fd.Failed()) {
        SetErrnoError(err, fd.Error().value());
        return {};
    }
    auto status = Sys::FStat(fd.Value().Get());
    int error = status.Failed() ? status.Error().value() : S_ISDIR(status.Value().st_mode) ? EISDIR : 0;
    if (error != 0) {
        SetErrnoError(err, error);
        return {};
    }
    auto stream = OS::FdOpen(std::move(fd).Value(), "rb");
    if (stream.Failed()) {
        SetErrnoError(err, stream.Error().value());
        return {};
    }
    ClearError(err);
    return File(stream.Value());
}

} // namespace

File OpenMode(std::string_view path, openMode mode, std::error_code& err)
{
    return OpenMode(path, mode, FileAccess::Shared, err);
}

File OpenMode(std::string_view path, openMode mode, FileAccess access, std::error_code& err)
{
    std::string osPath(path);
    if (mode == MODE_READ)
        return OpenForReading(osPath, err);

    ModeInfo info = InfoOf(mode);
    auto stream = OpenStream(osPath, info, access);
    // The folders are made after a first failure, so the usual open costs no extra calls. The
    // retry happens once; if it fails too, its own error is the one reported.
    if (stream.Failed() && stream.Error() == std::errc::no_such_file_or_directory) {
        std::error_code createErr;
        CreatePathTo(osPath, createErr);
        if (createErr) {
            SetErrnoError(err, createErr.value());
            return {};
        }
        stream = OpenStream(osPath, info, access);
    }
    if (stream.Failed()) {
        SetErrnoError(err, stream.Error().value());
        return {};
    }
    ClearError(err);
    return File(stream.Value());
}

bool FileExists(std::string_view path)
{
    // Every failure of stat counts as absent, so a file below a folder that may not be searched
    // also gives false.
    return static_cast<bool>(Sys::Stat(std::string(path)));
}

int64_t FileTimestamp(std::string_view path, std::error_code& err)
{
    auto status = Sys::Stat(std::string(path));
    if (status.Failed()) {
        SetErrnoError(err, status.Error().value());
        return 0;
    }
    ClearError(err);
    // The status-change time also moves when a file's modification time is set back to an older
    // value, so taking the later of the two still shows that change.
    int64_t seconds = std::max<int64_t>(status.Value().st_mtim.tv_sec, status.Value().st_ctim.tv_sec);
    return seconds * 1000000000;
}

// Works from the outermost folder inwards, since mkdir needs the parent to exist: "a/b/c.txt"
// handles "a", then "a/b", and stops at "c.txt", which has no '/' after it. Leading slashes are
// skipped, so the root is never created. On failure the folders already made stay.
void CreatePathTo(std::string_view path, std::error_code& err)
{
    std::string prefix(path);
    size_t position = prefix.find_first_not_of('/');
    while (position != std::string::npos) {
        size_t slash = prefix.find('/', position);
        if (slash == std::string::npos)
            break;
        prefix[slash] = '\0';
        std::string folder(prefix.c_str(), slash);
        prefix[slash] = '/';
        position = slash + 1;
        auto status = Sys::Stat(folder);
        if (status && S_ISDIR(status.Value().st_mode))
            continue;
        auto made = Sys::MkDir(folder, 0700);
        // Another process may create the folder between the stat and the mkdir, so file_exists is
        // no failure here.
        if (made.Failed() && made.Error() != std::errc::file_exists) {
            SetErrnoError(err, made.Error().value());
            return;
        }
    }
    ClearError(err);
}

void DeleteFile(std::string_view path, std::error_code& err)
{
    auto removed = Sys::Unlink(std::string(path));
    if (removed.Failed()) {
        SetErrnoError(err, removed.Error().value());
        return;
    }
    ClearError(err);
}

namespace {

// The copy half of a move across file systems: source to "<dest>.tmp", then one rename over
// dest, so dest holds either its old contents or the whole new file. 0 or an errno.
int CopyOver(const std::string& dest, const std::string& source)
{
    std::error_code err;
    // The source is opened before the temporary, so a source that cannot be read leaves no
    // temporary behind.
    File input = OpenMode(source, MODE_READ, err);
    if (err)
        return err.value();
    std::string temporary = dest + ".tmp";
    File output = OpenMode(temporary, MODE_WRITE, err);
    if (err)
        return err.value();
    input.CopyTo(output, err);
    // Buffered data may fail to reach the disk as late as the close, so the close must succeed
    // before the rename replaces dest.
    if (!err)
        output.Close(err);
    int error = err ? err.value() : Sys::Rename(temporary, dest).Error().value();
    if (error != 0) {
        output = File();
        // The copy failed already; a temporary that cannot be removed changes nothing of that.
        (void)Sys::Unlink(temporary);
    }
    return error;
}

} // namespace

void MoveFile(std::string_view dest, std::string_view source, std::error_code& err)
{
    std::string destPath(dest);
    std::string sourcePath(source);
    int error = Sys::Rename(sourcePath, destPath).Error().value();
    if (error == 0) {
        ClearError(err);
        return;
    }
    // Only a move across file systems needs the copy; every other failure (missing source,
    // no permission, ...) would fail the copy too or, worse, half succeed.
    if (error == EXDEV)
        error = CopyOver(destPath, sourcePath);
    if (error != 0) {
        SetErrnoError(err, error);
        return;
    }
    // By now dest holds the whole file. If this deletion fails, err is set though both files
    // exist.
    DeleteFile(sourcePath, err);
}

// Reads on until an entry passes the name check and the stat, or the directory ends. Dropping the
// stream is what marks the end, so this must not be called again on a finished range, which has no
// stream to read.
bool DirectoryRange::Advance(std::error_code& err)
{
    while (true) {
        auto entry = OS::ReadDir(m_stream.get());
        if (entry.Failed() || !entry.Value()) {
            m_stream.reset();
            if (entry.Failed())
                SetErrnoError(err, entry.Error().value());
            else
                ClearError(err);
            return false;
        }
        const char* name = entry.Value()->d_name;
        if (!Path::IsValid(name, Path::Directories::Refused))
            continue;
        // fstatat on the open directory: same answer as stat of the joined path (links
        // followed, dangling ones fail) without resolving the directory again.
        auto status = Sys::StatAt(OS::DirFd(m_stream.get()), name);
        // An entry can also vanish between the read and this call; it is skipped and the listing
        // goes on.
        if (status.Failed())
            continue;
        m_current = name;
        if (!S_ISREG(status.Value().st_mode))
            m_current += '/';
        ClearError(err);
        return true;
    }
}

DirectoryRange ListFiles(std::string_view path, std::error_code& err)
{
    DirectoryRange range;
    range.m_path = path;
    if (!range.m_path.empty() && range.m_path.back() == '/')
        range.m_path.pop_back();
    // The root directory keeps its only '/'.
    auto stream = OS::OpenDir(range.m_path.empty() && !path.empty() ? std::string("/") : range.m_path);
    if (stream.Failed()) {
        SetErrnoError(err, stream.Error().value());
        return {};
    }
    range.m_stream = std::shared_ptr<DIR>(stream.Value(), OS::CloseDir);
    // Loads the first entry, so that begin() can be dereferenced at once. For a directory without
    // usable entries this drops the stream, and the range starts at its end.
    range.Advance(err);
    return range;
}

RecursiveDirectoryRange ListFilesRecursive(std::string_view path, std::error_code& err)
{
    RecursiveDirectoryRange range;
    range.m_root = path;
    // With the '/' in place, m_root + m_current is a complete path for ListFiles.
    if (!range.m_root.empty() && range.m_root.back() != '/')
        range.m_root += '/';
    DirectoryRange top = ListFiles(range.m_root, err);
    // A throwing err reports failure by exception, so its value is tested just when the caller
    // passed an error code of its own.
    if ((!IsThrowing(err) && err) || top.AtEnd())
        return {};
    // The name is copied before the move below takes it out of top.
    range.m_current = top.Current();
    range.m_levels.push_back(std::move(top));
    return range;
}

// Goes down into the current entry if it is a directory, else on to the next entry of the
// innermost level that has one. With "d/" holding "x", followed by "f", m_current runs "d/",
// "d/x", "f". A directory that cannot be listed ends the whole listing.
bool RecursiveDirectoryRange::Advance(std::error_code& err)
{
    if (!m_current.empty() && m_current.back() == '/') {
        DirectoryRange inner = ListFiles(m_root + m_current, err);
        if (!IsThrowing(err) && err) {
            m_levels.clear();
            return false;
        }
        if (!inner.AtEnd()) {
            m_current += inner.Current();
            m_levels.push_back(std::move(inner));
            return true;
        }
    }
    // Also reached from an empty directory, which was never pushed: its name is cut off and its
    // parent's level steps on.
    while (!m_levels.empty()) {
        // Starting at size - 2 passes over a directory's own trailing '/': "d/e/" is cut to "d/",
        // and "d/x" to "d/" as well. A name without an earlier '/' becomes empty, which is the
        // prefix of the top level.
        size_t slash = m_current.rfind('/', m_current.size() >= 2 ? m_current.size() - 2 : std::string::npos);
        m_current.resize(slash == std::string::npos ? 0 : slash + 1);
        DirectoryRange& level = m_levels.back();
        if (level.Advance(err)) {
            m_current += level.Current();
            return true;
        }
        // Advance returns false both at the end and on an error; err tells them apart, and just a
        // plain end lets the parent level continue.
        if (!IsThrowing(err) && err) {
            m_levels.clear();
            return false;
        }
        m_levels.pop_back();
    }
    return false;
}

} // namespace FS::RawPath
