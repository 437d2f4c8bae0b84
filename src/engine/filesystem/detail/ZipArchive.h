#pragma once

// Zip archives opened over a package descriptor, and the entry operations that loading and
// reading share.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <unzip.h>

namespace FS {

struct UnzipCloser {
    void operator()(unzFile archive) const { (void)unzClose(archive); }
};
// Owns an open archive; closing it frees its ZipFdIO::State but leaves the descriptor open.
using ZipArchive = std::unique_ptr<void, UnzipCloser>;

// An entry whose data claims more than this is refused with EFBIG ("File too large"): no
// game file is near it, and a forged size must not become an allocation.
inline constexpr uint64_t kMaxZipEntrySize = 1000000000;

// The archive over fd, with a fresh reading window; null with -103 "Bad zip file" when the
// file is no zip.
[[nodiscard]] ZipArchive OpenZipArchive(int fd, std::error_code& err);

// Reports a zip library result: -1 as the errno of the read or seek that failed, or as -103
// "Bad zip file" when the data ended early; anything else in the unzip category.
void SetZipResultError(std::error_code& err, int code);

struct ZipEntryInfo {
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;
    bool isSymlink = false;
    // The library could not read the real size itself (a zip64 size field it misses); the
    // size came from the zip64 extra field, and the library will not check the CRC either.
    bool sizeFromExtraField = false;
};

// Room for any entry name (the zip format stores its length in 16 bits), reused from entry to
// entry; name views the bytes of the last entry read into it.
struct ZipNameBuffer {
    std::array<char, 65537> bytes;
    std::string_view name;
};

// The current entry's information; names, when given, receives the entry name.
[[nodiscard]] bool GetCurrentEntryInfo(unzFile archive, ZipEntryInfo& info, ZipNameBuffer* names, std::error_code& err);

// Positions on the entry at a central-directory offset and opens it for reading.
void ZipOpenAt(unzFile archive, uint64_t offset, std::error_code& err);

// Up to length bytes of the open entry; fewer only at its end. The count read so far.
uint64_t ZipReadCurrentFile(unzFile archive, void* buffer, uint64_t length, std::error_code& err);

// Closes the open entry, which checks its CRC (-105 "CRC error").
void ZipCloseCurrentFile(unzFile archive, std::error_code& err);

// All of the open entry, then closes it. An entry above kMaxZipEntrySize (EFBIG), one that
// yields fewer bytes than it declares, or one whose data does not match its CRC gives an error
// and an empty result.
[[nodiscard]] std::string ReadWholeCurrentEntry(unzFile archive, const ZipEntryInfo& info, std::error_code& err);

} // namespace FS

namespace FS::PakPath {

// Opens the entry at offset, following symbolic-link entries within the archive up to
// fs_maxSymlinkDepth links (at most 16); the entry finally reached stays open. Its
// uncompressed size, or 0 with err set. opened, when given, receives that entry's information.
uint64_t ResolveZipSymlink(unzFile archive, std::string_view name, uint64_t offset, std::error_code& err,
    ZipEntryInfo* opened = nullptr);

} // namespace FS::PakPath
