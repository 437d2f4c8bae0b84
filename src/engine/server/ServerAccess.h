#pragma once

#include "engine/core/cvar/Cvar.h"

// "server.private": how much the server advertises of itself and whom it lets in.
extern Cvar::Cvar<ServerPrivate> serverPrivate;
