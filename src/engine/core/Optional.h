#pragma once

#include <optional>
#include <stdexcept>
#include <utility>

namespace Util {

// Thrown by optional::value on an empty optional.
class bad_optional_access : public std::logic_error {
public:
    bad_optional_access()
        : std::logic_error("optional<T>::value: not engaged")
    {
    }
};

// Either nothing or one T. Differs from std::optional only in what value() throws, which
// callers catch as a std::logic_error.
template <typename T>
class optional {
public:
    optional() = default;
    optional(T value)
        : m_value(std::move(value))
    {
    }

    [[nodiscard]] bool has_value() const { return m_value.has_value(); }
    explicit operator bool() const { return m_value.has_value(); }

    [[nodiscard]] const T& value() const
    {
        if (!m_value)
            throw bad_optional_access();
        return *m_value;
    }
    [[nodiscard]] const T& operator*() const { return *m_value; }
    [[nodiscard]] const T* operator->() const { return &*m_value; }

private:
    std::optional<T> m_value;
};

} // namespace Util
