/*
 * Moves, refills and empties a message reader, and reads strings and handles out of it. Start,
 * cursor and end pointers describe the bytes being read, whether they lie in m_data or in memory
 * the reader only views, and m_handlePosition is the cursor for handles. Reads move these
 * positions forward, and CheckEndRead then tells whether anything was left.
 */
#include "engine/vmhost/Reader.h"

#include <cstring>

#include "engine/core/errors/Errors.h"

namespace IPC {

Reader::Reader(Reader&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_handles(std::move(other.m_handles))
    // A moved vector keeps its elements where they were, so the window stays valid.
    , m_begin(std::exchange(other.m_begin, nullptr))
    , m_cursor(std::exchange(other.m_cursor, nullptr))
    , m_end(std::exchange(other.m_end, nullptr))
    , m_handlePosition(std::exchange(other.m_handlePosition, 0))
{
    // The standard leaves a moved-from vector's contents unspecified, so clearing both makes the
    // source an empty reader that agrees with its null window and zero position.
    other.m_data.clear();
    other.m_handles.clear();
}

Reader& Reader::operator=(Reader&& other) noexcept
{
    if (this == &other)
        return *this;
    CloseUntakenHandles();
    m_data = std::move(other.m_data);
    m_handles = std::move(other.m_handles);
    m_begin = std::exchange(other.m_begin, nullptr);
    m_cursor = std::exchange(other.m_cursor, nullptr);
    m_end = std::exchange(other.m_end, nullptr);
    m_handlePosition = std::exchange(other.m_handlePosition, 0);
    other.m_data.clear();
    other.m_handles.clear();
    return *this;
}

Reader::~Reader()
{
    CloseUntakenHandles();
}

void Reader::AppendData(const uint8_t* data, size_t length)
{
    // The offset is saved because inserting may reallocate m_data and ReadOwnData puts the cursor
    // back at the start. With 4 of 8 viewed bytes read, appending 4 gives a 12-byte window with
    // the cursor still at 4.
    size_t position = static_cast<size_t>(m_cursor - m_begin);
    if (m_begin != m_data.data())
        m_data.assign(m_begin, m_end);
    m_data.insert(m_data.end(), data, data + length);
    ReadOwnData();
    m_cursor = m_begin + position;
}

void Reader::ReadOwnData()
{
    m_begin = m_data.data();
    m_cursor = m_begin;
    m_end = m_begin + m_data.size();
}

void Reader::Reset()
{
    CloseUntakenHandles();
    m_handles.clear();
    m_data.clear();
    ReadOwnData();
}

void Reader::CloseUntakenHandles()
{
    // Taken handles are empty already; the rest close here.
    m_handles.clear();
    m_handlePosition = 0;
}

void Reader::DropUnexpectedEnd()
{
    Sys::Drop("IPC: Unexpected end of message");
}

std::string Reader::ReadString()
{
    uint32_t length;
    ReadData(&length, sizeof(length));
    // Checked before allocating, so the length can only ask for bytes that are present.
    return std::string(reinterpret_cast<const char*>(ReadBytes(length)), length);
}

void Reader::ReadStringPairArg(std::pair<std::string, std::string>& out)
{
    out.first = ReadString();
    out.second = ReadString();
}

HandleRecord Reader::TakeHandle()
{
    if (HandlesLeft() == 0)
        Sys::Drop("Reader: Unexpected end of message");
    return m_handles[m_handlePosition++].TakeRecord();
}

void Reader::CheckEndRead() const
{
    // Bytes come first, so a message with both kinds left over reports the bytes.
    if (BytesLeft() != 0)
        Sys::Drop("Reader: Unread bytes at end of message");
    if (HandlesLeft() != 0)
        Sys::Drop("Reader: Unread handles at end of message");
}

} // namespace IPC
