/*
 * Resolves a home path and compares the result with the file-system root and two kernel folders.
 */
#include "engine/core/startup/HomePathCheck.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/core/string/Format.h"

namespace Sys {

std::string RefusedHomePathReason(std::string_view homePath)
{
    namespace fs = std::filesystem;
    std::error_code err;
    fs::path resolved = fs::weakly_canonical(fs::absolute(fs::path(homePath), err), err);
    if (err || resolved.empty())
        return {};
    if (resolved == resolved.root_path())
        return Str::Format("%s is the file-system root", homePath);
    for (const char* kernel : { "/proc", "/sys" }) {
        fs::path folder(kernel);
        // Compares whole components, not characters: /processes passes because its second
        // component is not proc, while /proc/self matches both components of /proc.
        if (std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end()).first == folder.end())
            return Str::Format("%s lies in %s", homePath, kernel);
    }
    return {};
}

} // namespace Sys
