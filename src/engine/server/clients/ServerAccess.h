#pragma once

#include "engine/core/cvar/Cvar.h"

// "server.private": how much the server advertises of itself and whom it lets in.
extern Cvar::Cvar<ServerPrivate> serverPrivate;

// True when server.private lets the server answer queries and refusals (levels 0 and 1).
[[nodiscard]] bool SV_AnswersQueries();
