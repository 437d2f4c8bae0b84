#pragma once

struct msg_t;
struct netAddress_t;

// The server's side of the engine loop: SV_Frame (declared with the server's life in
// ServerMain.h) and the datagrams of the server socket. Main thread only.

// One datagram for the server: out-of-band ones to the connectionless interface, sequenced
// ones through the sender's channel to its message parser, and a "disconnect" to a sender
// the server does not know.
void SV_PacketEvent(const netAddress_t& from, msg_t& msg);

// The busy and idle seconds of the last complete window of 100 frames.
[[nodiscard]] double SV_LastBusySeconds();
[[nodiscard]] double SV_LastIdleSeconds();

// The load figure: the share of a frame of frameMsec that busyMsec take, in percent,
// truncated to a whole number.
[[nodiscard]] float SV_LoadPercent(int busyMsec, int frameMsec);

// Forgets the frame's load and bandwidth figures (a new server, and tests).
void SV_ResetFrameTiming();
