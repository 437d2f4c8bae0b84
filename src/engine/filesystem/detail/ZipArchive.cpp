#include "engine/filesystem/detail/ZipArchive.h"

#include <algorithm>
#include <climits>
#include <vector>

#include <zlib.h>

#include "engine/core/formats/ByteOrder.h"
#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/Errors.h"
#include "engine/filesystem/detail/Syscalls.h"
#include "engine/filesystem/detail/ZipFdIO.h"

namespace FS {

namespace {

constexpr uint32_t kZip32Overflow = 0xFFFFFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kUnixFileTypeMask = 0xF000;
constexpr uint32_t kUnixSymlinkType = 0xA000;

// Filling by steps keeps the memory touched in line with the data that really arrives, so a
// damaged entry that declares far more than it holds costs no more than what it holds.
constexpr uint64_t kFirstReadStep = 1 << 20;

[[nodiscard]] bool Failed(const std::error_code& err)
{
    return !IsThrowing(err) && err;
}

// The zip library of this system does not take the real size from the zip64 extra field when
// the 32-bit field holds 0xFFFFFFFF: every entry of a `zip -fz` archive reads as 4294967295
// bytes. Take it from that field here; the uncompressed size is the field's first 8-byte value.
void TakeZip64Size(unzFile archive, const unz_file_info64& raw, ZipEntryInfo& info)
{
    std::vector<unsigned char> extra(raw.size_file_extra);
    unz_file_info64 again;
    if (extra.empty()
        || unzGetCurrentFileInfo64(archive, &again, nullptr, 0, extra.data(), static_cast<uLong>(extra.size()), nullptr, 0)
            != UNZ_OK)
        return;
    size_t position = 0;
    while (position + 4 <= extra.size()) {
        auto id = ByteOrder::ReadLittle16(&extra[position]);
        auto length = static_cast<size_t>(ByteOrder::ReadLittle16(&extra[position + 2]));
        position += 4;
        if (length > extra.size() - position)
            return;
        if (id == kZip64ExtraId) {
            if (raw.uncompressed_size == kZip32Overflow && length >= 8) {
                info.uncompressedSize = ByteOrder::ReadLittle64(&extra[position]);
                info.sizeFromExtraField = true;
            }
            return;
        }
        position += length;
    }
}

} // namespace

void SetZipResultError(std::error_code& err, int code)
{
    // -1 also reports data that ended early: a damaged archive, not a failed system call.
    if (code == UNZ_ERRNO && ZipFdIO::LastIoError() != 0)
        SetErrnoError(err, ZipFdIO::LastIoError());
    else if (code == UNZ_ERRNO)
        SetUnzipError(err, UNZ_BADZIPFILE);
    else
        SetUnzipError(err, code);
}

ZipArchive OpenZipArchive(int fd, std::error_code& err)
{
    auto status = Sys::FStat(fd);
    if (status.Failed()) {
        SetErrnoError(err, status.Error().value());
        return nullptr;
    }
    // The zip library owns the state from here: its close callback frees it, also when the
    // open fails.
    auto* state = new ZipFdIO::State;
    state->fd = fd;
    state->fileSize = static_cast<int64_t>(status.Value().st_size);
    zlib_filefunc64_def functions = ZipFdIO::Functions();
    unzFile archive = unzOpen2_64(state, &functions);
    if (!archive) {
        SetUnzipError(err, UNZ_BADZIPFILE);
        return nullptr;
    }
    ClearError(err);
    return ZipArchive(archive);
}

bool GetCurrentEntryInfo(unzFile archive, ZipEntryInfo& info, ZipNameBuffer* names, std::error_code& err)
{
    unz_file_info64 raw;
    char* nameBytes = names ? names->bytes.data() : nullptr;
    uLong nameCapacity = names ? static_cast<uLong>(names->bytes.size()) : 0;
    int result = unzGetCurrentFileInfo64(archive, &raw, nameBytes, nameCapacity, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) {
        SetZipResultError(err, result);
        return false;
    }
    info.uncompressedSize = raw.uncompressed_size;
    info.crc = static_cast<uint32_t>(raw.crc);
    info.isSymlink = ((raw.external_fa >> 16) & kUnixFileTypeMask) == kUnixSymlinkType;
    info.sizeFromExtraField = false;
    if (raw.uncompressed_size == kZip32Overflow)
        TakeZip64Size(archive, raw, info);
    if (names)
        names->name = std::string_view(nameBytes, std::min<size_t>(raw.size_filename, nameCapacity));
    ClearError(err);
    return true;
}

void ZipOpenAt(unzFile archive, uint64_t offset, std::error_code& err)
{
    int result = unzSetOffset64(archive, offset);
    if (result == UNZ_OK)
        result = unzOpenCurrentFile(archive);
    if (result != UNZ_OK) {
        SetZipResultError(err, result);
        return;
    }
    ClearError(err);
}

uint64_t ZipReadCurrentFile(unzFile archive, void* buffer, uint64_t length, std::error_code& err)
{
    if (!archive) {
        SetUnzipError(err, UNZ_PARAMERROR);
        return 0;
    }
    uint64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < length) {
        auto chunk = static_cast<unsigned>(std::min<uint64_t>(length - done, INT_MAX));
        int got = unzReadCurrentFile(archive, out + done, chunk);
        if (got < 0) {
            SetZipResultError(err, got);
            return done;
        }
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    ClearError(err);
    return done;
}

void ZipCloseCurrentFile(unzFile archive, std::error_code& err)
{
    int result = unzCloseCurrentFile(archive);
    if (result != UNZ_OK) {
        SetZipResultError(err, result);
        return;
    }
    ClearError(err);
}

std::string ReadWholeCurrentEntry(unzFile archive, const ZipEntryInfo& info, std::error_code& err)
{
    auto fail = [&](int code) {
        std::error_code ignored;
        ZipCloseCurrentFile(archive, ignored);
        SetUnzipError(err, code);
        return std::string();
    };
    if (info.uncompressedSize > kMaxZipEntrySize) {
        std::error_code ignored;
        ZipCloseCurrentFile(archive, ignored);
        SetErrnoError(err, EFBIG);
        return {};
    }

    std::string data;
    // Reserved address space costs no memory until written, and the steps below write only
    // what arrives; reserving spares the copy of each growth step.
    data.reserve(info.uncompressedSize);
    uint64_t filled = 0;
    while (filled < info.uncompressedSize) {
        uint64_t size = std::min(info.uncompressedSize, std::max(filled * 2, kFirstReadStep));
        data.resize(size);
        uint64_t got = ZipReadCurrentFile(archive, data.data() + filled, size - filled, err);
        if (Failed(err)) {
            std::error_code ignored;
            ZipCloseCurrentFile(archive, ignored);
            return {};
        }
        filled += got;
        if (filled < size)
            break;
    }
    // An entry that ends early would otherwise read as its data padded with zeros.
    if (filled < info.uncompressedSize)
        return fail(UNZ_BADZIPFILE);
    if (info.sizeFromExtraField
        && crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())) != info.crc)
        return fail(UNZ_CRCERROR);
    ZipCloseCurrentFile(archive, err);
    if (Failed(err))
        return {};
    return data;
}

} // namespace FS
