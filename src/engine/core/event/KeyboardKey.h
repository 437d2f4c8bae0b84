#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Keyboard {

// A key as the input code names it: a kind and an id. Every failed conversion gives {0, 0}.
struct Key {
    // A plain enum inside the struct, so that a key can still be written {kind, id}.
    enum Kind : int {
        NONE = 0,
        // A Unicode code point; ASCII capitals are stored lower-cased.
        CHARACTER = 1,
        // An engine key number 1 to 356.
        KEYNUM = 2,
        // An SDL scancode (a physical key position) 1 to 511.
        SCANCODE = 3,
        // Produced by nothing yet; the key routing admits it, the binding table does not.
        RESERVED = 4,
    };

    int kind = NONE;
    int id = 0;

    // A real key for the routing (kinds 1 to 4).
    [[nodiscard]] bool IsValid() const { return kind >= CHARACTER && kind <= RESERVED; }
    // A key that can carry a binding or a name (kinds 1 to 3).
    [[nodiscard]] bool IsBindable() const { return kind >= CHARACTER && kind <= SCANCODE; }
    friend bool operator==(const Key&, const Key&) = default;
    friend auto operator<=>(const Key&, const Key&) = default;
};

// Kind in the upper, id in the lower 32 bits of one number.
struct KeyHash {
    size_t operator()(Key key) const
    {
        uint64_t packed = uint64_t(uint32_t(key.kind)) << 32 | uint32_t(key.id);
        return std::hash<uint64_t> {}(packed);
    }
};

} // namespace Keyboard
