#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/log/Log.h"
#include "engine/vmhost/Message.h"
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
    // Handles every complete entry of the ring, in order, through HandleCommandBuffer
    // (ConsumeWith's rules). A host whose handler is known overrides it with ConsumeWith.
    virtual void Consume();
    // Handles every complete entry of the ring, in order, by `handle(major, minor, reader)`,
    // which the loop inlines; the batch works on a copy of the handler, or on it moved.
    // Drops on a writer offset outside the ring or equal to the reader offset, on an
    // incomplete length or message, and without touching memory when no usable buffer was
    // handed over. The reader offset is published before each entry is handled; a handler
    // that releases or replaces the buffer ends the batch.
    template <typename Handler>
    void ConsumeWith(Handler&& handle);
    // As ConsumeWith, giving `handle(id, arguments)` each message's id and the bytes after
    // it, good until the handler returns, for a handler that reads most entries without a
    // reader.
    template <typename Handler>
    void ConsumeEntries(Handler&& handle);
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

    // The rare steps of ConsumeWith, kept out of its loop.
    void BeginConsume();
    // The writer offset loaded again once the known entries are used up: false when the
    // ring is empty; drops when fewer than 4 bytes are pending.
    [[nodiscard]] bool ReloadWriter(uint64_t reader, uint64_t& writer);
    [[noreturn]] void DropIncompleteMessage() const;
    [[nodiscard]] uint32_t ReadStraddlingWord(uint64_t offset) const;
    // The bytes of an entry the loop's general step found: in the ring, or a copy when it
    // straddles the ring's end. Drops when the entry is too short to hold an id.
    [[nodiscard]] const uint8_t* WholeEntry(uint64_t start, uint32_t length);
    void Publish(uint32_t* published, uint64_t reader)
    {
        m_readerOffset = static_cast<uint32_t>(reader);
        std::atomic_ref<uint32_t>(*published).store(m_readerOffset, std::memory_order_release);
    }
    // The bytes after the reader offset's word up to the writer offset.
    [[nodiscard]] static int64_t Pending(uint64_t reader, uint64_t writer, uint64_t dataSize)
    {
        int64_t end = static_cast<int64_t>(writer);
        if (writer < reader)
            end += static_cast<int64_t>(dataSize);
        return end - static_cast<int64_t>(reader) - 4;
    }
    // From one reader offset to the next: the length word and the message, padded to 4.
    [[nodiscard]] static uint64_t EntryStep(uint32_t length) { return 4 + ((uint64_t {length} + 3) & ~uint64_t {3}); }
    // Where the unread bytes after `reader` stop before wrapping: the writer, or the ring's end.
    [[nodiscard]] static uint64_t ContiguousLimit(uint64_t reader, uint64_t writer, uint64_t dataSize)
    {
        return writer < reader ? dataSize : writer;
    }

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
    // ConsumeWith's view of one entry's arguments, in the ring or in m_straddled.
    Reader m_entry;
    // A copy of an entry straddling the ring's end, kept between entries so that a batch
    // allocates once.
    std::vector<uint8_t> m_straddled;
};

template <typename Handler>
void CommandBufferHost::ConsumeWith(Handler&& handle)
{
    auto viewEntry = [this, handle = std::forward<Handler>(handle)](uint32_t id,
                         std::span<const uint8_t> arguments) mutable {
        m_entry.ViewWithoutHandles(arguments.data(), arguments.size());
        handle(MessageMajor(id), MessageMinor(id), m_entry);
    };
    ConsumeEntries(std::move(viewEntry));
}

template <typename Handler>
void CommandBufferHost::ConsumeEntries(Handler&& handler)
{
    // The loop's own copy, which it keeps in registers: what it reads through a reference to
    // the caller's would be loaded again after every store the loop makes.
    std::remove_cvref_t<Handler> handle(std::forward<Handler>(handler));
    BeginConsume();
    // The loop's state lives in locals, so that finding the next entry never waits on the
    // stores and reloads around a handler; the members follow for the handlers and for a
    // drop.
    const uint8_t* const ring = m_ring;
    uint32_t* const published = reinterpret_cast<uint32_t*>(m_header + kReaderOffsetPosition);
    const uint64_t dataSize = m_dataSize;
    const uint64_t generation = m_generation;
    uint64_t reader = m_readerOffset;
    uint64_t writer = m_writerOffset;
    // Entries ending at or before `limit` lie whole in the ring before the writer: there the
    // next one follows with no wrap.
    uint64_t limit = ContiguousLimit(reader, writer, dataSize);
    // Modules send runs of one call (a line of text is one picture per glyph), so each entry
    // is expected to be as long as the one before it. While it is, the next entry's place is
    // known before this one's length word is loaded, and the loop does not wait on the load:
    // the comparison that confirms the guess is a branch the processor predicts. The first
    // guess is the shortest entry, an id alone.
    uint32_t expectedLength = sizeof(uint32_t);
    uint64_t expectedStep = EntryStep(expectedLength);
    for (;;) {
        // Read once into a local: the module shares this memory. Every argument is read
        // once too, since readers only copy values out of an entry.
        uint32_t length = 0;
        uint32_t id;
        const uint64_t entryAt = reader;
        // Where an entry of the expected length fits before the limit, its length word lies
        // whole too: one test serves both.
        bool lengthRead = false;
        if (reader + 8 + expectedLength <= limit) [[likely]] {
            lengthRead = true;
            std::memcpy(&length, ring + reader + 4, sizeof(length));
        }
        bool inPlace = true;
        if (lengthRead && length == expectedLength) [[likely]] {
            // The entry ends before the limit, so the reader stays below the ring size.
            reader += expectedStep;
        } else {
            // Read, when it lies whole, whichever path then takes it.
            if (!lengthRead && reader + 8 <= limit) {
                lengthRead = true;
                std::memcpy(&length, ring + reader + 4, sizeof(length));
            }
            if (lengthRead && length >= sizeof(id) && reader + 8 + length <= limit) {
                expectedLength = length;
                expectedStep = EntryStep(length);
                // Opaque to the compiler, which would otherwise merge the two paths into one
                // that takes the step from the loaded length, and so waits on the load again.
                asm("" : "+r"(expectedStep));
                reader += expectedStep;
            } else {
                inPlace = false;
            }
        }
        // Read where it lies: the module waits for our reply before it writes again.
        const uint8_t* message;
        if (inPlace) [[likely]] {
            message = ring + entryAt + 8;
            Publish(published, reader);
        } else {
            int64_t pending = Pending(reader, writer, dataSize);
            if (pending < 4) {
                if (!ReloadWriter(reader, writer))
                    return;
                pending = Pending(reader, writer, dataSize);
            }
            uint64_t lengthAt = reader + 4;
            if (lengthAt >= dataSize)
                lengthAt -= dataSize;
            if (!lengthRead) {
                if (lengthAt + sizeof(length) <= dataSize)
                    std::memcpy(&length, ring + lengthAt, sizeof(length));
                else
                    length = ReadStraddlingWord(lengthAt);
            }
            // 64-bit: a length near 2^32 must not wrap into a small one.
            if (int64_t {length} + 4 > pending)
                DropIncompleteMessage();
            uint64_t start = lengthAt + 4;
            if (start >= dataSize)
                start -= dataSize;
            // The length check keeps the entry before the writer, so one subtraction wraps.
            reader += EntryStep(length);
            if (reader >= dataSize)
                reader -= dataSize;
            Publish(published, reader);
            limit = ContiguousLimit(reader, writer, dataSize);
            message = WholeEntry(start, length);
        }
        // One path on from here, with no call before the handler: what it reads of the
        // entry comes from registers, not back from memory.
        std::memcpy(&id, message, sizeof(id));
        handle(id, std::span<const uint8_t>(message + sizeof(id), length - sizeof(id)));
        // The locals would point into memory that may be unmapped.
        if (m_generation != generation) [[unlikely]]
            return;
    }
}

} // namespace IPC
