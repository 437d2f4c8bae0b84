#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/filesystem/Path.h"
#include "engine/filesystem/PakName.h"

// Package names come from directory listings and from servers' package lists. Parsing must
// never read outside the text, and a parsed zip name must build back to itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string name, version;
    std::optional<uint32_t> checksum;
    if (FS::ParsePakName(text.data(), text.data() + text.size(), name, version, checksum) && !version.empty()
        && text.ends_with(".kzp")) {
        std::string rebuilt = FS::MakePakName(name, version, checksum);
        std::string rebuiltName, rebuiltVersion;
        std::optional<uint32_t> rebuiltChecksum;
        if (!FS::ParsePakName(rebuilt.data(), rebuilt.data() + rebuilt.size(), rebuiltName, rebuiltVersion, rebuiltChecksum)
            || rebuiltName != name || rebuiltVersion != version || rebuiltChecksum != checksum)
            std::abort();
    }
    // Split the input in two versions: the order must be antisymmetric.
    std::string_view all(text);
    std::string_view a = all.substr(0, all.size() / 2);
    std::string_view b = all.substr(all.size() / 2);
    int ab = FS::VersionCmp(a, b);
    int ba = FS::VersionCmp(b, a);
    if ((ab > 0) != (ba < 0) || (ab == 0) != (ba == 0))
        std::abort();
    (void)FS::Path::IsValid(all, FS::Path::Directories::Allowed);
    (void)FS::Path::Extension(all);
    (void)FS::Path::StripExtension(all);
    (void)FS::Path::DirName(all);
    (void)FS::Path::BaseName(all);
    return 0;
}
