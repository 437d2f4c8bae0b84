#pragma once

#include <string>

namespace VM {

// Copies fileName out of the loaded packages into the home path (logging "Extracting VM
// module %s from %s..." when a package holds it) and returns the home path of the copy.
// Drops "VM: Failed to extract VM module %s: %s" when the copy fails, also when no loaded
// package holds the file.
[[nodiscard]] std::string ExtractModuleFromPaks(const std::string& fileName);

} // namespace VM
