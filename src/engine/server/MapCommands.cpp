/*
 * Starts a map by name and completes the arguments of the commands that do so. Both commands are
 * one class, registered by two static objects that differ in their cheat flag. A run checks the
 * clock, finds the map's package, sets the layout and cheat cvars and only then spawns the server,
 * so the new map starts with those values in place.
 */
#include "engine/server/MapCommands.h"

#include <set>
#include <string_view>
#include <utility>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/os/Clock.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/server/downloads/ServerPaks.h"
#include "engine/server/SpawnServer.h"

namespace {

constexpr std::string_view kMapPakPrefix = "map-";
constexpr std::string_view kMapExtension = ".bsp";

// The set sorts the names and merges a map found both as a package and as a legacy file.
std::set<std::string> AvailableMapNames()
{
    std::set<std::string> names;
    FS::RefreshPaks();
    for (const FS::PakInfo& pak : FS::availablePaks) {
        // Packages without a version are passed over; "map-foo" is listed as "foo".
        if (!pak.version.empty() && std::string_view(pak.name).starts_with(kMapPakPrefix))
            names.insert(pak.name.substr(kMapPakPrefix.size()));
    }
    Server::LoadLegacyMapFolders();
    if (FS::LegacyPaksEnabled()) {
        for (const std::string& file : FS::PakPath::ListFiles("maps/")) {
            if (std::string_view(file).ends_with(kMapExtension))
                names.insert(file.substr(0, file.size() - kMapExtension.size()));
        }
    }
    return names;
}

} // namespace

MapCmd::MapCmd(std::string name, std::string description, bool cheats)
    : StaticCmd(std::move(name), Cmd::SYSTEM, std::move(description))
    , m_cheats(cheats)
{
}

void MapCmd::Run(const Cmd::Args& args) const
{
    if (args.Argc() < 2) {
        PrintUsage(args, "<mapname> (layoutname)", "loads a new map");
        return;
    }
    // A signed 32-bit count of milliseconds has about 268 million left above this limit, roughly
    // three days.
    if (Sys::Milliseconds() > kMaxMapStartMilliseconds)
        Sys::Error("Shutting down to prevent time overflow");

    const std::string& mapName = args.Argv(1);
    std::optional<FS::PakInfo> pak = Server::FindMapPak(mapName);
    // Returning before any cvar is set leaves the current settings alone when the name is wrong.
    if (!pak)
        return;

    const std::string layout = args.ConcatArgs(2);
    // Without a layout argument g_layouts keeps its earlier value.
    if (!layout.empty())
        Cvar_Set("g_layouts", layout.c_str());
    // Written on every start, so a "map" after a "devmap" turns cheats off again.
    Cvar::SetValueForce("sv_cheats", m_cheats ? "1" : "0");
    SV_SpawnServer(pak->name, mapName);
}

Cmd::CompletionList MapCmd::Complete(int argNum, const Cmd::Args& args, const std::string& prefix) const
{
    Cmd::CompletionList completions;
    if (argNum == 1) {
        for (const std::string& name : AvailableMapNames()) {
            if (std::string_view(name).starts_with(prefix))
                completions.emplace_back(name, "");
        }
    } else if (argNum > 1) {
        completions = FS::HomePath::CompleteFilename(prefix, "game/layouts/" + args.Argv(1), ".dat", false, true);
    }
    return completions;
}

namespace {

MapCmd mapCmdRegistration("map", "starts a new map", false);
MapCmd devmapCmdRegistration("devmap", "starts a new map with cheats enabled", true);

} // namespace
