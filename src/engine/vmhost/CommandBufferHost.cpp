/*
 * Holds the mapped ring and the steps that the header's consume loop leaves out of line. HandOver
 * maps a buffer and sets both offsets to an empty ring, and BeginConsume checks the writer offset
 * before a batch. During the batch, ReloadWriter decides whether more is pending, and WholeEntry
 * gives an entry as one contiguous run of bytes. Release clears this state, after which a batch
 * cannot begin until the next HandOver.
 */
#include "engine/vmhost/CommandBufferHost.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <utility>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Serialize.h"

namespace IPC {

namespace {

// The address must be aligned for a uint32_t, as atomic_ref requires. Acquire ordering keeps later
// ring reads from moving ahead of this load.
uint32_t LoadAcquire(uint8_t* address)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(address)).load(std::memory_order_acquire);
}

// Positions given are mostly below twice the ring size: a subtraction is cheaper than a
// division.
uint64_t Wrap(uint64_t offset, uint64_t dataSize)
{
    // For a ring of 100, offset 104 becomes 4 by the subtraction alone, while 250 becomes 150 and
    // then needs the division to reach 50.
    if (offset >= dataSize)
        offset -= dataSize;
    if (offset >= dataSize)
        offset %= dataSize;
    return offset;
}

// One logger per buffer name: hosts of the same name (a module's restarts, the tests)
// share its level cvar, which can be registered only once.
// Never destroyed: the cvar registry its loggers point into may go first at exit.
Log::Logger LoggerFor(const std::string& name)
{
    static auto* loggers = new std::map<std::string, Log::Logger>;
    auto found = loggers->find(name);
    if (found == loggers->end())
        found = loggers->emplace(name, Log::Logger(name + ".commandBufferHost", "", Log::Level::WARNING)).first;
    return found->second;
}

} // namespace

CommandBufferHost::CommandBufferHost(std::string name)
    : m_name(std::move(name))
    , m_logger(LoggerFor(m_name))
{
}

void CommandBufferHost::Release()
{
    // HandOver comes through here too, so replacing the buffer also ends a batch that is running.
    m_generation++;
    m_memory.Close();
    m_header = nullptr;
    m_ring = nullptr;
    m_dataSize = 0;
    m_writerOffset = 0;
    m_readerOffset = 0;
}

void CommandBufferHost::HandOver(SharedMemory memory)
{
    Release();
    // Exactly 128 bytes pass and leave a ring of size 0, for which LoadWriterOffset refuses every
    // offset.
    if (memory.Size() < kHeaderSize)
        Sys::Drop("Buffer is too small, size is %i", memory.Size());
    // Mapped before any member is set, so a drop here leaves the host without a buffer.
    memory.Map();
    m_memory = std::move(memory);
    m_header = static_cast<uint8_t*>(m_memory.Base());
    m_ring = m_header + kHeaderSize;
    m_dataSize = m_memory.Size() - kHeaderSize;
    // The writer stands 4 past the reader in an empty ring: 4 - 0 - 4 gives 0 pending bytes.
    m_writerOffset = 4;
    m_readerOffset = 0;
    m_logger.Debug("Received buffers of size %i for %s", m_dataSize, m_name);
}

uint64_t CommandBufferHost::RingPosition(uint64_t offset) const
{
    return Wrap(offset, m_dataSize);
}

void CommandBufferHost::ReadRing(uint64_t offset, void* destination, size_t length) const
{
    offset = RingPosition(offset);
    // In a ring of 100, 8 bytes from offset 96 are copied as 4 from the end and 4 from the start.
    size_t first = static_cast<size_t>(std::min<uint64_t>(length, m_dataSize - offset));
    std::memcpy(destination, m_ring + offset, first);
    std::memcpy(static_cast<uint8_t*>(destination) + first, m_ring, length - first);
}

uint32_t CommandBufferHost::LoadWriterOffset() const
{
    uint32_t writerOffset = LoadAcquire(m_header + kWriterOffsetPosition);
    if (writerOffset >= m_dataSize)
        Sys::Drop("Invalid writerOffset %i for size %i", writerOffset, m_dataSize);
    return writerOffset;
}

uint32_t CommandBufferHost::LoadUsableWriterOffset() const
{
    uint32_t writerOffset = LoadWriterOffset();
    // Equal offsets would count as -4 pending bytes, not as an empty ring.
    if (writerOffset == m_readerOffset)
        Sys::Drop("Invalid writerOffset %i for size %i", writerOffset, m_dataSize);
    return writerOffset;
}

void CommandBufferHost::Consume()
{
    ConsumeWith([this](uint16_t major, uint16_t minor, Reader& reader) { HandleCommandBuffer(major, minor, reader); });
}

void CommandBufferHost::BeginConsume()
{
    if (!m_header)
        Sys::Drop("Command buffer for %s has no buffer to read", m_name);
    m_writerOffset = LoadUsableWriterOffset();
    if (m_logger.Admits(Log::Level::DEBUG))
        m_logger.Debug("Consuming up to %i data from buffer for %s",
            Pending(m_readerOffset, m_writerOffset, m_dataSize), m_name);
}

bool CommandBufferHost::ReloadWriter(uint64_t reader, uint64_t& writer)
{
    m_writerOffset = LoadUsableWriterOffset();
    writer = m_writerOffset;
    // With a ring of 100, reader 96 and writer 8, this is 8 + 100 - 96 - 4 = 8 bytes.
    int64_t pending = Pending(reader, writer, m_dataSize);
    if (pending == 0)
        return false;
    if (pending < 4)
        Sys::Drop("Command buffer for %s had an incomplete length write", m_name);
    return true;
}

void CommandBufferHost::DropIncompleteMessage() const
{
    Sys::Drop("Command buffer for %s had an incomplete message write", m_name);
}

// Needed only when the ring size is not a multiple of 4, since the reader otherwise stays on
// multiples of 4 and no length word is split.
uint32_t CommandBufferHost::ReadStraddlingWord(uint64_t offset) const
{
    uint32_t word;
    ReadRing(offset, &word, sizeof(word));
    return word;
}

const uint8_t* CommandBufferHost::WholeEntry(uint64_t start, uint32_t length)
{
    // The loop has already published the reader offset past this entry, so a later consume does
    // not meet it again.
    if (length < sizeof(uint32_t))
        Sys::Drop("IPC: Unexpected end of message");
    uint64_t untilEnd = m_dataSize - start;
    if (length <= untilEnd)
        return m_ring + start;
    // Only an entry that straddles the end of the ring is copied, to be whole.
    m_straddled.resize(length);
    // In a ring of 100, an entry of 12 bytes at 92 takes 8 from the end and 4 from the start. The
    // copy lasts until the next straddling entry overwrites it.
    std::memcpy(m_straddled.data(), m_ring + start, static_cast<size_t>(untilEnd));
    std::memcpy(m_straddled.data() + untilEnd, m_ring, length - static_cast<size_t>(untilEnd));
    return m_straddled.data();
}

} // namespace IPC
