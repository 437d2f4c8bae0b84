#include "engine/vmhost/Writer.h"

#include <cstring>

#include "engine/core/Errors.h"

namespace IPC {

void Writer::WriteData(const void* data, size_t length)
{
    if (length == 0)
        return;
    size_t offset = m_data.size();
    m_data.resize(offset + length);
    std::memcpy(m_data.data() + offset, data, length);
}

void Writer::WriteString(std::string_view bytes)
{
    if (bytes.size() > 0xFFFFFFFFu)
        Sys::Drop("IPC: Size out of range in message");
    uint32_t length = static_cast<uint32_t>(bytes.size());
    WriteData(&length, sizeof(length));
    WriteData(bytes.data(), bytes.size());
}

} // namespace IPC
