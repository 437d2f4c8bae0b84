#pragma once

#include <cstdint>
#include <tuple>

namespace IPC {

// A message id is (major << 16) | minor. Two ids are reserved.
inline constexpr uint32_t kReplyId = 0xFFFFFFFF;
inline constexpr uint32_t kExitId = 0xFFFFFFFE;

[[nodiscard]] constexpr uint32_t MessageId(uint16_t major, uint16_t minor)
{
    return (static_cast<uint32_t>(major) << 16) | minor;
}
[[nodiscard]] constexpr uint16_t MessageMajor(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
[[nodiscard]] constexpr uint16_t MessageMinor(uint32_t id) { return static_cast<uint16_t>(id & 0xFFFF); }

// The results of a synchronous message.
template <typename... T>
struct Reply {
    using Values = std::tuple<T...>;
};

// A plain message: sent and forgotten, no reply.
template <uint32_t Id, typename... Args>
struct Message {
    static constexpr uint32_t kId = Id;
    static constexpr bool kSynchronous = false;
    using Arguments = std::tuple<Args...>;
    using Results = std::tuple<>;
};

// A synchronous message: the sender waits for the reply, serving the peer's own
// messages meanwhile.
template <typename Plain, typename ReplyT = Reply<>>
struct SyncMessage {
    static constexpr uint32_t kId = Plain::kId;
    static constexpr bool kSynchronous = true;
    using Arguments = typename Plain::Arguments;
    using Results = typename ReplyT::Values;
};

} // namespace IPC
