#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/vmhost/Handle.h"

namespace IPC {

// A message under construction: its bytes and the handles to pass with them. The writer
// borrows the descriptors of its handle records and never closes them.
class Writer {
public:
    void WriteData(const void* data, size_t length);
    // Drops "IPC: Size out of range in message" for more than 0xFFFFFFFF bytes.
    void WriteString(std::string_view bytes);
    void WriteHandle(const HandleRecord& record) { m_handles.push_back(record); }

    // Any value with a serialisation rule (Serialize.h).
    template <typename T>
    void Write(const T& value);

    [[nodiscard]] const std::vector<uint8_t>& Data() const { return m_data; }
    [[nodiscard]] const std::vector<HandleRecord>& Handles() const { return m_handles; }

private:
    std::vector<uint8_t> m_data;
    std::vector<HandleRecord> m_handles;
};

} // namespace IPC
