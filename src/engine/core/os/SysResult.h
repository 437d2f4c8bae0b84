#pragma once

#include <cassert>
#include <optional>
#include <system_error>
#include <utility>

namespace Sys {

namespace detail {

// The failure half of every Result: the errno in the system category and the call's name.
class ResultFailure {
public:
    // Empty on success; otherwise the errno in the system category.
    [[nodiscard]] std::error_code Error() const { return m_error; }
    // The name of the call that failed; empty on success.
    [[nodiscard]] const char* Call() const { return m_call; }

protected:
    ResultFailure() = default;
    ResultFailure(const char* call, int errorNumber)
        : m_error(errorNumber, std::system_category())
        , m_call(call)
    {
    }

private:
    std::error_code m_error;
    const char* m_call = "";
};

} // namespace detail

// What a system call gave back: its value, or the errno it failed with together with the
// call's name, so a message can say which call failed. Only the wrappers of the calls
// (Syscalls.h and the few calls a library makes alone) build failures; nobody else reads errno.
template <typename T>
class [[nodiscard]] Result : public detail::ResultFailure {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    [[nodiscard]] static Result Failure(const char* call, int errorNumber) { return Result(call, errorNumber); }

    [[nodiscard]] explicit operator bool() const { return m_value.has_value(); }
    [[nodiscard]] bool Failed() const { return !m_value.has_value(); }

    // Only on success.
    [[nodiscard]] T& Value() &
    {
        assert(m_value && "value of a failed system call");
        return *m_value;
    }
    [[nodiscard]] const T& Value() const&
    {
        assert(m_value && "value of a failed system call");
        return *m_value;
    }
    [[nodiscard]] T&& Value() &&
    {
        assert(m_value && "value of a failed system call");
        return std::move(*m_value);
    }

private:
    Result(const char* call, int errorNumber)
        : ResultFailure(call, errorNumber)
    {
    }

    std::optional<T> m_value;
};

// A call that gives nothing back but success or failure.
template <>
class [[nodiscard]] Result<void> : public detail::ResultFailure {
public:
    Result() = default;
    [[nodiscard]] static Result Failure(const char* call, int errorNumber) { return Result(call, errorNumber); }

    [[nodiscard]] explicit operator bool() const { return !Error(); }
    [[nodiscard]] bool Failed() const { return static_cast<bool>(Error()); }

private:
    Result(const char* call, int errorNumber)
        : ResultFailure(call, errorNumber)
    {
    }
};

} // namespace Sys
