#pragma once

#include <type_traits>

// A field of memory the game module shares with the server, read exactly once: the module
// may write it at any time, so a value is checked and then used only as this one read gave
// it, never fetched again by the compiler between the check and the use.
template <typename T>
[[nodiscard]] T ReadShared(const T& field)
{
    static_assert(std::is_arithmetic_v<T>, "one number");
    return *static_cast<const volatile T*>(&field);
}
