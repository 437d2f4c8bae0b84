#pragma once

#include <cstdint>

#include "engine/network/NetAddress.h"

struct msg_t;

// The in-process loopback: a client and a server of the same process talk through two
// queues without sockets, queue 0 holding packets for the client side and queue 1 those
// for the server side. Each queue is a ring of 16 slots indexed by an ever-growing write
// and read counter (slot = counter mod 16); a reader that falls more than 16 packets behind
// loses the oldest ones. Main thread only: the queues have no lock.

inline constexpr int32_t kLoopbackSlots = 16;
// A slot holds a whole message, so that long out-of-band replies (status, remote-console
// prints) reach a local client as they reach a remote one.
inline constexpr int32_t kLoopbackSlotBytes = 32768;

// Puts a packet into the queue read by the other side (1 - from). A packet longer than a
// slot (or of negative length) is dropped with a notice.
void NET_SendLoopPacket(netSource_t from, int32_t length, const void* data);
// The same for a packet in two pieces, header then body, each copied straight into the slot.
void NET_SendLoopPacketParts(netSource_t from, int32_t headerLength, const void* header, int32_t bodyLength, const void* body);

// Takes the next packet queued for side and sets from to the loopback address. msg is
// pointed at the packet where it lies in the queue (data, maxsize and usedBytes set, the
// cursors left to the reader); it stays there until 16 more packets are queued for this
// side, so a reader re-initialises msg before the next call. False when nothing is
// waiting. A packet larger than the capacity msg had is dropped with a notice.
[[nodiscard]] bool NET_GetLoopPacket(netSource_t side, netAddress_t& from, msg_t& msg);

namespace Net {

// Empties both queues (tests, and a fresh start of the engine's network layer).
void ClearLoopback();

} // namespace Net
