#pragma once

#include <cstdint>
#include <utility>

namespace IPC {

// What a passed descriptor is, as named by its record on the wire.
enum class HandleTag : uint32_t {
    HostFile = 2,     // carries a host file mode
    SharedMemory = 7, // carries the object's size in bytes
    Plain = 13,       // a descriptor without attached data
};

// One passed descriptor with its description. The record itself owns nothing: who owns
// `fd` is said by whoever holds the record (a writer borrows, a reader owns).
struct HandleRecord {
    int32_t fd = -1;
    HandleTag tag = HandleTag::Plain;
    uint32_t mode = 0; // HostFile only
    uint64_t size = 0; // SharedMemory only
};

// A received descriptor of any tag, owned: destroying it closes the descriptor.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HandleRecord record)
        : m_record(record)
    {
    }
    FileHandle(FileHandle&& other) noexcept
        : m_record(std::exchange(other.m_record, HandleRecord {}))
    {
    }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_record = std::exchange(other.m_record, HandleRecord {});
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    [[nodiscard]] int Fd() const { return m_record.fd; }
    [[nodiscard]] const HandleRecord& Record() const { return m_record; }
    // Gives the descriptor up to the caller, who must close it.
    [[nodiscard]] int ReleaseFd() { return std::exchange(m_record.fd, -1); }
    void Close();

private:
    HandleRecord m_record;
};

} // namespace IPC
