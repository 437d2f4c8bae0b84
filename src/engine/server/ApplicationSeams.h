#pragma once

// What the server asks of the application it runs in.

// Whether the application runs a client (false on a dedicated server).
using IsClientFunction = bool (*)();

// The application's answer; until it sets one the server assumes a client, which this
// program always has.
void SV_SetIsClientFunction(IsClientFunction isClient);
[[nodiscard]] bool SV_ApplicationHasClient();
