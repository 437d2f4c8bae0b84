#pragma once

#include <atomic>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"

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
struct CvarTraits<std::string> {
    static constexpr const char* kTypeName = "text";
    static bool Parse(const std::string& text, std::string& out)
    {
        out = text;
        return true;
    }
    static std::string Serialize(const std::string& value) { return value; }
};

template <typename T>
class Cvar : public CvarProxy {
public:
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
    struct DeferRegistration { };
    // For wrappers: they register themselves once their own fields are set.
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

// A numeric cvar limited to [min, max]; values outside are refused by the registry.
template <typename Base>
class Range : public Base {
public:
    template <typename T>
    Range(std::string name, std::string description, uint32_t flags, T defaultValue, T min, T max)
        : Base(typename Base::DeferRegistration {}, std::move(name), std::move(description), flags, defaultValue)
        , m_min(min)
        , m_max(max)
    {
        this->Register(this->Describe());
    }

protected:
    using ValueType = decltype(std::declval<Base>().Get());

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

} // namespace Cvar
