#pragma once

namespace Keyboard {

// A key as the input code names it: a kind and an id (an engine key number 1 to 356, or an
// SDL scancode 1 to 511). Kind 0 means no key. Only kinds 1 to 4 are real keys.
// FIXME: the client's keyboard code grows this into its full key type.
struct Key {
    int kind = 0;
    int id = 0;

    [[nodiscard]] bool IsValid() const { return kind >= 1 && kind <= 4; }
    friend bool operator==(const Key&, const Key&) = default;
};

} // namespace Keyboard
