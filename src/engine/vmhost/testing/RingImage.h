#pragma once

// A module's side of a command-buffer ring for the tests, the fuzz target and the benchmark:
// a shared memory object with the header and ring, written the way a module writes it
// (length word, message, padding, then the writer offset), or poked word by word.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>

#include "engine/vmhost/SharedMemory.h"

namespace IPCTest {

class RingImage {
public:
    static constexpr uint64_t kHeader = 128;

    explicit RingImage(uint64_t dataSize)
        : m_memory(IPC::SharedMemory::CreateMapped(kHeader + dataSize))
        , m_dataSize(dataSize)
    {
        SetWriter(4);
    }

    // A second descriptor of the object, as the engine receives it in a hand-over.
    [[nodiscard]] IPC::SharedMemory Share() const
    {
        IPC::HandleRecord record = m_memory.ToHandle();
        record.fd = fcntl(record.fd, F_DUPFD_CLOEXEC, 0);
        return IPC::SharedMemory::Adopt(record);
    }
    [[nodiscard]] uint8_t* Header() const { return static_cast<uint8_t*>(m_memory.Base()); }
    [[nodiscard]] uint8_t* Ring() const { return Header() + kHeader; }
    [[nodiscard]] uint64_t DataSize() const { return m_dataSize; }

    [[nodiscard]] uint32_t Reader() const { return Word(0).load(std::memory_order_acquire); }
    [[nodiscard]] uint32_t Writer() const { return Word(64).load(std::memory_order_acquire); }
    void SetWriter(uint32_t value) { Word(64).store(value, std::memory_order_release); }

    // Bytes at ring positions from `offset` on, wrapping.
    void Put(uint64_t offset, const void* bytes, size_t length)
    {
        // Piece by piece up to the ring's end, not byte by byte: the benchmarks fill whole
        // frames of entries this way.
        const auto* source = static_cast<const uint8_t*>(bytes);
        while (length != 0) {
            offset %= m_dataSize;
            size_t piece = std::min<uint64_t>(length, m_dataSize - offset);
            std::memcpy(Ring() + offset, source, piece);
            offset += piece;
            source += piece;
            length -= piece;
        }
    }
    void PutWord(uint64_t offset, uint32_t value) { Put(offset, &value, sizeof(value)); }

    // One entry at the writer offset (its length word there, as the module keeps it),
    // then the writer offset moves past it, padded to a multiple of 4.
    void Append(const std::vector<uint8_t>& message)
    {
        uint64_t writer = Writer();
        PutWord(writer, static_cast<uint32_t>(message.size()));
        Put(writer + 4, message.data(), message.size());
        SetWriter(static_cast<uint32_t>((writer + 4 + ((message.size() + 3) & ~size_t {3})) % m_dataSize));
    }

    // A message: the id, then the words.
    static std::vector<uint8_t> Message(uint32_t id, const std::vector<uint32_t>& words = {})
    {
        std::vector<uint8_t> bytes(4 + 4 * words.size());
        std::memcpy(bytes.data(), &id, 4);
        if (!words.empty())
            std::memcpy(bytes.data() + 4, words.data(), 4 * words.size());
        return bytes;
    }

private:
    [[nodiscard]] std::atomic_ref<uint32_t> Word(size_t offset) const
    {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Header() + offset));
    }

    IPC::SharedMemory m_memory;
    uint64_t m_dataSize;
};

} // namespace IPCTest
