#pragma once

// Serialisation rules: how each value type is written into a message and read back.
// Values follow each other with no tags, alignment or padding, little-endian:
//
//   integers, floats, plain records   their bytes as held in memory
//   bool                              1 byte, 1 or 0; on reading only bit 0 counts
//   string, byte block                u32 length, then the bytes (no terminator)
//   list (std::vector)                u32 count, then each element
//   std::optional                     bool present, then the value when present
//   std::map                          u32 count, then each key and value
//   pair, tuple                       members in order
//   handle (SharedMemory, FileHandle) nothing in the bytes; one handle record
//
// Reading checks every length and count against the bytes present before allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Handle.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/SharedMemory.h"
#include "engine/vmhost/Writer.h"

namespace IPC {

// Primary rule: plain fixed-size values travel as their bytes.
template <typename T, typename Enable = void>
struct SerializeTraits {
    static_assert(std::is_trivially_copyable_v<T>, "no serialisation rule for this type");
    static constexpr size_t kMinSize = sizeof(T);
    static constexpr bool kPlainBytes = true;
    static void Write(Writer& writer, const T& value) { writer.WriteData(&value, sizeof(T)); }
    static T Read(Reader& reader)
    {
        T value;
        reader.ReadData(&value, sizeof(T));
        return value;
    }
};

template <>
struct SerializeTraits<bool> {
    static constexpr size_t kMinSize = 1;
    static void Write(Writer& writer, bool value)
    {
        uint8_t byte = value ? 1 : 0;
        writer.WriteData(&byte, 1);
    }
    static bool Read(Reader& reader)
    {
        uint8_t byte;
        reader.ReadData(&byte, 1);
        return (byte & 1) != 0;
    }
};

template <>
struct SerializeTraits<std::string> {
    static constexpr size_t kMinSize = 4;
    static void Write(Writer& writer, const std::string& value) { writer.WriteString(value); }
    static std::string Read(Reader& reader) { return reader.ReadString(); }
};

template <typename T>
struct SerializeTraits<std::optional<T>> {
    static constexpr size_t kMinSize = 1;
    static void Write(Writer& writer, const std::optional<T>& value)
    {
        SerializeTraits<bool>::Write(writer, value.has_value());
        if (value)
            SerializeTraits<T>::Write(writer, *value);
    }
    static std::optional<T> Read(Reader& reader)
    {
        if (!SerializeTraits<bool>::Read(reader))
            return std::nullopt;
        return SerializeTraits<T>::Read(reader);
    }
};

template <typename A, typename B>
struct SerializeTraits<std::pair<A, B>> {
    static constexpr size_t kMinSize = SerializeTraits<A>::kMinSize + SerializeTraits<B>::kMinSize;
    static void Write(Writer& writer, const std::pair<A, B>& value)
    {
        SerializeTraits<A>::Write(writer, value.first);
        SerializeTraits<B>::Write(writer, value.second);
    }
    static std::pair<A, B> Read(Reader& reader)
    {
        // Two statements: the first member must be read first.
        A first = SerializeTraits<A>::Read(reader);
        B second = SerializeTraits<B>::Read(reader);
        return {std::move(first), std::move(second)};
    }
};

template <typename... T>
struct SerializeTraits<std::tuple<T...>> {
    static constexpr size_t kMinSize = (size_t {0} + ... + SerializeTraits<T>::kMinSize);
    static void Write(Writer& writer, const std::tuple<T...>& value)
    {
        std::apply([&](const T&... members) { (SerializeTraits<T>::Write(writer, members), ...); }, value);
    }
    static std::tuple<T...> Read(Reader& reader)
    {
        // Braced initialisation evaluates in order, so members are read first to last.
        return std::tuple<T...> {SerializeTraits<T>::Read(reader)...};
    }
};

namespace detail {

// The element count of a list or map, checked before anything is allocated: first
// against what the element type can hold, then against the bytes actually present.
template <typename Element>
uint32_t ReadCount(Reader& reader)
{
    uint32_t count = SerializeTraits<uint32_t>::Read(reader);
    if (count > 0xFFFFFFFFu / sizeof(Element))
        Sys::Drop("IPC: Size out of range in message");
    constexpr size_t kMinSize = SerializeTraits<Element>::kMinSize;
    if constexpr (kMinSize > 0) {
        if (count > reader.BytesLeft() / kMinSize)
            Sys::Drop("IPC: Unexpected end of message");
    } else if (count > reader.HandlesLeft()) {
        Sys::Drop("Reader: Unexpected end of message");
    }
    return count;
}

template <typename T>
inline constexpr bool kIsRawElement = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

} // namespace detail

template <typename T>
struct SerializeTraits<std::vector<T>> {
    static constexpr size_t kMinSize = 4;
    static void Write(Writer& writer, const std::vector<T>& value)
    {
        if (value.size() > 0xFFFFFFFFu)
            Sys::Drop("IPC: Size out of range in message");
        SerializeTraits<uint32_t>::Write(writer, static_cast<uint32_t>(value.size()));
        if constexpr (detail::kIsRawElement<T>) {
            writer.WriteData(value.data(), value.size() * sizeof(T));
        } else {
            for (const T& element : value)
                SerializeTraits<T>::Write(writer, element);
        }
    }
    static std::vector<T> Read(Reader& reader)
    {
        uint32_t count = detail::ReadCount<T>(reader);
        std::vector<T> result;
        if constexpr (detail::kIsRawElement<T>) {
            result.resize(count);
            reader.ReadData(result.data(), count * sizeof(T));
        } else {
            result.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
                result.push_back(SerializeTraits<T>::Read(reader));
        }
        return result;
    }
};

template <typename K, typename V>
struct SerializeTraits<std::map<K, V>> {
    static constexpr size_t kMinSize = 4;
    static void Write(Writer& writer, const std::map<K, V>& value)
    {
        if (value.size() > 0xFFFFFFFFu)
            Sys::Drop("IPC: Size out of range in message");
        SerializeTraits<uint32_t>::Write(writer, static_cast<uint32_t>(value.size()));
        for (const auto& [key, element] : value) {
            SerializeTraits<K>::Write(writer, key);
            SerializeTraits<V>::Write(writer, element);
        }
    }
    static std::map<K, V> Read(Reader& reader)
    {
        uint32_t count = detail::ReadCount<std::pair<K, V>>(reader);
        std::map<K, V> result;
        for (uint32_t i = 0; i < count; ++i) {
            K key = SerializeTraits<K>::Read(reader);
            V element = SerializeTraits<V>::Read(reader);
            result.insert_or_assign(std::move(key), std::move(element));
        }
        return result;
    }
};

template <>
struct SerializeTraits<SharedMemory> {
    static constexpr size_t kMinSize = 0;
    static void Write(Writer& writer, const SharedMemory& value) { writer.WriteHandle(value.ToHandle()); }
    static SharedMemory Read(Reader& reader) { return SharedMemory::Adopt(reader.TakeHandle()); }
};

template <>
struct SerializeTraits<FileHandle> {
    static constexpr size_t kMinSize = 0;
    static void Write(Writer& writer, const FileHandle& value) { writer.WriteHandle(value.Record()); }
    static FileHandle Read(Reader& reader) { return FileHandle(reader.TakeHandle()); }
};

template <typename T>
void Writer::Write(const T& value)
{
    SerializeTraits<T>::Write(*this, value);
}

template <typename T>
T Reader::Read()
{
    return SerializeTraits<T>::Read(*this);
}

namespace detail {

template <typename T>
inline constexpr bool kIsPlainBytes = requires { SerializeTraits<T>::kPlainBytes; };

// Where each of the values starts when they follow each other.
template <typename... T>
inline constexpr std::array<size_t, sizeof...(T)> kOffsets = [] {
    std::array<size_t, sizeof...(T)> offsets {};
    size_t sizes[] = {sizeof(T)..., 0};
    size_t at = 0;
    for (size_t i = 0; i < sizeof...(T); ++i) {
        offsets[i] = at;
        at += sizes[i];
    }
    return offsets;
}();

template <typename T>
T LoadPlain(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <typename... T, typename Operation>
[[gnu::always_inline]] inline void CallWithPlain(const uint8_t* bytes, Operation& operation)
{
    [&]<size_t... I>(std::index_sequence<I...>) {
        operation(LoadPlain<T>(bytes + kOffsets<T...>[I])...);
    }(std::index_sequence_for<T...> {});
}

} // namespace detail

// Reads values in order, as Read<T> one after the other would, and calls `operation` with
// them. When every one travels as its plain bytes, their length is checked once and each
// goes from the message straight into the call: a many-argument entry in a hot loop pays
// one comparison and no copy through the stack, nor a call, which would cost as much as the
// read.
template <typename... T, typename Operation>
    requires(detail::kIsPlainBytes<T> && ...)
[[gnu::always_inline]] inline void ReadAndCall(Reader& reader, Operation&& operation)
{
    detail::CallWithPlain<T...>(reader.ReadBytes((size_t {0} + ... + sizeof(T))), operation);
}

// The same from bytes that no reader holds, such as a command buffer's entry: drops as a
// reader would when they are too few, and ignores those left over.
template <typename... T, typename Operation>
    requires(detail::kIsPlainBytes<T> && ...)
[[gnu::always_inline]] inline void ReadAndCall(std::span<const uint8_t> bytes, Operation&& operation)
{
    if (bytes.size() < (size_t {0} + ... + sizeof(T)))
        Reader::DropUnexpectedEnd();
    detail::CallWithPlain<T...>(bytes.data(), operation);
}

template <typename... T, typename Operation>
void ReadAndCall(Reader& reader, Operation&& operation)
{
    // Braced initialisation evaluates in order, so values are read first to last.
    std::tuple<T...> values {reader.Read<T>()...};
    std::apply(operation, values);
}

} // namespace IPC
