#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/vmhost/Handle.h"

namespace IPC {

// A received message: its bytes and handle records with a read position in each. The
// reader owns every descriptor not yet taken out of it and closes those when destroyed.
// Every read failure is a drop.
//
// The bytes are the reader's own, or bytes it only views in place (`View`): a command
// buffer's entries are read where the module wrote them, with no copy.
class Reader {
public:
    Reader() = default;
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Filling, by the receive side. Bytes viewed before become the reader's own first.
    void AppendData(const uint8_t* data, size_t length);
    // The reader owns the record's descriptor from here on.
    void AppendHandle(const HandleRecord& record) { m_handles.emplace_back(record); }

    // Empties the reader for another message, keeping its storage; untaken handles close.
    void Reset();
    // Empties the reader, then reads the `length` bytes at `data` where they are: they must
    // stay there until the reader is reset, filled or destroyed.
    void View(const uint8_t* data, size_t length)
    {
        if (!m_handles.empty())
            Reset();
        ViewWithoutHandles(data, length);
    }
    // As View, for a reader that is never given handles (a command buffer's entries): no
    // handle to close first.
    void ViewWithoutHandles(const uint8_t* data, size_t length)
    {
        m_begin = data;
        m_cursor = data;
        m_end = data + length;
    }

    // Drops "IPC: Unexpected end of message" when fewer than `length` bytes remain.
    void ReadData(void* destination, size_t length)
    {
        // Inline: a fixed-size argument becomes one comparison and one load.
        const uint8_t* bytes = ReadBytes(length);
        if (length != 0)
            std::memcpy(destination, bytes, length);
    }
    // Skips `length` bytes and returns where they are, for values copied out of them at
    // once; the pointer is good until the reader is reset, filled or destroyed.
    [[nodiscard]] const uint8_t* ReadBytes(size_t length)
    {
        if (BytesLeft() < length)
            DropUnexpectedEnd();
        const uint8_t* bytes = m_cursor;
        m_cursor += length;
        return bytes;
    }
    [[nodiscard]] std::string ReadString();
    void ReadStringArg(std::string& out) { out = ReadString(); }
    void ReadStringPairArg(std::pair<std::string, std::string>& out);
    // The next handle record; its descriptor now belongs to the caller. Drops
    // "Reader: Unexpected end of message" when none remains.
    [[nodiscard]] HandleRecord TakeHandle();
    // Drops when bytes or handles are left unread.
    void CheckEndRead() const;

    // Any value with a serialisation rule (Serialize.h).
    template <typename T>
    [[nodiscard]] T Read();

    [[nodiscard]] size_t Size() const { return static_cast<size_t>(m_end - m_begin); }
    [[nodiscard]] size_t BytesLeft() const { return static_cast<size_t>(m_end - m_cursor); }
    [[nodiscard]] size_t HandlesLeft() const { return m_handles.size() - m_handlePosition; }
    [[nodiscard]] size_t HandleCount() const { return m_handles.size(); }

    // Drops "IPC: Unexpected end of message", for readings of bytes outside a reader too.
    [[noreturn]] static void DropUnexpectedEnd();

private:
    void CloseUntakenHandles();
    // Points the read window at the reader's own bytes, keeping the read position.
    void ReadOwnData();

    std::vector<uint8_t> m_data;
    std::vector<FileHandle> m_handles;
    // The bytes read: m_data's, or viewed ones.
    const uint8_t* m_begin = nullptr;
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
    uint64_t m_handlePosition = 0;
};

} // namespace IPC
