// Parses arbitrary key names: every key that comes back must be one that can be bound, and
// its printed name must parse back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/client/input/KeyNames.h"
#include "engine/client/testing/PosedKeyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PosedKeyboard keyboard;
    std::string_view name(reinterpret_cast<const char*>(data), size);
    Keyboard::Key key = Keyboard::StringToKey(name);
    if (key.kind == Keyboard::Key::NONE) {
        if (key.id != 0)
            std::abort();
        return 0;
    }
    if (!key.IsBindable())
        std::abort();
    if (Keyboard::StringToKey(Keyboard::KeyToString(key)) != key)
        std::abort();
    return 0;
}
