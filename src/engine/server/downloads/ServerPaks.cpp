/*
 * Finds the package that holds a map, lists the loaded packages for clients and decides which
 * package a client may download. The list and the download check both leave out packages loaded
 * below a path prefix. That matters because the legacy map search loads packages below "maps/",
 * which would otherwise show up in both.
 */
#include "engine/server/downloads/ServerPaks.h"

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakName.h"

namespace Server {

void LoadLegacyMapFolders()
{
    // Copied first: the loads below append to the loaded packages, not to availablePaks,
    // but the loop must not depend on that.
    std::vector<FS::PakInfo> legacy;
    for (const FS::PakInfo& pak : FS::availablePaks) {
        // An empty version is what marks a package as legacy.
        if (pak.version.empty())
            legacy.push_back(pak);
    }
    for (const FS::PakInfo& pak : legacy) {
        std::error_code ignored; // a legacy package that fails to load simply holds no map
        FS::PakPath::LoadPak(pak, std::nullopt, "maps/", FS::PakPath::Dependencies::Skip, ignored);
    }
}

namespace {

std::optional<FS::PakInfo> FindLegacyMapPak(std::string_view mapName)
{
    LoadLegacyMapFolders();
    // The file map covers loaded packages, so the lookup has to follow the load above.
    auto it = FS::fileMap.find(Str::Format("maps/%s.bsp", mapName));
    if (it == FS::fileMap.end())
        return std::nullopt;
    // The cast copies only the PakInfo part of the loaded entry, so the result doesn't depend on
    // loadedPaks afterwards.
    return static_cast<const FS::PakInfo&>(FS::loadedPaks[it->second.pakIndex]);
}

} // namespace

std::optional<FS::PakInfo> FindMapPak(std::string_view mapName)
{
    if (const FS::PakInfo* pak = FS::FindPak(Str::Format("map-%s", mapName)))
        return *pak;
    if (FS::LegacyPaksEnabled()) {
        if (auto pak = FindLegacyMapPak(mapName))
            return pak;
    }
    // Also reached with legacy packages off, when only the "map-" name was tried.
    Cmd::CmdBase::Print("Can't find map %s", mapName);
    return std::nullopt;
}

std::string BuildPakList()
{
    std::string list;
    for (const FS::LoadedPakInfo& pak : FS::loadedPaks) {
        if (!pak.pathPrefix.empty())
            continue;
        if (!list.empty())
            list += ' ';
        list += FS::MakePakName(pak.name, pak.version, pak.realChecksum);
    }
    // The cut counts characters, not names, so the last name may be incomplete.
    if (list.size() > kMaxPakListLength)
        list.resize(kMaxPakListLength);
    return list;
}

std::optional<ServedPak> FindServedPak(std::string_view fileName)
{
    ServedPak served;
    const std::string text(fileName);
    if (!FS::ParsePakName(text.data(), text.data() + text.size(), served.name, served.version, served.checksum))
        return std::nullopt;
    // With a checksum in the name, the lookup goes by name, version and checksum; without one, by
    // name and version alone.
    const FS::PakInfo* pak = served.checksum ? FS::FindPakChecksum(served.name, served.version, *served.checksum)
                                             : FS::FindPakVersion(served.name, served.version);
    // Directory packages appear in the list but are refused here: there is no single zip file to
    // send.
    if (!pak || pak->type != FS::PAK_ZIP)
        return std::nullopt;
    // Being available isn't enough: the same path must also be loaded, without a prefix and
    // without a failure.
    for (const FS::LoadedPakInfo& loaded : FS::loadedPaks) {
        if (!loaded.pathPrefix.empty() || loaded.failure || loaded.path != pak->path)
            continue;
        // The zip found by name may hold other contents than the checksum asked for.
        if (served.checksum && !served.version.empty() && loaded.realChecksum != served.checksum)
            continue;
        served.path = pak->path;
        return served;
    }
    return std::nullopt;
}

} // namespace Server
