#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The notice that the engine's crash client sends to crash_server when a fatal signal
// arrives, and the one-byte acknowledgement that lets the engine go on with its shut-down.
// One notice is one SOCK_SEQPACKET datagram; the sender's process id travels beside it as
// kernel-checked credentials (SO_PASSCRED on the server end), so it is not part of the body.
//
// Little-endian, fixed-width fields:
//
//   offset  size  field
//   0       4     magic "VXCN"
//   4       4     version (1)
//   8       4     signal number
//   12      4     signal code (si_code)
//   16      8     fault address
//   24      4     thread id of the crashing thread
//   28      4     register count R (at most kMaxCrashRegisters)
//   32      8*R   general registers, in the order of the machine's ucontext
//   32+8R   4     frame count F (at most kMaxCrashFrames)
//   36+8R   8*F   return addresses, innermost first
namespace Sys {

inline constexpr size_t kMaxCrashRegisters = 32;
inline constexpr size_t kMaxCrashFrames = 64;
inline constexpr size_t kMaxCrashNoticeSize = 36 + 8 * (kMaxCrashRegisters + kMaxCrashFrames);
inline constexpr uint8_t kCrashNoticeAck = 'A';

struct CrashNotice {
    int32_t signal = 0;
    int32_t code = 0;
    uint64_t faultAddress = 0;
    int32_t threadId = 0;
    uint32_t registerCount = 0;
    std::array<uint64_t, kMaxCrashRegisters> registers {};
    uint32_t frameCount = 0;
    std::array<uint64_t, kMaxCrashFrames> frames {};
};

// Writes the notice into the buffer and returns the byte count. Allocates nothing and
// calls nothing that is unsafe in a signal handler. Counts above the maxima are cut.
[[nodiscard]] size_t EncodeCrashNotice(const CrashNotice& notice, std::span<uint8_t, kMaxCrashNoticeSize> buffer);

// Reads a datagram; nothing when it is too short, too long, of another magic or version,
// or when a count exceeds its maximum or the bytes left.
[[nodiscard]] std::optional<CrashNotice> DecodeCrashNotice(std::span<const uint8_t> datagram);

} // namespace Sys
