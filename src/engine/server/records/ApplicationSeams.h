#pragma once

// What the server asks of the application it runs in.

// Whether the application runs a client (false on a dedicated server).
using IsClientFunction = bool (*)();

// The application's answer; until it sets one the server assumes a client.
void SV_SetIsClientFunction(IsClientFunction isClient);
[[nodiscard]] bool SV_ApplicationHasClient();

// The time in milliseconds at which the engine's current frame started: the same for every
// command that one frame runs.
using FrameTimeFunction = int (*)();

// The application's clock; until it sets one the server reads Sys::Milliseconds.
void SV_SetFrameTimeFunction(FrameTimeFunction frameTime);
[[nodiscard]] int SV_FrameTime();

// Lets the client of this process get ready for a new map of the local server: it keeps its
// loopback connection, or leaves its server and connects to the local one. A drop on the way
// is fatal.
using PrepareMapLoadFunction = void (*)();

// The client's preparation; until it sets one nothing runs.
void SV_SetPrepareMapLoadFunction(PrepareMapLoadFunction prepare);
void SV_PrepareClientForMap();
