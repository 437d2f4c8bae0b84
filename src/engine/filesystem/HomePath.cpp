/*
 * Turns names relative to the home path into full paths and passes them on to RawPath. Each
 * operation checks the name before joining it, so "../.." is turned down without touching the
 * disk. Operations on files refuse directory names, while the listings accept them. The global
 * homePath is read at each call and must be set before the first one.
 */
#include "engine/filesystem/HomePath.h"

#include "engine/filesystem/Path.h"

namespace FS {

std::string homePath;

namespace HomePath {

namespace {

// Whether name may be used; otherwise reports invalid_filename about it.
bool CheckName(std::string_view name, Path::Directories directories, std::error_code& err)
{
    if (Path::IsValid(name, directories))
        return true;
    // With ThrowingError this call throws, so the return below serves callers that passed an error
    // code of their own.
    SetFilesystemError(err, filesystem_error::invalid_filename, name);
    return false;
}

std::string Joined(std::string_view name)
{
    return Path::Build(homePath, name);
}

} // namespace

File OpenMode(std::string_view name, openMode mode, std::error_code& err)
{
    return OpenMode(name, mode, FileAccess::Shared, err);
}

File OpenMode(std::string_view name, openMode mode, FileAccess access, std::error_code& err)
{
    if (!CheckName(name, Path::Directories::Refused, err))
        return {};
    return RawPath::OpenMode(Joined(name), mode, access, err);
}

File OpenWrite(std::string_view name, std::error_code& err)
{
    return OpenMode(name, MODE_WRITE, err);
}

bool FileExists(std::string_view name)
{
    // There is no error code to fill in here, so the name is tested directly and an invalid one
    // counts as not existing.
    return Path::IsValid(name, Path::Directories::Refused) && RawPath::FileExists(Joined(name));
}

int64_t FileTimestamp(std::string_view name, std::error_code& err)
{
    if (!CheckName(name, Path::Directories::Refused, err))
        return 0;
    return RawPath::FileTimestamp(Joined(name), err);
}

void DeleteFile(std::string_view name, std::error_code& err)
{
    if (!CheckName(name, Path::Directories::Refused, err))
        return;
    RawPath::DeleteFile(Joined(name), err);
}

void MoveFile(std::string_view dest, std::string_view source, std::error_code& err)
{
    // Both names are checked before anything is moved. If both are invalid, the error is about
    // dest.
    if (!CheckName(dest, Path::Directories::Refused, err) || !CheckName(source, Path::Directories::Refused, err))
        return;
    RawPath::MoveFile(Joined(dest), Joined(source), err);
}

RawPath::DirectoryRange ListFiles(std::string_view name, std::error_code& err)
{
    if (!CheckName(name, Path::Directories::Allowed, err))
        return {};
    return RawPath::ListFiles(Joined(name), err);
}

RawPath::RecursiveDirectoryRange ListFilesRecursive(std::string_view name, std::error_code& err)
{
    if (!CheckName(name, Path::Directories::Allowed, err))
        return {};
    return RawPath::ListFilesRecursive(Joined(name), err);
}

CompletionList CompleteFilename(std::string_view prefix, std::string_view root, std::string_view extension,
    bool allowSubdirs, bool stripExtension)
{
    // A prefix that ends in a slash is itself the folder to list: "maps/" and "maps/ar" both list
    // maps.
    std::string directory = !prefix.empty() && prefix.back() == '/' ? std::string(prefix) : Path::DirName(prefix);
    if (!allowSubdirs && !directory.empty())
        return {};

    // A local error code keeps a bad or missing folder from throwing; the loop is then skipped and
    // the offer is empty.
    std::error_code err;
    RawPath::DirectoryRange range = ListFiles(Path::Build(root, directory), err);
    CompletionList result;
    // A listing error part-way only ends the offer early; completion has no one to tell.
    for (; !err && !range.AtEnd(); range.Advance(err)) {
        const std::string& entry = range.Current();
        if (!extension.empty()) {
            std::string entryExtension = Path::Extension(entry);
            // For a folder entry the extension is "/", so with an extension asked for, folders get
            // through only when allowSubdirs is set.
            if (entryExtension != extension && !(allowSubdirs && entryExtension == "/"))
                continue;
        }
        // The folder part is put back, but not root, because the whole prefix is compared: for
        // "maps/ar" the entry "arena.bsp" becomes "maps/arena.bsp" and matches.
        std::string candidate = Path::Build(directory, stripExtension ? Path::StripExtension(entry) : entry);
        if (candidate.starts_with(prefix))
            result.emplace_back(std::move(candidate), std::string());
    }
    return result;
}

} // namespace HomePath

} // namespace FS
