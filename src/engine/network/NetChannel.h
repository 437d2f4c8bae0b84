#pragma once

#include <cstdint>

#include "engine/network/Message.h"
#include "engine/network/NetAddress.h"

// The sequenced network channel of one connection. It numbers every packet, refuses late
// and duplicate ones, counts the missing ones, and splits messages of 1300 bytes or more
// into fragments that the other end joins again. It never resends: reliable commands are
// built above it. Main thread only.
//
// Packet layout, integers little-endian (offsets from a client / from a server):
//
//   0 / 0    4   sequence; bit 31 marks a fragment, bits 0-30 the number
//   4 / -    2   qport (packets from a client only)
//   6 / 4    2   fragment start   \ fragments only
//   8 / 6    2   fragment length  / (0..1300; 1300 means more follow)
//   ... rest     message bytes (the fragment length of them in a fragment)
//
// All fragments of a message carry the same sequence number; the number advances once per
// message. A message whose length is a multiple of 1300 ends with an empty fragment.

inline constexpr int32_t kFragmentSize = 1300;
inline constexpr uint32_t kFragmentBit = 1u << 31;
// Each packet is built in a byte-aligned message of this capacity.
inline constexpr int32_t kMaxPacketLength = 1400;
// The capacity a receiver's message needs so that a reassembled message of the largest
// size still fits behind its 4-byte sequence number.
inline constexpr int32_t kNetchanMessageCapacity = kMaxMsgLen + 4;

struct netChannel_t {
    netSource_t source; // this end: client or server; also the side it sends from
    int32_t dropped; // packets found missing before the last accepted one
    netAddress_t remoteAddress;
    int32_t qport; // the client's 16-bit connection port number
    int32_t incomingSequence; // last accepted
    int32_t outgoingSequence; // next to send

    // Reassembly of an incoming fragmented message. The joined bytes start at byte 4, behind
    // room for the sequence number, so that a whole message is handed back where it lies.
    int32_t fragmentSequence;
    int32_t fragmentLength;
    uint8_t fragmentBuffer[4 + kMaxMsgLen];

    // A message still being sent in fragments; the owner sends nothing else meanwhile.
    bool unsentFragments;
    int32_t unsentStart;
    int32_t unsentLength;
    uint8_t unsentBuffer[kMaxMsgLen];
};

// Clears the channel and sets it up for the peer; the first packet sent has sequence 1. A
// client passes its net_qport value, a server the qport the client announced.
void Netchan_Setup(netSource_t side, netChannel_t& channel, const netAddress_t& remote, int32_t qport);

// Sends one message of at most 32768 bytes (a longer one drops the game with
// "Netchan_Transmit: length = %i" and leaves the channel alone). A message of 1300 bytes
// or more is copied and only its first fragment sent; the owner then calls
// Netchan_TransmitNextFragment while unsentFragments is set.
void Netchan_Transmit(netChannel_t& channel, int32_t length, const uint8_t* data);

// Sends the next fragment of the message being sent in fragments.
void Netchan_TransmitNextFragment(netChannel_t& channel);

// Checks a received packet. True when msg now holds a whole message: the read position is
// just behind the header, and the caller switches msg to packed mode. A reassembled message
// is handed back as its sequence number and the joined bytes, reading from byte 4, in the
// channel's own buffer: msg then points there until the channel processes its next packet.
// False means drop the packet: late, duplicate, a broken fragment, or a fragment of a
// message not yet complete. msg should have kNetchanMessageCapacity bytes, as it would need
// to hold a joined message itself.
[[nodiscard]] bool Netchan_Process(netChannel_t& channel, msg_t& msg);
