/*
 * Answers one file-system request per call: the minor number picks a message type,
 * `IPC::HandleMsg` decodes the arguments, and a small lambda fills the reply. The lambdas work on
 * the engine's shared package lists, file map and home path. Names for home-path requests are
 * first put below the game folder, while package requests address a package by its position in a
 * list. Failures of the file system reach the module as false or as an absent value, except for a
 * failed package load, which is only logged.
 */
#include "engine/vmhost/FileSystemServices.h"

#include <system_error>
#include <utility>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/FsLogger.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/vmhost/SyncCall.h"

namespace FS {

namespace {

// Engine timestamps are in nanoseconds and the messages carry seconds; the integer division drops
// the fraction, so 1999999999 becomes 1.
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Every name a module sends for its own files is taken below this folder of the home path.
std::string GameName(std::string_view name) { return Path::Build("game", name); }

// The braces fill the record by position, so the order here must follow the field order of
// `PakRecordMsg`.
PakRecordMsg ToMsg(const PakInfo& pak)
{
    return {pak.name, pak.version, pak.checksum, static_cast<uint32_t>(pak.type), pak.path};
}

// Builds the reply from the state at the moment of the call; later loads don't show up in it.
// Loaded packages keep their order, because a module names one by its position in that list when
// it asks for a timestamp.
PackageStateMsg SnapshotPackages()
{
    PackageStateMsg state;
    state.homePath = homePath;
    state.libPath = libPath;
    for (const PakInfo& pak : availablePaks)
        state.availablePaks.push_back(ToMsg(pak));
    for (const LoadedPakInfo& pak : loadedPaks) {
        LoadedPakRecordMsg record;
        record.pak = ToMsg(pak);
        record.realChecksum = pak.realChecksum;
        record.timestamp = pak.timestamp / kNanosecondsPerSecond;
        // Borrowed: the package keeps its descriptor; the message only carries a copy of it.
        if (pak.fd.IsOpen())
            record.descriptor = IPC::HandleRecord {pak.fd.Get(), IPC::HandleTag::HostFile, 0, 0};
        record.pathPrefix = pak.pathPrefix;
        state.loadedPaks.push_back(std::move(record));
    }
    for (const auto& [path, entry] : fileMap)
        state.fileIndex.push_back({path, entry.pakIndex, entry.offset});
    return state;
}

// Collects a whole listing; absent on any failure of the listing (a bad name, a missing folder).
template <typename Range>
std::optional<std::vector<std::string>> Collect(Range (*list)(std::string_view, std::error_code&), const std::string& path)
{
    // The try block spans the whole walk, so an error halfway through also discards the names
    // gathered so far.
    try {
        std::vector<std::string> names;
        // `ThrowingError` stands in for an error code and turns a failure into the exception
        // caught below.
        Range range = list(path, ThrowingError);
        while (!range.AtEnd()) {
            names.push_back(range.Current());
            range.Advance(ThrowingError);
        }
        // A folder without entries gives an empty list, which the module can tell apart from the
        // absent value of a failure.
        return names;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Reports failure through a local error code rather than an exception, so a missing file simply
// yields an absent value.
std::optional<int64_t> TimestampSeconds(const std::string& path)
{
    std::error_code err;
    int64_t timestamp = RawPath::FileTimestamp(path, err);
    if (err)
        return std::nullopt;
    return timestamp / kNanosecondsPerSecond;
}

} // namespace

void HandleFileSystemSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel, const std::string& displayName)
{
    switch (minor) {
    case IPC::MessageMinor(FSInitializeMsg::kId):
        IPC::HandleMsg<FSInitializeMsg>(channel, std::move(reader), [](PackageStateMsg& state) { state = SnapshotPackages(); });
        return;
    case IPC::MessageMinor(FSHomePathFileExistsMsg::kId):
        IPC::HandleMsg<FSHomePathFileExistsMsg>(channel, std::move(reader),
            [](const std::string& name, bool& exists) { exists = HomePath::FileExists(GameName(name)); });
        return;
    case IPC::MessageMinor(FSHomePathTimestampMsg::kId):
        IPC::HandleMsg<FSHomePathTimestampMsg>(channel, std::move(reader), [](const std::string& name, std::optional<int64_t>& result) {
            std::string joined = GameName(name);
            // `RawPath` gets a full path, so the name has to be checked before the home path is
            // put in front. Returning early leaves the reply absent.
            if (!Path::IsValid(joined, Path::Directories::Refused))
                return;
            result = TimestampSeconds(Path::Build(homePath, joined));
        });
        return;
    case IPC::MessageMinor(FSHomePathMoveFileMsg::kId):
        IPC::HandleMsg<FSHomePathMoveFileMsg>(channel, std::move(reader),
            [](const std::string& source, const std::string& destination, bool& moved) {
                std::error_code err;
                // `HomePath::MoveFile` takes the destination first, whereas the message carries
                // the source first; swapping these would move the wrong file.
                HomePath::MoveFile(GameName(destination), GameName(source), err);
                moved = !err;
            });
        return;
    case IPC::MessageMinor(FSHomePathDeleteFileMsg::kId):
        IPC::HandleMsg<FSHomePathDeleteFileMsg>(channel, std::move(reader), [](const std::string& name, bool& deleted) {
            std::error_code err;
            HomePath::DeleteFile(GameName(name), err);
            deleted = !err;
        });
        return;
    case IPC::MessageMinor(FSHomePathListFilesMsg::kId):
        IPC::HandleMsg<FSHomePathListFilesMsg>(channel, std::move(reader),
            [](const std::string& directory, std::optional<std::vector<std::string>>& names) {
                names = Collect<RawPath::DirectoryRange>(HomePath::ListFiles, GameName(directory));
            });
        return;
    case IPC::MessageMinor(FSHomePathListFilesRecursiveMsg::kId):
        IPC::HandleMsg<FSHomePathListFilesRecursiveMsg>(channel, std::move(reader),
            [](const std::string& directory, std::optional<std::vector<std::string>>& names) {
                std::string joined = GameName(directory);
                // Checked here for the same reason as in the timestamp request, but folder names
                // are allowed, since a folder is what gets listed.
                if (!Path::IsValid(joined, Path::Directories::Allowed))
                    return;
                names = Collect<RawPath::RecursiveDirectoryRange>(RawPath::ListFilesRecursive, Path::Build(homePath, joined));
            });
        return;
    case IPC::MessageMinor(FSPakPathTimestampMsg::kId):
        IPC::HandleMsg<FSPakPathTimestampMsg>(channel, std::move(reader),
            [](uint32_t pakIndex, const std::string& name, std::optional<int64_t>& result) {
                // The bounds test must come first, as the type test already indexes the list: with
                // two packages loaded, index 2 stops here. Zip packages are refused because their
                // path is an archive, not a folder that a name could be appended to.
                if (pakIndex >= loadedPaks.size() || loadedPaks[pakIndex].type == PAK_ZIP || !Path::IsValid(name, Path::Directories::Refused))
                    return;
                result = TimestampSeconds(Path::Build(loadedPaks[pakIndex].path, name));
            });
        return;
    case IPC::MessageMinor(FSPakPathLoadPakMsg::kId):
        IPC::HandleMsg<FSPakPathLoadPakMsg>(channel, std::move(reader),
            [](uint32_t pakIndex, std::optional<uint32_t> checksum, const std::string& prefix, bool dependencies) {
                // This index counts in the available packages, unlike the timestamp request, which
                // counts in the loaded ones. The message has no reply value, so the module isn't
                // told that nothing was loaded.
                if (pakIndex >= availablePaks.size())
                    return;
                const PakInfo& pak = availablePaks[pakIndex];
                try {
                    PakPath::LoadPak(pak, checksum, prefix,
                        dependencies ? PakPath::Dependencies::Load : PakPath::Dependencies::Skip, ThrowingError);
                } catch (const std::system_error& error) {
                    // Caught here so that a package that fails to load costs a warning and the
                    // call is still answered.
                    FsLogger().Warn("Could not load pak %s: %s", pak.path, error.what());
                }
            });
        return;
    default:
        // Reached for a minor without a case above; no message is decoded on this path.
        Sys::Drop("Bad filesystem syscall number '%d' for VM '%s'", minor, displayName);
    }
}

} // namespace FS
