#include "engine/filesystem/KeyBindings.h"

#include <string_view>

namespace Keyboard {

bool bindingsModified = false;

void WriteBindings(const FS::File& file, std::error_code& err)
{
    constexpr std::string_view kNoBindings = "unbindall\n";
    file.Write(kNoBindings.data(), kNoBindings.size(), err);
}

} // namespace Keyboard
