/*
 * Serves the zip library's reads from a descriptor through a State that holds the position, a
 * small window of file bytes and the file size. Open passes the State on as the stream, Seek only
 * moves the position, and Read makes the system calls. Read and Seek keep their errno per thread,
 * not per archive, so LastIoError must be asked before the next read or seek on that thread.
 */
#include "engine/filesystem/detail/ZipFdIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/os/Syscalls.h"

namespace FS::ZipFdIO {

namespace {

thread_local int lastIoError = 0;

State& StateOf(voidpf stream)
{
    return *static_cast<State*>(stream);
}

// Positions come from archive contents through the zip library, so they may be anything;
// they wrap instead of overflowing, and a wild position only makes reads fail.
int64_t WrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

} // namespace

voidpf Open(voidpf, const void* fileName, int)
{
    return const_cast<void*>(fileName);
}

uLong Read(voidpf, voidpf stream, void* buffer, uLong size)
{
    State& state = StateOf(stream);
    lastIoError = 0;
    auto wanted = static_cast<int64_t>(size);
    // Large reads (entry data) go straight to the caller: copying them through the window
    // would only cost time.
    if (wanted > kWindowSize) {
        // The window is left alone: windowStart and windowLength still describe the bytes it
        // holds, so later small reads may use it.
        auto done = Sys::PRead(state.fd, buffer, size, state.position);
        if (done.Failed()) {
            lastIoError = done.Error().value();
            return 0;
        }
        state.position = WrappingAdd(state.position, static_cast<int64_t>(done.Value()));
        return static_cast<uLong>(done.Value());
    }
    // The window must hold the whole request, else it is refilled from the position: with bytes 0
    // to 1023 held, 46 bytes at 1000 would end at 1046, so it refills from 1000.
    if (state.position < state.windowStart || state.windowStart + state.windowLength < WrappingAdd(state.position, wanted)) {
        auto done = Sys::PRead(state.fd, state.window, kWindowSize, state.position);
        if (done.Failed()) {
            lastIoError = done.Error().value();
            return 0;
        }
        state.windowStart = state.position;
        state.windowLength = static_cast<int64_t>(done.Value());
    }
    int64_t available = state.windowLength - (state.position - state.windowStart);
    int64_t count = std::max<int64_t>(0, std::min(wanted, available));
    std::memcpy(buffer, state.window + (state.position - state.windowStart), static_cast<size_t>(count));
    state.position += count;
    return static_cast<uLong>(count);
}

ZPOS64_T Tell(voidpf, voidpf stream)
{
    return static_cast<ZPOS64_T>(StateOf(stream).position);
}

long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    State& state = StateOf(stream);
    lastIoError = 0;
    auto delta = static_cast<int64_t>(offset);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        state.position = delta;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        state.position = WrappingAdd(state.position, delta);
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
        // A distance back from the end arrives as a huge unsigned value that the cast makes
        // negative: 2^64 - 22 becomes -22, so a 1000-byte file gives position 978.
        state.position = WrappingAdd(state.fileSize, delta);
        return 0;
    default:
        // The zip library reads errno after a failed seek.
        errno = EINVAL;
        lastIoError = EINVAL;
        return -1;
    }
}

int Close(voidpf, voidpf stream)
{
    delete static_cast<State*>(stream);
    return 0;
}

int Error(voidpf, voidpf stream)
{
    // Tells the end of the file, not a failed call, which only lastIoError records.
    const State& state = StateOf(stream);
    return state.position >= state.fileSize ? 1 : 0;
}

int LastIoError()
{
    return lastIoError;
}

zlib_filefunc64_def Functions()
{
    // The order is that of the library's struct; the last null is the opaque pointer, which the
    // callbacks ignore.
    return {Open, Read, nullptr, Tell, Seek, Close, Error, nullptr};
}

} // namespace FS::ZipFdIO
