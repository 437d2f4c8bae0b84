/*
 * Checks the names a server supplies before they become paths, and searches '@'-prefixed lists for
 * a whole name. Neither function keeps state, so they can be called in any order.
 */
#include "engine/client/downloads/DownloadNames.h"

#include <optional>
#include <string>

#include "engine/filesystem/PakName.h"
#include "engine/filesystem/Path.h"

namespace {

constexpr std::string_view kPakFolder = "pkg/";
// downloadTempName's buffer, terminator included.
constexpr size_t kMaxTempNameChars = 255;
constexpr std::string_view kTempSuffix = ".tmp";

} // namespace

bool CL_ValidDownloadPair(std::string_view remote, std::string_view local, uint32_t& checksum)
{
    if (!FS::Path::IsValid(remote, FS::Path::Directories::Refused) || !FS::Path::IsValid(local, FS::Path::Directories::Refused))
        return false;
    const std::string remoteText(remote);
    std::string name, version;
    std::optional<uint32_t> remoteChecksum;
    // Rebuilding the name from its parsed parts and comparing it with the original lets through
    // just the spelling that MakePakName itself produces.
    if (!FS::ParsePakName(remoteText.data(), remoteText.data() + remoteText.size(), name, version, remoteChecksum)
        || !remoteChecksum || FS::MakePakName(name, version, remoteChecksum) != remote)
        return false;
    if (!local.starts_with(kPakFolder) || local.size() + kTempSuffix.size() > kMaxTempNameChars)
        return false;
    const std::string_view localName = local.substr(kPakFolder.size());
    if (localName != remote && localName != FS::MakePakName(name, version, std::nullopt))
        return false;
    checksum = *remoteChecksum;
    return true;
}

bool CL_DownloadListHas(std::string_view list, std::string_view name)
{
    while (list.starts_with('@')) {
        list.remove_prefix(1);
        const size_t end = list.find('@');
        if (list.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        // The '@' stays in place for the loop's test. Searching "@a@b" for b compares a, cuts the
        // list to "@b", then compares b, where end is npos.
        list.remove_prefix(end);
    }
    return false;
}
