/*
 * Appends raw bytes and length-prefixed strings to the end of one message buffer.
 */
#include "engine/vmhost/Writer.h"

#include "engine/core/errors/Errors.h"

namespace IPC {

void Writer::WriteData(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), bytes, bytes + length);
}

void Writer::WriteString(std::string_view bytes)
{
    if (bytes.size() > 0xFFFFFFFFu)
        Sys::Drop("IPC: Size out of range in message");
    // Four bytes in the machine's byte order, with no terminator after the text: "abc" takes 7
    // bytes.
    uint32_t length = static_cast<uint32_t>(bytes.size());
    WriteData(&length, sizeof(length));
    WriteData(bytes.data(), bytes.size());
}

} // namespace IPC
