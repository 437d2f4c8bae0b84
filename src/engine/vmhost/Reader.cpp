#include "engine/vmhost/Reader.h"

#include <cstring>

#include "engine/core/errors/Errors.h"

namespace IPC {

Reader::Reader(Reader&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_handles(std::move(other.m_handles))
    , m_position(std::exchange(other.m_position, 0))
    , m_handlePosition(std::exchange(other.m_handlePosition, 0))
{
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
    m_position = std::exchange(other.m_position, 0);
    m_handlePosition = std::exchange(other.m_handlePosition, 0);
    other.m_data.clear();
    other.m_handles.clear();
    return *this;
}

Reader::~Reader()
{
    CloseUntakenHandles();
}

void Reader::Reset()
{
    CloseUntakenHandles();
    m_data.clear();
    m_handles.clear();
    m_position = 0;
    m_handlePosition = 0;
}

void Reader::CloseUntakenHandles()
{
    // Taken handles are empty already; the rest close here.
    m_handles.clear();
    m_handlePosition = 0;
}

void Reader::ReadData(void* destination, size_t length)
{
    if (BytesLeft() < length)
        Sys::Drop("IPC: Unexpected end of message");
    if (length != 0)
        std::memcpy(destination, m_data.data() + m_position, length);
    m_position += length;
}

std::string Reader::ReadString()
{
    uint32_t length;
    ReadData(&length, sizeof(length));
    // Checked before allocating, so the length can only ask for bytes that are present.
    if (BytesLeft() < length)
        Sys::Drop("IPC: Unexpected end of message");
    std::string text(reinterpret_cast<const char*>(m_data.data() + m_position), length);
    m_position += length;
    return text;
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
    if (BytesLeft() != 0)
        Sys::Drop("Reader: Unread bytes at end of message");
    if (HandlesLeft() != 0)
        Sys::Drop("Reader: Unread handles at end of message");
}

} // namespace IPC
