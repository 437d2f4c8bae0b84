#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/vmhost/Handle.h"

namespace IPC {

// A received message: its bytes and handle records with a read position in each. The
// reader owns every descriptor not yet taken out of it and closes those when destroyed.
// Every read failure is a drop.
class Reader {
public:
    Reader() = default;
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // Filling, by the receive side.
    void AppendData(const uint8_t* data, size_t length) { m_data.insert(m_data.end(), data, data + length); }
    // The reader owns the record's descriptor from here on.
    void AppendHandle(const HandleRecord& record) { m_handles.emplace_back(record); }

    // Empties the reader for another message, keeping its storage; untaken handles close.
    void Reset();

    // Drops "IPC: Unexpected end of message" when fewer than `length` bytes remain.
    void ReadData(void* destination, size_t length);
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

    [[nodiscard]] size_t Size() const { return m_data.size(); }
    [[nodiscard]] size_t BytesLeft() const { return m_data.size() - m_position; }
    [[nodiscard]] size_t HandlesLeft() const { return m_handles.size() - m_handlePosition; }
    [[nodiscard]] size_t HandleCount() const { return m_handles.size(); }

private:
    void CloseUntakenHandles();

    std::vector<uint8_t> m_data;
    std::vector<FileHandle> m_handles;
    uint64_t m_position = 0;
    uint64_t m_handlePosition = 0;
};

} // namespace IPC
