/*
 * Chooses which packages to load and decides what a failure means. FS_LoadPak turns a missing or
 * broken package into a warning and false; FS_LoadBasePaks builds on it and makes the failure
 * fatal when nothing is left to fall back on. FS_LoadServerPaks follows a server's list instead,
 * collecting what it cannot supply in FS::missingPaks. Load order matters: when two packages hold
 * the same path, the one loaded first supplies the file.
 */
#include "engine/filesystem/PakSets.h"

#include <optional>
#include <system_error>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/AvailablePaks.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakName.h"

namespace FS {

std::vector<MissingPak> missingPaks;

namespace {

Cvar::Cvar<std::string> basePak("fs_basepak", "base pak to load", 0, kDefaultBasePak);
Cvar::Cvar<std::string> extraPaks("fs_extrapaks", "space-seperated list of paks to load in addition to the base pak", 0, "");
Cvar::Cvar<bool> allowRemotePakDir("client.allowRemotePakDir", "Connect to servers that load game data from directories",
    Cvar::Temporary, false);

// The words of a list as the command line splits them: quotes group, comments end it.
std::vector<std::string> Words(std::string_view text)
{
    // For example, extra "more" gives the words extra and more, and an empty text gives none.
    return Cmd::Args(text).ArgVector();
}

// A reference with a version but no checksum: the server runs on a directory package or on
// a zip whose name carries none, so its contents cannot be compared.
void LoadUnchecksummedServerPak(const std::string& name, const std::string& version, bool demo)
{
    // A demo is exempt from the permission, as no server is being joined.
    if (!demo && !allowRemotePakDir.Get())
        Sys::Drop("The server is configured to load game data from a directory which makes it incompatible with remote clients.");
    const PakInfo* pak = FindPakVersion(name, version);
    // Relies on Sys::Drop not returning, since pak is dereferenced below. Failures here end the
    // whole load and are not recorded in missingPaks.
    if (!pak)
        Sys::Drop("Pak %s version %s not found", name, version);
    try {
        PakPath::LoadPak(*pak, std::nullopt, "", PakPath::Dependencies::Skip, ThrowingError);
    } catch (const std::system_error& error) {
        Sys::Drop("Failed to load pak %s version %s: %s", name, version, error.what());
    }
}

} // namespace

} // namespace FS

bool FS_LoadPak(std::string_view name)
{
    const FS::PakInfo* pak = FS::FindPak(name);
    if (!pak) {
        Log::DefaultLogger().Warn("Pak not found: '%s'", name);
        return false;
    }
    try {
        FS::PakPath::LoadPak(*pak, std::nullopt, "", FS::PakPath::Dependencies::Load, FS::ThrowingError);
    } catch (const std::system_error& error) {
        Log::DefaultLogger().Warn("Failed to load pak '%s': %s", name, error.what());
        return false;
    }
    return true;
}

void FS_LoadBasePaks()
{
    // Extras go first so that their files take precedence over those of the base package.
    for (const std::string& word : FS::Words(FS::extraPaks.Get())) {
        if (!FS_LoadPak(word))
            Sys::Error("Could not load extra pak '%s'", word);
    }
    std::string base = FS::basePak.Get();
    if (FS_LoadPak(base))
        return;
    // When the configured base is already the default, a second attempt would only repeat the
    // first, so control goes straight to the fatal error.
    if (base != FS::kDefaultBasePak) {
        Log::DefaultLogger().Notice("Could not load base pak '%s', falling back to default: '%s'", base, FS::kDefaultBasePak);
        if (FS_LoadPak(FS::kDefaultBasePak))
            return;
    }
    Sys::Error("Could not load default base pak '%s'", FS::kDefaultBasePak);
}

bool FS_LoadServerPaks(std::string_view pakList, bool demo)
{
    std::vector<std::string> words = FS::Words(pakList);
    // Emptied before the first reference is parsed, so a drop partway cannot leave an earlier
    // server's entries behind.
    FS::missingPaks.clear();
    for (const std::string& word : words) {
        std::string name, version;
        std::optional<uint32_t> checksum;
        if (!FS::ParsePakName(word.data(), word.data() + word.size(), name, version, checksum))
            Sys::Drop("Invalid pak reference from server: %s", word);
        // foo_2.kzp comes here; foo_2_0000abcd.kzp has a checksum and goes on to the lookup below.
        if (!version.empty() && !checksum) {
            FS::LoadUnchecksummedServerPak(name, version, demo);
            continue;
        }
        const FS::PakInfo* pak = FS::FindPakChecksum(name, version, checksum.value_or(0));
        if (!pak) {
            FS::missingPaks.push_back({name, version, checksum.value_or(0)});
            continue;
        }
        try {
            // A legacy package (empty version) carries no checksum and is not tested.
            FS::PakPath::LoadPak(*pak, checksum, "", FS::PakPath::Dependencies::Skip, FS::ThrowingError);
        } catch (const std::system_error&) {
            // A package that is present but fails to load, or has other contents, is treated like
            // an absent one. The checksum recorded is the one the server asked for.
            FS::missingPaks.push_back({name, version, checksum.value_or(0)});
        }
    }
    if (demo) {
        // After the server's packages, so extras add files to a demo without replacing those it
        // was given.
        for (const std::string& word : FS::Words(FS::extraPaks.Get())) {
            if (!FS_LoadPak(word))
                Sys::Error("Could not load extra pak '%s'\n", word);
        }
    }
    // On false, the packages that did load remain loaded.
    return FS::missingPaks.empty();
}
