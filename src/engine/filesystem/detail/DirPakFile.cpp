/*
 * Resolves both the package directory and the requested file to canonical paths and accepts the
 * file just when its path lies below the directory's, so links are judged by where they lead.
 */
#include "engine/filesystem/detail/DirPakFile.h"

#include "engine/filesystem/Errors.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/detail/FsLog.h"
#include "engine/filesystem/detail/Syscalls.h"

namespace FS::PakPath {

std::string DirPakFilePath(const std::string& pakPath, std::string_view name, std::error_code& err)
{
    auto root = OS::RealPath(pakPath);
    if (root.Failed()) {
        SetErrnoError(err, root.Error().value());
        return {};
    }
    auto resolved = OS::RealPath(Path::Build(pakPath, name));
    if (resolved.Failed()) {
        SetErrnoError(err, resolved.Error().value());
        return {};
    }
    // The closing '/' keeps a package "/p/a" from matching "/p/ab/x"; a root of "/" already has
    // it.
    std::string inside = root.Value().ends_with('/') ? root.Value() : root.Value() + '/';
    if (!resolved.Value().starts_with(inside)) {
        detail::fsLogger.Warn("Symlink points outside the pak '%s' → '%s'", std::string(name), resolved.Value());
        SetFilesystemError(err, filesystem_error::no_such_file, name);
        return {};
    }
    ClearError(err);
    return std::move(resolved).Value();
}

} // namespace FS::PakPath
