/*
 * Loads packages, zip files or directories, into a shared list of records and a map from file path
 * to the package holding it. LoadPak hands over to Load, which keeps a stack of packages whose
 * dependencies are still due; Start adds a record for each, and LoadContents indexes it, tests the
 * checksum, publishes its files and reads its DELETED and DEPS lists. Failures travel as values
 * and become an error code at the end. Records refer to each other by index, so the list may grow
 * during a load but is emptied only by ClearPaks, together with the map.
 */
#include "engine/filesystem/LoadedPaks.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/detail/DirPakFile.h"
#include "engine/filesystem/detail/FsLog.h"
#include "engine/filesystem/detail/PakIndex.h"
#include "engine/filesystem/detail/Syscalls.h"
#include "engine/filesystem/detail/ZipArchive.h"

namespace FS {

// Defined before the exit handler is registered below, so the handler runs while it exists.
std::vector<LoadedPakInfo> loadedPaks;
FileMap fileMap;
// Filled while packages load, so what it holds affects only packages indexed later.
std::unordered_set<std::pair<std::string, std::string>, DeletedFileHash> deletedFiles;

// A pair and its swapped form hash alike; the set's comparison of both strings tells them apart.
size_t DeletedFileHash::operator()(const std::pair<std::string, std::string>& entry) const noexcept
{
    return std::hash<std::string>()(entry.first) ^ std::hash<std::string>()(entry.second);
}

} // namespace FS

void FS_CloseLoadedPakFilesAtExit()
{
    // Nothing can be reported this late; a failed close loses nothing of a read-only file.
    for (FS::LoadedPakInfo& pak : FS::loadedPaks)
        pak.fd.Reset();
}

namespace {

// Only runs when the process ends through exit; the fast _exit path leaves closing to the OS.
[[maybe_unused]] const bool closeAtExitRegistered = std::atexit(FS_CloseLoadedPakFilesAtExit) == 0;

} // namespace

namespace FS::PakPath {

namespace {

using detail::fsLogger;

// The carriage return is included so that a word at the end of a line with Windows line ends comes
// out without it.
constexpr std::string_view kWhitespace = " \t\r\n";
constexpr uint32_t kSymlinkChecksumFlip = 0x80000000;

// The package checksum takes each counted entry's CRC as 4 little-endian bytes.
void FeedChecksum(uint32_t& checksum, uint32_t crc)
{
    // Written out by shifts so that the result does not depend on the machine's byte order:
    // 0x12345678 is fed as 78 56 34 12. The running value is passed back into crc32, so the order
    // of the entries matters as well as their content.
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
        static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
    checksum = static_cast<uint32_t>(::crc32(checksum, bytes, 4));
}

// An unset code means success, so a Failure can also carry a good result.
struct Failure {
    std::error_code code;
    std::string path; // the path that a filesystem-category failure names; empty for none
};

// Turns a result into the caller's error code, and clears that code on success. A filesystem error
// with a path goes through the setter that takes the path; other errors keep their own category.
void Report(std::error_code& err, const Failure& failure)
{
    if (!failure.code) {
        ClearError(err);
        return;
    }
    if (failure.code.category() == filesystem_category() && !failure.path.empty())
        SetFilesystemError(err, static_cast<filesystem_error>(failure.code.value()), failure.path);
    else
        SetError(err, failure.code.value(), failure.code.category());
}

// The lines of a control file, numbered from 1, blank ones included.
template <typename Function>
void ForEachLine(std::string_view text, Function function)
{
    // The text "a\n\nb" gives (1, "a"), (2, ""), (3, "b"). A newline at the very end adds no
    // further line, and an empty text gives none.
    int number = 0;
    while (!text.empty()) {
        number++;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        function(number, line);
    }
}

// The next word of a line (up to whitespace), with the whitespace before it skipped.
std::string_view NextWord(std::string_view& rest)
{
    // Shortens rest as it goes: "  base 1.0" yields "base" and leaves " 1.0", the next call yields
    // "1.0", and the one after that an empty word, which means that the line is used up.
    size_t start = rest.find_first_not_of(kWhitespace);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(kWhitespace);
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    return word;
}

// Each line names a package and then a file path in it. The pairs only join deletedFiles; files
// that are already in fileMap stay there.
void ApplyDeletedList(const std::string& pakPath, std::string_view text)
{
    std::string listPath = Path::Build(pakPath, "DELETED");
    ForEachLine(text, [&](int number, std::string_view line) {
        std::string_view rest = line;
        std::string_view name = NextWord(rest);
        // A blank line is skipped without a warning, but it still counts for the line number.
        if (name.empty())
            return;
        size_t pathStart = rest.find_first_not_of(kWhitespace);
        if (pathStart == std::string_view::npos) {
            fsLogger.Warn("Invalid deleted file list specification on line %d in %s", number, listPath);
            return;
        }
        // The path is the rest of the line and not just a word, so it may contain spaces.
        std::string filePath(rest.substr(pathStart));
        fsLogger.Debug("Deleted file %s from %s in %s", filePath, std::string(name), pakPath);
        deletedFiles.emplace(std::string(name), std::move(filePath));
    });
}

// An empty version asks for the package by name alone.
struct Dependency {
    std::string name;
    std::string version;
};

std::vector<Dependency> ParseDependencies(const std::string& pakPath, std::string_view text)
{
    std::string listPath = Path::Build(pakPath, "DEPS");
    std::vector<Dependency> result;
    ForEachLine(text, [&](int number, std::string_view line) {
        std::string_view rest = line;
        std::string_view name = NextWord(rest);
        if (name.empty())
            return;
        std::string_view version = NextWord(rest);
        // A third word makes the line invalid; only that line is dropped, and the following ones
        // are still read.
        if (!NextWord(rest).empty()) {
            fsLogger.Warn("Invalid dependency specification on line %d in %s", number, listPath);
            return;
        }
        result.push_back({std::string(name), std::string(version)});
    });
    return result;
}

// A control file of a zip package, read at its noted entry.
std::string ReadZipControlFile(unzFile archive, uint64_t offset, std::error_code& err)
{
    ZipOpenAt(archive, offset, err);
    if (err)
        return {};
    ZipEntryInfo info;
    if (!GetCurrentEntryInfo(archive, info, nullptr, err)) {
        // A separate code, so that closing the entry cannot replace the error being returned.
        std::error_code ignored;
        ZipCloseCurrentFile(archive, ignored);
        return {};
    }
    return ReadWholeCurrentEntry(archive, info, err);
}

std::string ReadDirControlFile(const std::string& pakPath, std::string_view name, std::error_code& err)
{
    std::string path = DirPakFilePath(pakPath, name, err);
    if (err)
        return {};
    File file = RawPath::OpenMode(path, MODE_READ, err);
    if (err)
        return {};
    return file.ReadAll(err);
}

// Opens a zip package and indexes it into context. The archive stays open for the control
// files; the descriptor stays in the record whatever happens.
ZipArchive OpenAndIndexZip(size_t index, ZipIndexContext& context, Failure& failure)
{
    // Every failure before the descriptor is moved into the record closes it on return; after the
    // move the record owns it, even if the archive turns out to be unreadable.
    const std::string path = loadedPaks[index].path;
    auto fd = Sys::Open(path, O_RDONLY, 0);
    if (fd.Failed()) {
        failure.code.assign(fd.Error().value(), std::generic_category());
        return nullptr;
    }
    auto status = Sys::FStat(fd.Value().Get());
    // Opening a directory for reading only succeeds, so it has to be turned away here, with EISDIR
    // standing in when the status call itself did not fail.
    if (status.Failed() || S_ISDIR(status.Value().st_mode)) {
        failure.code.assign(status ? EISDIR : status.Error().value(), std::generic_category());
        return nullptr;
    }
    loadedPaks[index].fd = std::move(fd).Value();
    ZipArchive archive = OpenZipArchive(loadedPaks[index].fd.Get(), failure.code);
    if (failure.code)
        return nullptr;
    IndexZipPak(archive.get(), context, failure.code);
    // Returned even when indexing failed, so the caller has to look at failure before using it.
    return archive;
}

// The counterpart of IndexZipPak for a directory: it collects the same pending names but computes
// no checksum, and only notes that the control files exist.
void IndexDirPak(size_t index, ZipIndexContext& context, bool& hasDeleted, bool& hasDeps, Failure& failure)
{
    const LoadedPakInfo& pak = loadedPaks[index];
    RawPath::RecursiveDirectoryRange range = RawPath::ListFilesRecursive(pak.path, failure.code);
    for (; !failure.code && !range.AtEnd(); range.Advance(failure.code)) {
        const std::string& entry = range.Current();
        // Tested before the prefix, so a package loaded with a prefix still has its lists
        // honoured. In a legacy package these names are ordinary files.
        if (!context.legacy && entry == "DELETED") {
            hasDeleted = true;
            continue;
        }
        if (!context.legacy && entry == "DEPS") {
            hasDeps = true;
            continue;
        }
        // Names ending in a slash are directories, which the map does not hold.
        if (entry.ends_with('/') || !entry.starts_with(context.pathPrefix))
            continue;
        if (IsDeleted(pak.name, entry)) {
            Log::DefaultLogger().Debug("Ignoring deleted file %s from %s", entry, pak.path);
            continue;
        }
        context.pending.emplace_back(entry, 0);
    }
}

Failure LoadContents(size_t index, std::optional<uint32_t> expected, std::string_view prefix, Dependencies dependencies,
    std::vector<Dependency>& toLoad)
{
    Failure failure;
    const PakInfo pak = loadedPaks[index];
    // A package without a version is legacy: not summed, not tested against a checksum, and
    // without control files.
    const bool legacy = pak.version.empty();
    ZipIndexContext context{pak, prefix, legacy};
    ZipArchive archive;
    bool hasDeleted = false, hasDeps = false;

    if (pak.type == PAK_ZIP) {
        archive = OpenAndIndexZip(index, context, failure);
        if (failure.code)
            return failure;
        loadedPaks[index].realChecksum = context.checksum;
        loadedPaks[index].timestamp = RawPath::FileTimestamp(pak.path, failure.code);
        hasDeleted = context.deletedOffset.has_value();
        hasDeps = context.depsOffset.has_value();
    } else {
        IndexDirPak(index, context, hasDeleted, hasDeps, failure);
    }
    if (failure.code)
        return failure;

    const std::optional<uint32_t> realChecksum = loadedPaks[index].realChecksum;
    if (!legacy) {
        // A directory has no checksum, and an absent value differs from any expected one, so
        // asking for a checksum refuses a directory package.
        if (expected && realChecksum != expected) {
            failure.code = make_error_code(filesystem_error::wrong_pak_checksum);
            failure.path = pak.path;
            return failure;
        }
        // A mismatch with the checksum in the package's own record only warns; the caller's
        // expected checksum above is the one that can fail the load.
        if (pak.checksum && realChecksum != pak.checksum)
            fsLogger.Warn("Pak checksum doesn't match filename: %s", pak.path);
    }

    // Only now, with the checksum accepted, do the files become readable.
    for (auto& [path, offset] : context.pending)
        fileMap.try_emplace(std::move(path), FileMapEntry{static_cast<uint32_t>(index), offset});
    if (legacy)
        return failure;

    // The archive is non-null only for a zip, and it is called only when the control file was
    // found, so the offset it dereferences is present. A directory has no offset and is read by
    // name.
    auto readControlFile = [&](std::string_view name, const std::optional<uint64_t>& offset) {
        if (archive)
            return ReadZipControlFile(archive.get(), *offset, failure.code);
        return ReadDirControlFile(pak.path, name, failure.code);
    };
    // Applied before any dependency is started, so that the files listed here are already left out
    // when the dependencies are indexed.
    if (hasDeleted) {
        std::string text = readControlFile("DELETED", context.deletedOffset);
        if (failure.code)
            return failure;
        ApplyDeletedList(pak.path, text);
    }
    if (!hasDeps || dependencies == Dependencies::Skip)
        return failure;
    std::string depsText = readControlFile("DEPS", context.depsOffset);
    if (failure.code)
        return failure;
    toLoad = ParseDependencies(pak.path, depsText);
    return failure;
}

// A package whose own contents are loaded and whose dependencies are being loaded.
struct LoadingPak {
    // An index, because a pointer into loadedPaks would dangle once loading a dependency makes it
    // grow.
    size_t index;
    std::vector<Dependency> dependencies;
    // The dependency to start next; when it equals the number of dependencies, the package is
    // finished.
    size_t next = 0;
};

// Records the package and loads its own contents; on success it joins the chain, to have its
// dependencies loaded. nullopt when the package was loaded already (nothing done, nothing to
// report).
std::optional<Failure> Start(const PakInfo& pak, std::optional<uint32_t> expected, std::string_view prefix,
    Dependencies dependencies, std::vector<LoadingPak>& chain)
{
    const LoadedPakInfo* failed = nullptr;
    // A record covers the request when its prefix begins the wanted one: a package loaded whole
    // covers "maps/", but one loaded with "maps/" does not cover the whole package. A covering
    // record without a failure wins over failed ones; otherwise the first failure found is
    // repeated.
    for (const LoadedPakInfo& loaded : loadedPaks) {
        if (loaded.path != pak.path || !prefix.starts_with(loaded.pathPrefix))
            continue;
        if (!loaded.failure)
            return std::nullopt;
        failed = failed ? failed : &loaded;
    }
    if (failed)
        return Failure{failed->failure, failed->failurePath};

    // Every package load must show, however many load in a row: never held back as spam.
    static const Log::Logger loadLogger = fsLogger.WithoutSuppression();
    if (pak.type == PAK_ZIP)
        loadLogger.Notice(pak.version.empty() ? "Loading legacy pak '%s'..." : "Loading pak '%s'...", pak.path);
    else
        loadLogger.Notice(pak.version.empty() ? "Loading legacy pakdir '%s'..." : "Loading pakdir '%s'...", pak.path);

    LoadedPakInfo record;
    // Copies only the part that describes the available package; what loading finds is filled in
    // later.
    static_cast<PakInfo&>(record) = pak;
    // Set from the start, so a dependency cycle that comes back here finds the record.
    record.pathPrefix = prefix;
    loadedPaks.push_back(std::move(record));
    LoadingPak loading{loadedPaks.size() - 1, {}};

    // Writes the dependencies straight into the entry that joins the chain below.
    Failure failure = LoadContents(loading.index, expected, prefix, dependencies, loading.dependencies);
    if (failure.code) {
        loadedPaks[loading.index].failure = failure.code;
        loadedPaks[loading.index].failurePath = failure.path;
    } else {
        // Only a package that loaded its own contents waits for dependencies. If it has none, or
        // they are skipped, Load takes it off again at once.
        chain.push_back(std::move(loading));
    }
    return failure;
}

// Depth first, as a recursive load would go (a package's own files, then each dependency
// with all of its own), but with the chain of packages being loaded on a stack of our own: a
// chain of thousands of packages must not overflow the thread's stack.
std::optional<Failure> Load(const PakInfo& pak, std::optional<uint32_t> expected, std::string_view prefix, Dependencies dependencies)
{
    std::vector<LoadingPak> chain;
    std::optional<Failure> result = Start(pak, expected, prefix, dependencies, chain);
    while (!chain.empty()) {
        LoadingPak& top = chain.back();
        // All of its dependencies are done, so the package below it on the stack continues with
        // its next one.
        if (top.next == top.dependencies.size()) {
            chain.pop_back();
            continue;
        }
        // The name and the path are copied and the counter is advanced before Start is called,
        // since Start may append to the chain and leave top dangling.
        const Dependency dependency = top.dependencies[top.next++];
        const std::string requiredBy = loadedPaks[top.index].path;
        const PakInfo* found = dependency.version.empty() ? FindPak(dependency.name) : FindPakVersion(dependency.name, dependency.version);
        std::optional<Failure> failure;
        if (!found) {
            if (dependency.version.empty())
                fsLogger.Warn("Could not find pak '%s' required by '%s'", dependency.name, requiredBy);
            else
                fsLogger.Warn("Could not find pak '%s' with version '%s' required by '%s'", dependency.name, dependency.version, requiredBy);
            // Carries no path, so the error is reported without one.
            failure = Failure{make_error_code(filesystem_error::missing_dependency), {}};
        } else {
            const PakInfo dependencyPak = *found;
            // A DEPS line gives no checksum, so none is demanded. Dependencies are followed at
            // every depth, because the chain has work only if the first load asked for them.
            failure = Start(dependencyPak, std::nullopt, prefix, Dependencies::Load, chain);
        }
        // Either the package was loaded before, or it has just joined the chain and its own
        // dependencies come next.
        if (!failure || !failure->code)
            continue;
        // A failed dependency fails every package that waits for it.
        for (const LoadingPak& waiting : chain) {
            // If A needs B and B needs a missing C, the chain is A, B: both records take the
            // error, and a later request for either reports it again. Dependencies not yet started
            // are not tried.
            loadedPaks[waiting.index].failure = failure->code;
            loadedPaks[waiting.index].failurePath = failure->path;
        }
        return failure;
    }
    return result;
}

} // namespace

// Walks the central directory once, gathering names with their offsets and summing the entries'
// CRCs. It changes only the context, so the same walk serves a checksum without loading.
void IndexZipPak(unzFile archive, ZipIndexContext& context, std::error_code& err)
{
    if (!archive) {
        SetUnzipError(err, UNZ_PARAMERROR);
        return;
    }
    unz_global_info64 global;
    int result = unzGetGlobalInfo64(archive, &global);
    // An empty archive is valid but has no first entry to go to; the loop then does not run and
    // the error is cleared.
    if (result == UNZ_OK && global.number_entry != 0)
        result = unzGoToFirstFile(archive);
    if (result != UNZ_OK) {
        SetZipResultError(err, result);
        return;
    }
    // Kept on the heap and reused for every entry. The name below points into it, so it holds only
    // until the next entry is read and is copied when it is kept.
    auto names = std::make_unique<ZipNameBuffer>();
    for (uint64_t visited = 0; visited < global.number_entry;) {
        ZipEntryInfo info;
        if (!GetCurrentEntryInfo(archive, info, names.get(), err))
            return;
        const std::string_view name = names->name;
        const uint64_t offset = unzGetOffset64(archive);
        // Makes a symlink count differently from a regular file with the same bytes: a CRC of
        // 0x12345678 is summed as 0x92345678.
        const uint32_t crc = info.isSymlink ? info.crc ^ kSymlinkChecksumFlip : info.crc;
        const bool control = name == "DELETED" || name == "DEPS";

        // With a prefix, entries outside it are neither listed nor summed, except for the two
        // control files.
        if ((name.starts_with(context.pathPrefix) || control) && !name.ends_with('/')) {
            if (!Path::IsValid(name, Path::Directories::Refused)) {
                fsLogger.Warn("Invalid filename '%s' in pak '%s'", std::string(name), context.pak.path);
            } else {
                // Summed before the deleted files are sorted out, so the checksum does not change
                // with the DELETED lists loaded so far. Invalid names never get this far and do
                // not count.
                if (!context.legacy)
                    FeedChecksum(context.checksum, crc);
                if (!context.legacy && control)
                    (name == "DELETED" ? context.deletedOffset : context.depsOffset) = offset;
                else if (IsDeleted(context.pak.name, name))
                    Log::DefaultLogger().Debug("Ignoring deleted file %s from %s", std::string(name), context.pak.path);
                else
                    context.pending.emplace_back(name, offset);
            }
        }

        // Stops by count, so that no step is attempted past the last entry, which would come back
        // as an error.
        if (++visited == global.number_entry)
            break;
        result = unzGoToNextFile(archive);
        if (result != UNZ_OK) {
            SetZipResultError(err, result);
            return;
        }
    }
    ClearError(err);
}

void LoadPak(const PakInfo& pak, std::optional<uint32_t> expectedChecksum, std::string_view pathPrefix, Dependencies dependencies,
    std::error_code& err)
{
    std::optional<Failure> failure = Load(pak, expectedChecksum, pathPrefix, dependencies);
    if (failure)
        Report(err, *failure);
}

void ClearPaks()
{
    fsLogger.Verbose("^5Unloading all paks");
    deletedFiles.clear();
    fileMap.clear();
    // The descriptors are closed while the records that own them still exist. The map was emptied
    // first, as its indexes mean nothing without the records.
    FS_CloseLoadedPakFilesAtExit();
    loadedPaks.clear();
    RefreshPaks();
}

} // namespace FS::PakPath
