#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/Optional.h"

// How much a server advertises of itself; what each level means is the server's.
enum class ServerPrivate : int32_t {
    AdvertiseEverything = 0,
    NoAdvertising = 1,
    NoStatusReplies = 2,
    LanOnly = 3,
};

// Typed console variables: static objects that register themselves and keep the parsed
// value of their cvar for fast reading.
namespace Cvar {

// One specialisation per value type: the type name, the parse rule and the text form.
//   static constexpr const char* kTypeName;
//   static bool Parse(const std::string& text, T& out);
//   static std::string Serialize(const T& value);
template <typename T>
struct CvarTraits;

template <>
struct CvarTraits<bool> {
    static constexpr const char* kTypeName = "bool";
    static bool Parse(const std::string& text, bool& out);
    static std::string Serialize(bool value) { return value ? "on" : "off"; }
};

template <>
struct CvarTraits<int> {
    static constexpr const char* kTypeName = "int";
    static bool Parse(const std::string& text, int& out);
    static std::string Serialize(int value) { return std::to_string(value); }
};

template <>
struct CvarTraits<float> {
    static constexpr const char* kTypeName = "float";
    // strtof: leading blanks and trailing text are allowed; nothing parsed, out of range,
    // NaN and infinities are refused.
    static bool Parse(const std::string& text, float& out);
    static std::string Serialize(float value) { return Str::Format("%.7g", value); }
};

template <>
struct CvarTraits<unsigned long> {
    static constexpr const char* kTypeName = "uint";
    // Leading decimal digits (at least one, first character); trailing text is ignored.
    static bool Parse(const std::string& text, unsigned long& out);
    static std::string Serialize(unsigned long value) { return Str::Format("%lu", value); }
};

template <>
struct CvarTraits<std::string> {
    static constexpr const char* kTypeName = "text";
    static bool Parse(const std::string& text, std::string& out)
    {
        out = text;
        return true;
    }
    static std::string Serialize(const std::string& value) { return value; }
};

template <>
struct CvarTraits<ServerPrivate> {
    static constexpr const char* kTypeName = "server private";
    // An int as for CvarTraits<int>, of 0 to 3 only.
    static bool Parse(const std::string& text, ServerPrivate& out);
    static std::string Serialize(ServerPrivate value) { return std::to_string(static_cast<int>(value)); }
};

template <typename T>
class Cvar : public CvarProxy {
public:
    using ValueType = T;

    Cvar(std::string name, std::string description, uint32_t flags, T defaultValue)
        : Cvar(DeferRegistration {}, std::move(name), std::move(description), flags, std::move(defaultValue))
    {
        Register(Describe());
    }

    // Readable from any thread: scalar values are kept in an atomic.
    [[nodiscard]] T Get() const
    {
        if constexpr (kAtomic)
            return m_value.load(std::memory_order_relaxed);
        else
            return m_value;
    }

    // Sets through the registry, so the permission checks apply; a value that Validate
    // refuses is dropped silently.
    void Set(const T& value)
    {
        if (!Validate(value).accepted)
            return;
        SetValue(CvarTraits<T>::Serialize(value));
    }

    [[nodiscard]] std::string Describe() const
    {
        return Str::Format("%s - %s%s", CvarTraits<T>::kTypeName, m_description, RangeDescription());
    }

    [[nodiscard]] ChangeResult OnValueChanged(const std::string& text) override
    {
        T parsed {};
        if (!CvarTraits<T>::Parse(text, parsed))
            return { false, Str::Format("value \"%s^*\" is not of type '%s' as expected", text, CvarTraits<T>::kTypeName) };
        ChangeResult validation = Validate(parsed);
        if (!validation.accepted)
            return validation;
        Store(std::move(parsed));
        return { true, Describe() };
    }

protected:
    // Wrappers build their base with this and register themselves once their own fields
    // are set, so that the registry never calls a half-built object.
    struct DeferRegistration { };
    Cvar(DeferRegistration, std::string name, std::string description, uint32_t flags, T defaultValue)
        : CvarProxy(std::move(name), flags, CvarTraits<T>::Serialize(defaultValue))
        , m_value(std::move(defaultValue))
        , m_description(std::move(description))
    {
    }

    [[nodiscard]] virtual ChangeResult Validate(const T&) const { return { true, "" }; }
    [[nodiscard]] virtual std::string RangeDescription() const { return ""; }

private:
    static constexpr bool kAtomic = std::is_trivially_copyable_v<T>;

    void Store(T value)
    {
        if constexpr (kAtomic)
            m_value.store(value, std::memory_order_relaxed);
        else
            m_value = std::move(value);
    }

    std::conditional_t<kAtomic, std::atomic<T>, T> m_value;
    std::string m_description;
};

// A numeric cvar limited to [min, max]; values outside are refused by the registry. A
// default outside the range is not checked until the registry offers it again.
template <typename Base>
class Range : public Base {
public:
    using ValueType = typename Base::ValueType;

    Range(std::string name, std::string description, uint32_t flags, ValueType defaultValue, ValueType min,
        ValueType max)
        : Range(typename Base::DeferRegistration {}, std::move(name), std::move(description), flags, defaultValue, min,
            max)
    {
        this->Register(this->Describe());
    }

protected:
    using typename Base::DeferRegistration;
    Range(DeferRegistration defer, std::string name, std::string description, uint32_t flags, ValueType defaultValue,
        ValueType min, ValueType max)
        : Base(defer, std::move(name), std::move(description), flags, defaultValue)
        , m_min(min)
        , m_max(max)
    {
    }

    // Written so that a NaN is refused.
    [[nodiscard]] ChangeResult Validate(const ValueType& value) const override
    {
        if (value >= m_min && value <= m_max)
            return { true, "" };
        return { false, Str::Format("%s is not between %s and %s", Text(value), Text(m_min), Text(m_max)) };
    }
    [[nodiscard]] std::string RangeDescription() const override
    {
        return Str::Format(" - between %s and %s", Text(m_min), Text(m_max));
    }

    static std::string Text(const ValueType& value) { return CvarTraits<ValueType>::Serialize(value); }

private:
    ValueType m_min;
    ValueType m_max;
};

// Remembers that its value changed, from construction on, until GetModifiedValue is asked.
template <typename Base>
class Modified : public Base {
public:
    using ValueType = typename Base::ValueType;

    template <typename... Args>
    explicit Modified(std::string name, Args&&... args)
        : Base(typename Base::DeferRegistration {}, std::move(name), std::forward<Args>(args)...)
    {
        this->Register(this->Describe());
    }

    [[nodiscard]] ChangeResult OnValueChanged(const std::string& text) override
    {
        ChangeResult result = Base::OnValueChanged(text);
        if (result.accepted)
            m_modified = true;
        return result;
    }

    // The value when it changed since the last call (or since construction), else nothing.
    [[nodiscard]] Util::optional<ValueType> GetModifiedValue()
    {
        if (!m_modified)
            return {};
        m_modified = false;
        return this->Get();
    }

private:
    bool m_modified = true;
};

// Calls a function with each accepted value the registry offers: every accepted set, the
// adoption of an earlier value, a reset by the cheat switch and an applied latched value;
// not at construction.
template <typename Base>
class Callback : public Base {
public:
    using ValueType = typename Base::ValueType;

    Callback(std::string name, std::string description, uint32_t flags, ValueType defaultValue,
        std::function<void(ValueType)> callback)
        : Base(typename Base::DeferRegistration {}, std::move(name), std::move(description), flags,
            std::move(defaultValue))
        , m_callback(std::move(callback))
    {
        this->Register(this->Describe());
    }

    [[nodiscard]] ChangeResult OnValueChanged(const std::string& text) override
    {
        ChangeResult result = Base::OnValueChanged(text);
        if (result.accepted)
            m_callback(this->Get());
        return result;
    }

private:
    std::function<void(ValueType)> m_callback;
};

} // namespace Cvar
