#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/os/OwnedFd.h"

namespace Sys {

// A crash-dump file that this call created: an existing file is never reused, so two
// dumps named in the same millisecond both survive. Move-only; closes on destruction.
class CrashDumpFile {
public:
    // Creates directory + stem + extension exclusively, or, when that name is taken,
    // stem + "-1" + extension, "-2" and so on. On failure returns nothing and sets error to
    // the errno value of the failed call.
    [[nodiscard]] static std::optional<CrashDumpFile> Create(
        std::string_view directory, std::string_view stem, std::string_view extension, int& error);

    CrashDumpFile(CrashDumpFile&& other) noexcept = default;
    CrashDumpFile& operator=(CrashDumpFile&& other) noexcept = default;
    CrashDumpFile(const CrashDumpFile&) = delete;
    CrashDumpFile& operator=(const CrashDumpFile&) = delete;
    // Closes the file; a late write error is lost then, so writers call Close themselves.
    ~CrashDumpFile() = default;

    // Writes all bytes, going on after short writes and interruptions. Returns 0, or the
    // errno value of the write that failed.
    [[nodiscard]] int WriteAll(std::span<const uint8_t> bytes);
    [[nodiscard]] int WriteAll(std::string_view text);

    // Closes the file; returns 0 or the errno value of close (a late write error).
    [[nodiscard]] int Close();

    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    CrashDumpFile(OwnedFd fd, std::string path);

    OwnedFd m_fd;
    std::string m_path;
};

} // namespace Sys
