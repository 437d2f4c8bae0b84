#pragma once

#include <span>
#include <string_view>

// The fixed tables behind the key names, open to the tests that check them entry by entry.
namespace Keyboard::detail {

// Of two names of one number, the one printed.
enum class Printed { Yes, No };

struct KeyName {
    std::string_view name;
    int number;
    Printed printed = Printed::Yes;
};

struct HardwareName {
    std::string_view name;
    int scancode;
};

[[nodiscard]] std::span<const KeyName> KeyNameTable();
// In the order of lookup: the first name of a scancode is the one printed.
[[nodiscard]] std::span<const HardwareName> HardwareModifierNames();

} // namespace Keyboard::detail
