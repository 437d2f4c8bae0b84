#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/log/Log.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/SharedMemory.h"

namespace IPC {

// The engine's end of a module's command buffer: a ring of one-way messages in memory the
// module shares. The module writes entries and moves the writer offset; when it asks, the
// engine reads every complete entry, publishing its reader offset after each one.
//
// Layout of the shared memory: the reader offset (uint32) at byte 0, the writer offset
// (uint32) at byte 64, the ring from byte 128 to the end. An entry is a uint32 length L,
// then L bytes of message (a uint32 id and its arguments), padded to a multiple of 4. The
// unread bytes run from reader + 4 up to the writer, wrapping at the end of the ring.
//
// Main thread only. The module writes while the engine does not read: it waits for the
// reply to its consume request.
class CommandBufferHost {
public:
    static constexpr uint64_t kHeaderSize = 128;
    static constexpr size_t kReaderOffsetPosition = 0;
    static constexpr size_t kWriterOffsetPosition = 64;

    // The logger is "<name>.commandBufferHost".
    explicit CommandBufferHost(std::string name);
    CommandBufferHost(const CommandBufferHost&) = delete;
    CommandBufferHost& operator=(const CommandBufferHost&) = delete;
    virtual ~CommandBufferHost() = default;

    // Executes one message of the ring; the reader stands after the message id.
    virtual void HandleCommandBuffer(uint16_t major, uint16_t minor, Reader& reader) = 0;

    // Takes the module's new buffer in place of the one held before (which is released
    // whatever happens). Drops "Buffer is too small, size is %i" under 128 bytes, and when
    // the object is smaller than the size its handle claims.
    void HandOver(SharedMemory memory);
    // Handles every complete entry of the ring, in order. Drops on a writer offset outside
    // the ring or equal to the reader offset, on an incomplete length or message, and
    // without touching memory when no usable buffer was handed over.
    void Consume();
    // Forgets the buffer: until the next hand-over nothing can be consumed.
    void Release();

    // Copies `length` bytes (at most the ring size) from ring position `offset`, wrapping
    // at the end of the ring to its start.
    void ReadRing(uint64_t offset, void* destination, size_t length) const;
    // The module's writer offset, loaded once with acquire ordering; drops "Invalid
    // writerOffset %i for size %i" when it is not below the ring size.
    [[nodiscard]] uint32_t LoadWriterOffset() const;

    [[nodiscard]] const std::string& Name() const { return m_name; }
    [[nodiscard]] uint64_t DataSize() const { return m_dataSize; }
    [[nodiscard]] uint32_t ReaderOffset() const { return m_readerOffset; }
    [[nodiscard]] bool HasBuffer() const { return m_header != nullptr; }

private:
    // The writer offset as Consume uses it: also refused when it equals the reader offset,
    // which the module never writes (it keeps one word free).
    [[nodiscard]] uint32_t LoadUsableWriterOffset() const;
    [[nodiscard]] uint64_t RingPosition(uint64_t offset) const;

    std::string m_name;
    Log::Logger m_logger;
    SharedMemory m_memory;
    uint8_t* m_header = nullptr;
    uint8_t* m_ring = nullptr;
    uint64_t m_dataSize = 0;
    uint32_t m_writerOffset = 0;
    uint32_t m_readerOffset = 0;
    // Counts releases, so that a batch notices its buffer going away under a handler.
    uint64_t m_generation = 0;
    // One entry: a view of its bytes in the ring, or, for an entry straddling the ring's
    // end, a copy (kept between entries so that a batch allocates once).
    Reader m_entry;
};

} // namespace IPC
