/*
 * Keeps the package list sorted and answers lookups on it by binary search. The searches compare
 * name, version and checksum by the same steps as the sort, so SortAvailablePaks must run after a
 * change to the list and before a lookup. Each search takes the upper bound of its key and steps
 * back one entry, which gives the last of an equal range. That entry may merely sort before the
 * key, so it is checked for an exact match before it is returned.
 */
#include "engine/filesystem/AvailablePaks.h"

#include <algorithm>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/PakName.h"

namespace FS {

std::vector<PakInfo> availablePaks;

namespace {

// -1, 0, 1 as a sorts before, with or after b on name and version alone.
int CompareNameVersion(std::string_view aName, std::string_view aVersion, std::string_view bName, std::string_view bVersion)
{
    if (int byName = aName.compare(bName); byName != 0)
        return byName < 0 ? -1 : 1;
    int byVersion = VersionCmp(aVersion, bVersion);
    // Reduces a result of whatever size to -1, 0 or 1.
    return (byVersion > 0) - (byVersion < 0);
}

// Checksum rank: present before absent, higher before lower.
int CompareChecksum(const std::optional<uint32_t>& a, const std::optional<uint32_t>& b)
{
    if (a.has_value() != b.has_value())
        return a.has_value() ? -1 : 1;
    if (!a || *a == *b)
        return 0;
    return *a > *b ? -1 : 1;
}

struct Key {
    std::string_view name;
    std::string_view version;
    std::optional<uint32_t> checksum;
};

// The last package that does not come after the key in (name, version) order, or null.
const PakInfo* LastNotAfterNameVersion(std::string_view name, std::string_view version)
{
    auto it = std::upper_bound(availablePaks.begin(), availablePaks.end(), Key{name, version, std::nullopt},
        [](const Key& key, const PakInfo& pak) { return CompareNameVersion(key.name, key.version, pak.name, pak.version) < 0; });
    return it == availablePaks.begin() ? nullptr : &*(it - 1);
}

Cvar::Cvar<std::string> pakPrefixes("fs_pakprefixes", "prefixes to look for paks to load", 0, "");

// Each word of fs_pakprefixes, as a command line splits it.
std::vector<std::string> PakPrefixes()
{
    return Cmd::Args(pakPrefixes.Get()).ArgVector();
}

} // namespace

bool PakOrderLess(const PakInfo& a, const PakInfo& b)
{
    if (int order = CompareNameVersion(a.name, a.version, b.name, b.version); order != 0)
        return order < 0;
    if (int order = CompareChecksum(a.checksum, b.checksum); order != 0)
        return order < 0;
    // True for one pairing only, so two packages of the same type count as equal and keep their
    // order in the stable sort.
    return a.type == PAK_DIR && b.type == PAK_ZIP;
}

void SortAvailablePaks()
{
    std::stable_sort(availablePaks.begin(), availablePaks.end(), PakOrderLess);
}

const PakInfo* FindPakNoPrefix(std::string_view name)
{
    auto it = std::upper_bound(availablePaks.begin(), availablePaks.end(), name,
        [](std::string_view key, const PakInfo& pak) { return key < pak.name; });
    if (it == availablePaks.begin() || (it - 1)->name != name)
        return nullptr;
    return &*(it - 1);
}

const PakInfo* FindPakVersionNoPrefix(std::string_view name, std::string_view version)
{
    const PakInfo* pak = LastNotAfterNameVersion(name, version);
    // Versions that differ as text can compare equal, as 1.0 and 1.00 do. Only the last of such a
    // run is looked at, so it hides the others.
    if (!pak || pak->name != name || pak->version != version)
        return nullptr;
    return pak;
}

const PakInfo* FindPak(std::string_view name)
{
    for (const std::string& prefix : PakPrefixes()) {
        // The first prefix with a match wins, even when a later prefix or the bare name has a
        // newer version.
        if (const PakInfo* pak = FindPakNoPrefix(Path::Build(prefix, name)))
            return pak;
    }
    return FindPakNoPrefix(name);
}

const PakInfo* FindPakVersion(std::string_view name, std::string_view version)
{
    for (const std::string& prefix : PakPrefixes()) {
        if (const PakInfo* pak = FindPakVersionNoPrefix(Path::Build(prefix, name), version))
            return pak;
    }
    return FindPakVersionNoPrefix(name, version);
}

const PakInfo* FindPakChecksum(std::string_view name, std::string_view version, uint32_t checksum)
{
    Key key{name, version, checksum};
    auto it = std::upper_bound(availablePaks.begin(), availablePaks.end(), key, [](const Key& k, const PakInfo& pak) {
        if (int order = CompareNameVersion(k.name, k.version, pak.name, pak.version); order != 0)
            return order < 0;
        return CompareChecksum(k.checksum, pak.checksum) < 0;
    });
    if (it != availablePaks.begin()) {
        const PakInfo& pak = *(it - 1);
        // At equal checksums a directory sorts before a zip, so a matching zip is the last of the
        // range.
        if (pak.name == name && pak.version == version && pak.checksum == checksum && pak.type == PAK_ZIP)
            return &pak;
    }
    // Packages without a checksum sort last within a version, and zips last among those, so a
    // plain zip can only be this entry.
    const PakInfo* pak = LastNotAfterNameVersion(name, version);
    if (pak && pak->type == PAK_ZIP && pak->name == name && pak->version == version && !pak->checksum)
        return pak;
    return nullptr;
}

} // namespace FS
