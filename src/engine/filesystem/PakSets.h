#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which packages are loaded: the base set outside a game, a server's list while connected,
// or one package by name. Every change of set starts with FS::PakPath::ClearPaks, which the
// callers invoke.
namespace FS {

// A package of a server's list that is not available here, or did not load with the
// checksum the server computed; the client downloads these.
struct MissingPak {
    std::string name;
    std::string version;
    uint32_t checksum; // 0 when the server's reference carries none
};

// In the server's order; emptied by each FS_LoadServerPaks, not by ClearPaks.
extern std::vector<MissingPak> missingPaks;

// The package name that the engine cannot start without.
inline constexpr const char* kDefaultBasePak = "tallowmere";

} // namespace FS

// The newest available package of that name, with its dependencies. False, with a warning,
// when it is not available or fails to load.
[[nodiscard]] bool FS_LoadPak(std::string_view name);

// The packages of fs_extrapaks, then fs_basepak (falling back to the default base package).
// Fatal (Sys::Error) when an extra package or every base package fails.
void FS_LoadBasePaks();

// The packages of a server's list (package file names separated by blanks), without their
// dependencies. True when none is missing (FS::missingPaks). Drops on a reference that
// cannot be honoured; with demo set the extra packages follow, and their failure is fatal.
[[nodiscard]] bool FS_LoadServerPaks(std::string_view pakList, bool demo);
