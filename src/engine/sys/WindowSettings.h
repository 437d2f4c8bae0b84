#pragma once

#include "engine/core/cvar/Cvar.h"

// The settings of the window that live as typed cvars from program start.
extern Cvar::Modified<Cvar::Cvar<bool>> r_noBorder;
extern Cvar::Modified<Cvar::Range<Cvar::Cvar<int>>> r_swapInterval;
extern Cvar::Cvar<std::string> r_availableModes;
// Read when the window is made: a context made for it reports GL's debug messages.
extern Cvar::Cvar<bool> r_glDebugProfile;
// Which types of GL debug messages are logged, read at every message.
extern Cvar::Range<Cvar::Cvar<int>> r_glDebugMode;
