// Arbitrary cl_consoleKeys text (it comes from configuration files and the cgame): every key
// of the list must be one that can be bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/client/input/KeyBindings.h"
#include "engine/client/testing/PosedKeyboard.h"
#include "engine/core/cvar/CvarRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PosedKeyboard keyboard;
    Cvar::SetValue("cl_consoleKeys", std::string(reinterpret_cast<const char*>(data), size));
    for (Keyboard::Key key : Keyboard::GetConsoleKeys()) {
        if (!key.IsBindable())
            std::abort();
    }
    return 0;
}
