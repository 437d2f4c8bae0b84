#pragma once

#include <functional>

struct msg_t;
struct netAddress_t;

// The event loop: drains the event ring, polling the terminal and the network sockets
// whenever it is empty, hands every event to its consumer, then delivers the packets of
// the in-process loopback, the client's first. Main thread only. A drop thrown by a
// consumer leaves the rest of the ring queued for the next call; an event of unknown type
// is fatal ("Com_EventLoop: bad event type %i").
void Com_EventLoop();

namespace Sys {

// Where the event loop hands each datagram, by whether a server runs (sv_running), and each
// loopback packet by its side; the application registers both. A side with no receiver
// loses its packets.
struct PacketReceivers {
    std::function<void(const netAddress_t&, msg_t&)> client;
    std::function<void(const netAddress_t&, msg_t&)> server;
};

PacketReceivers& GetPacketReceivers();

// The packet-drop simulation's generator back to its first state (tests).
void ResetDropSimulation();

} // namespace Sys
