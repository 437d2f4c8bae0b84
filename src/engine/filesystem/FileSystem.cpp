#include "engine/filesystem/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/PakName.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/detail/FsLog.h"
#include "engine/filesystem/detail/Syscalls.h"

namespace FS {

std::string libPath;
std::vector<std::string> pakSearchPaths;

namespace detail {

Log::Logger fsLogger("fs", "[FS]", Log::Level::NOTICE);

} // namespace detail

namespace {

using detail::fsLogger;

Cvar::Cvar<bool> legacyPaks("fs_legacypaks", "also load pk3s, ignoring version", 0, false);

using FolderId = std::pair<dev_t, ino_t>;

struct Scan {
    std::string searchPath;
    bool legacyPaks;
    std::set<FolderId> entered;
};

void ScanFolder(Scan& scan, const std::string& subPath)
{
    std::string folder = Path::Build(scan.searchPath, subPath);
    auto status = Sys::Stat(folder);
    // A folder met again came through a symbolic link to itself or an ancestor (or a second
    // link to the same place); entering it again would never end or would list it twice.
    if (status.Failed() || !scan.entered.insert({status.Value().st_dev, status.Value().st_ino}).second)
        return;
    try {
        for (const std::string& entry : RawPath::ListFiles(folder, ThrowingError)) {
            if (entry.ends_with(".kzp"))
                AddAvailablePak(PAK_ZIP, Path::Build(subPath, entry), scan.searchPath);
            else if (entry.ends_with(".kzpdir/"))
                AddAvailablePak(PAK_DIR, Path::Build(subPath, entry), scan.searchPath);
            else if (scan.legacyPaks && entry.ends_with(".pk3"))
                AddAvailablePak(PAK_ZIP, Path::Build(subPath, entry), scan.searchPath);
            else if (scan.legacyPaks && entry.ends_with(".pk3dir/"))
                AddAvailablePak(PAK_DIR, Path::Build(subPath, entry), scan.searchPath);
            else if (entry.ends_with('/'))
                ScanFolder(scan, Path::Build(subPath, entry));
            else
                fsLogger.Verbose("Ignoring file: %s", entry);
        }
    } catch (const std::system_error&) {
        // An unreadable folder only ends its own part of the scan; nothing is reported, as an
        // unreadable corner of a search path is no reason to stop the game.
    }
}

} // namespace

bool LegacyPaksEnabled()
{
    return legacyPaks.Get();
}

void AddAvailablePak(PakType type, std::string_view relativeName, std::string_view searchPath)
{
    std::string fullPath = Path::Build(searchPath, relativeName);
    std::string relative(relativeName);
    PakInfo pak{{}, {}, std::nullopt, type, fullPath};
    bool parsed = ParsePakName(relative.data(), relative.data() + relative.size(), pak.name, pak.version, pak.checksum);
    if (!parsed || (type == PAK_DIR && pak.checksum)) {
        fsLogger.Warn("Invalid pak name: '%s'", fullPath);
        return;
    }
    if (type == PAK_ZIP)
        fsLogger.Verbose(pak.version.empty() ? "Found legacy pak: '%s'..." : "Found pak: '%s'...", fullPath);
    else
        fsLogger.Verbose(pak.version.empty() ? "Found legacy pakdir: '%s'..." : "Found pakdir: '%s'...", fullPath);
    availablePaks.push_back(std::move(pak));
}

void FindPaksInPath(std::string_view searchPath, std::string_view subPath)
{
    Scan scan{std::string(searchPath), LegacyPaksEnabled(), {}};
    ScanFolder(scan, std::string(subPath));
}

void RefreshPaks()
{
    availablePaks.clear();
    for (const std::string& searchPath : pakSearchPaths)
        FindPaksInPath(searchPath, "");
    SortAvailablePaks();
}

void Initialize(std::string_view home, std::string_view lib, const std::vector<std::string>& candidates)
{
    std::string error;
    // Without a home path the package folder would be made relative to the working
    // directory; refuse before anything is created.
    if (home.empty())
        Sys::Error("Invalid homepath: %s", OS::ErrorText(ENOENT));

    std::error_code createErr;
    RawPath::CreatePathTo(Path::Build(home, "pkg") + "/", createErr);
    if (createErr)
        Sys::Error("Could not create homepath: %s", createErr.message());

    auto realHome = RawPath::RealPath(home, error);
    if (!realHome)
        Sys::Error("Invalid homepath: %s", error);
    homePath = std::move(*realHome);

    auto realLib = RawPath::RealPath(lib, error);
    if (!realLib)
        Sys::Error("Invalid libpath: %s", error);
    libPath = std::move(*realLib);

    pakSearchPaths.clear();
    for (size_t i = 0; i < candidates.size(); i++) {
        auto real = RawPath::RealPath(candidates[i], error);
        if (!real) {
            // The library's "pkg" folder is optional: an installation may ship none.
            if (i != 0)
                fsLogger.Warn("Ignoring path %s: %s", candidates[i], error);
            continue;
        }
        if (std::find(pakSearchPaths.begin(), pakSearchPaths.end(), *real) == pakSearchPaths.end())
            pakSearchPaths.push_back(std::move(*real));
    }

    fsLogger.Notice("Lib path: %s", libPath);
    fsLogger.Notice("Home path: %s", homePath);
    for (const std::string& searchPath : pakSearchPaths)
        fsLogger.Notice("Pak search path: %s", searchPath);
    if (pakSearchPaths.empty())
        fsLogger.Warn("No pak search paths found");

    RefreshPaks();
}

} // namespace FS
